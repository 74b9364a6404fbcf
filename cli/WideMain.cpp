// The entry of blokconv.exe on Windows. The command line arrives as UTF-16
// and is handed to the program's main as UTF-8, the form in which the file
// layer takes paths, so that names outside the local code page work even
// where the manifest's UTF-8 code page is not honoured (before Windows 10
// 1903). The console shows what the program prints as UTF-8.
#include <string>
#include <vector>
#include <windows.h>

// The program's own main, renamed for this build.
int Utf8Main(int argc, char** argv);

namespace {

std::string Utf8(const wchar_t* text)
{
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
    if (length > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    ::SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(Utf8(argv[i]));
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return Utf8Main(argc, pointers.data());
}
