// The entry of blokconv.exe on Windows. The command line arrives as UTF-16
// and is handed to the program's main as UTF-8, the form in which the file
// layer takes paths, so that names outside the local code page work even
// where the manifest's UTF-8 code page is not honoured (before Windows 10
// 1903). The console shows what the program prints as UTF-8.
#include <string>
#include <vector>
#include <windows.h>

#include "platform/FileSystem.h"

// The program's own main, renamed for this build.
int Utf8Main(int argc, char** argv);

int wmain(int argc, wchar_t** argv)
{
    ::SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(Narrow(argv[i]));
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return Utf8Main(argc, pointers.data());
}
