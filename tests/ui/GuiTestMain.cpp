// One QApplication for the whole GUI suite, set up like the program's own.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ui/QtApplication.h"

int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery) needs no window system.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // The file dialogs remember their last folders in the user's Qt settings:
    // keep the tests' scratch folders out of the real ones.
    const QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QApplication application(argc, argv);
    InitializeApplication();
    return RUN_ALL_TESTS();
}
