#include "ui/OpenPictureDialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QThread>
#include <QVBoxLayout>

#include <cstring>
#include <memory>

#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "ui/LocalText.h"

namespace {

constexpr int PreviewSide = 128;

// Reads the file's size and a sample of twice the preview's side, which the
// smooth scaling then brings down to the preview: a few hundred kilobytes
// whatever the file claims. Runs off the window's thread; every call has its
// own stream, so calls never share anything.
TOpenPictureDialog::TPreview MakePreview(const QString& path)
{
    TOpenPictureDialog::TPreview preview;
    preview.Path = path;
    try {
        TFileStream stream(ToLocalText(path), fmOpenRead);
        const TPicturePreview picture = DecodePicturePreview(stream, 2 * PreviewSide);
        preview.IsPicture = true;
        preview.Width = picture.Width;
        preview.Height = picture.Height;
        const TPixelRows& sample = picture.Sample;
        if (sample.Width == 0 || sample.Height == 0) return preview;
        QImage image(sample.Width, sample.Height, QImage::Format_BGR888);
        if (image.isNull()) return preview;
        for (int y = 0; y < sample.Height; ++y) {
            std::memcpy(image.scanLine(y), sample.Row(y), static_cast<std::size_t>(sample.Width) * 3);
        }
        if (picture.Width > PreviewSide || picture.Height > PreviewSide) {
            image = image.scaled(PreviewSide, PreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        preview.Image = std::move(image);
    } catch (...) {
        // Whatever the file is, it is no picture that Pack can read; Pack
        // reports why if the user chooses it anyway.
        preview.IsPicture = false;
    }
    return preview;
}

}  // namespace

TOpenPictureDialog::TOpenPictureDialog(QWidget* parent) : TOpenDialog(parent)
{
    auto* preview = new QWidget(this);
    auto* column = new QVBoxLayout(preview);
    FPictureSize = new QLabel(preview);
    FPictureSize->setObjectName(QStringLiteral("previewSize"));
    FPictureSize->setAlignment(Qt::AlignHCenter);
    FPicture = new QLabel(preview);
    FPicture->setObjectName(QStringLiteral("previewPicture"));
    FPicture->setFixedSize(PreviewSide, PreviewSide);
    FPicture->setAlignment(Qt::AlignCenter);
    FPicture->setFrameShape(QFrame::StyledPanel);
    column->addWidget(FPictureSize);
    column->addWidget(FPicture);
    column->addStretch();
    // The non-native dialog lays out its parts on a grid; row 1 holds the
    // folder list and the file list, so the preview sits to their right.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(preview, 1, 3);

    connect(this, &QFileDialog::currentChanged, this, &TOpenPictureDialog::SelectionChanged);
}

void TOpenPictureDialog::SelectionChanged(const QString& path)
{
    FPictureSize->clear();
    FPicture->clear();
    FWanted = QFileInfo(path).isFile() ? path : QString();
    if (!FWanted.isEmpty() && !FBusy) StartPreview(FWanted);
}

// The picture is read on a thread of its own. The thread deletes itself when
// it ends; if the dialog is gone by then, its result is dropped.
void TOpenPictureDialog::StartPreview(const QString& path)
{
    FBusy = true;
    auto result = std::make_shared<TPreview>();
    QThread* thread = QThread::create([path, result] { *result = MakePreview(path); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, result] { PreviewDone(*result); });
    thread->start(QThread::LowPriority);
}

void TOpenPictureDialog::PreviewDone(const TPreview& preview)
{
    FBusy = false;
    // The highlight moved on while the preview was made: it is stale.
    if (preview.Path != FWanted) {
        if (!FWanted.isEmpty()) StartPreview(FWanted);
        return;
    }
    if (!preview.IsPicture) {
        FPictureSize->setText(tr("not a picture"));
        return;
    }
    FPictureSize->setText(tr("%1 x %2 pixels").arg(preview.Width).arg(preview.Height));
    if (!preview.Image.isNull()) FPicture->setPixmap(QPixmap::fromImage(preview.Image));
}
