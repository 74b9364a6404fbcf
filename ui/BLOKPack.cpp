// Program entry: the application object, the main window and the message loop.
#include <QApplication>
#include <QTimer>

#include <memory>

#include "platform/SysUtils.h"
#include "ui/Main.h"
#include "ui/QtApplication.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    try {
        InitializeApplication();
        auto mainForm = std::make_unique<TMainForm>();
        MainForm = mainForm.get();
        mainForm->show();
        // Files and folders named on the command line (Open With in a file
        // manager) make one batch once the window shows.
        const QStringList paths = QApplication::arguments().mid(1);
        if (!paths.isEmpty()) QTimer::singleShot(0, mainForm.get(), [&mainForm, paths] { mainForm->OpenPaths(paths); });
        QApplication::exec();
        MainForm = nullptr;
    } catch (const Exception& error) {
        MainForm = nullptr;
        ShowException(error);
    }
    return 0;
}
