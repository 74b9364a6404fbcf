// Program entry: the application object, the main window and the message loop.
#include <QApplication>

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
        QApplication::exec();
        MainForm = nullptr;
    } catch (const Exception& error) {
        MainForm = nullptr;
        ShowException(error);
    }
    return 0;
}
