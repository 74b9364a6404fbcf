// blok_window_batch: one batch of the desktop program, driven offscreen and
// timed, for bench/window_batch.sh.
//
//   blok_window_batch unpack|pack FOLDER
//
// Opens the main window, chooses the command, and in its dialog selects every
// file the dialog lists in FOLDER, as Ctrl+A in the file list does, then
// presses Open. Prints the number of files, the seconds from pressing Open to
// the end of the batch, the seconds until the window has handled whatever the
// batch left waiting (the folder's change notices among them), and the
// seconds from choosing the command until the dialog listed the folder.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <string>

#include "GuiTestSupport.h"
#include "ui/Main.h"
#include "ui/QtApplication.h"

namespace {

int Fail(const char* message)
{
    std::fprintf(stderr, "blok_window_batch: %s\n", message);
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The dialogs keep their last folders in the program's settings: keep the
    // benchmark's folders out of the user's.
    const QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QApplication application(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3 || (args[1] != "unpack" && args[1] != "pack"))
        return Fail("usage: blok_window_batch unpack|pack FOLDER");
    InitializeApplication();
    TMainForm form;
    form.show();
    const bool unpack = args[1] == "unpack";
    const QString folder = QDir(args[2]).absolutePath();
    const QStringList pattern{unpack ? QStringLiteral("*") : QStringLiteral("*.bmp")};
    const int expected = static_cast<int>(QDir(folder).entryList(pattern, QDir::Files).size());

    QElapsedTimer clock;
    clock.start();
    qint64 chosenAt = -1;
    double listing = 0;
    int listed = 0;
    gui_test::WhenShown<QFileDialog>([&](QFileDialog& shown) {
        shown.setDirectory(folder);
        auto* model = shown.findChild<QFileSystemModel*>();
        auto* view = shown.findChild<QListView*>(QStringLiteral("listView"));
        if (model == nullptr || view == nullptr) {
            shown.reject();
            return;
        }
        // The model lists the folder in the background; wait until it is done.
        const auto rows = [&] { return model->rowCount(model->index(folder)); };
        if (!QTest::qWaitFor([&] { return rows() >= expected; }, 60000)) {
            shown.reject();
            return;
        }
        listed = rows();
        listing = clock.nsecsElapsed() / 1e9;
        // As a user does it: a click into the list, Ctrl+A. The file-name field
        // follows the selection only while it has no focus.
        view->setFocus();
        view->selectAll();
        auto* buttons = shown.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        clock.start();
        chosenAt = 0;
        buttons->button(QDialogButtonBox::Open)->click();
        if (shown.isVisible()) shown.reject();
    });
    (unpack ? form.IOpenNNT : form.IOpenBMP)->trigger();
    if (chosenAt < 0) return Fail("the dialog did not show the folder");
    const double batch = clock.nsecsElapsed() / 1e9;
    // Whatever the batch left waiting runs before this zero timer fires.
    bool settled = false;
    QTimer::singleShot(0, [&] { settled = true; });
    while (!settled) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double settle = clock.nsecsElapsed() / 1e9;
    std::printf("listed %d files %d lines %d batch %.3f settle %.3f open %.3f\n", listed, form.FileBox->count(),
                form.MsgBox->count(), batch, settle, listing);
    return form.FileBox->count() == listed ? 0 : 1;
}
