#include "ui/OpenPictureDialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include <cstring>
#include <exception>

#include "platform/Graphics.h"
#include "ui/LocalText.h"

namespace {

constexpr int PreviewSide = 128;

}  // namespace

TOpenPictureDialog::TOpenPictureDialog(QWidget* parent) : TOpenDialog(parent)
{
    auto* preview = new QWidget(this);
    auto* column = new QVBoxLayout(preview);
    FPictureSize = new QLabel(preview);
    FPictureSize->setAlignment(Qt::AlignHCenter);
    FPicture = new QLabel(preview);
    FPicture->setFixedSize(PreviewSide, PreviewSide);
    FPicture->setAlignment(Qt::AlignCenter);
    FPicture->setFrameShape(QFrame::StyledPanel);
    column->addWidget(FPictureSize);
    column->addWidget(FPicture);
    column->addStretch();
    // The non-native dialog lays out its parts on a grid; row 1 holds the
    // folder list and the file list, so the preview sits to their right.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(preview, 1, 3);

    connect(this, &QFileDialog::currentChanged, this, &TOpenPictureDialog::ShowPreview);
}

void TOpenPictureDialog::ShowPreview(const QString& path)
{
    FPictureSize->clear();
    FPicture->clear();
    if (!QFileInfo(path).isFile()) return;
    try {
        TBitmap picture;
        picture.LoadFromFile(ToLocalText(path));
        FPictureSize->setText(tr("%1 x %2 pixels").arg(picture.Width()).arg(picture.Height()));
        if (picture.Width() == 0 || picture.Height() == 0) return;
        QImage image(picture.Width(), picture.Height(), QImage::Format_BGR888);
        if (image.isNull()) return;
        for (int y = 0; y < picture.Height(); ++y)
            std::memcpy(image.scanLine(y), picture.ScanLine(y), static_cast<std::size_t>(picture.Width()) * 3);
        if (image.width() > PreviewSide || image.height() > PreviewSide)
            image = image.scaled(PreviewSide, PreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        FPicture->setPixmap(QPixmap::fromImage(image));
    } catch (const std::exception&) {
        // A file that is no readable picture simply shows no preview; Pack
        // reports it properly if the user chooses it anyway.
        FPictureSize->clear();
        FPicture->clear();
    }
}
