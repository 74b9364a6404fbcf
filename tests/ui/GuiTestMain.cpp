// One QApplication for the whole GUI suite, set up like the program's own.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <stdexcept>
#include <string>
#endif

#include "ui/QtApplication.h"

namespace {

// The file dialogs remember their last folders in the user's Qt settings:
// for as long as it lives, this keeps the test process's settings apart from
// the real ones and from those of test processes running beside it. On
// Linux they go to a scratch folder; on Windows, where Qt keeps them in the
// registry, the user's registry key is this process's own scratch key.
class TScratchSettings {
public:
    TScratchSettings()
    {
#ifdef _WIN32
        FName = L"Software\\BLOK Packer tests\\" + std::to_wstring(GetCurrentProcessId());
        if (RegCreateKeyExW(HKEY_CURRENT_USER, FName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &FKey,
                            nullptr) != ERROR_SUCCESS ||
            RegOverridePredefKey(HKEY_CURRENT_USER, FKey) != ERROR_SUCCESS)
            throw std::runtime_error("cannot set up the scratch settings");
#else
        qputenv("XDG_CONFIG_HOME", FFolder.path().toLocal8Bit());
#endif
    }
    ~TScratchSettings()
    {
#ifdef _WIN32
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegCloseKey(FKey);
        RegDeleteTreeW(HKEY_CURRENT_USER, FName.c_str());
        // The parent goes once the last process beside this one has ended.
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\BLOK Packer tests");
#endif
    }
    TScratchSettings(const TScratchSettings&) = delete;
    TScratchSettings& operator=(const TScratchSettings&) = delete;

private:
#ifdef _WIN32
    std::wstring FName;
    HKEY FKey = nullptr;
#else
    QTemporaryDir FFolder;
#endif
};

}  // namespace

int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery) needs no window system.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    const TScratchSettings settings;
    QApplication application(argc, argv);
    InitializeApplication();
    return RUN_ALL_TESTS();
}
