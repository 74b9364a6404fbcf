// blokpack-thumbnailer -s SIZE IN OUT: writes a PNG thumbnail of the texture
// IN to OUT, as the file manager's thumbnailer entry asks. Needs no display.
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <QImageWriter>
#include <QString>

#include "cli/ErrorLines.h"
#include "platform/SysUtils.h"
#include "ui/LocalText.h"
#include "ui/TextureThumbnail.h"

namespace {

constexpr const char* ProgramName = "blokpack-thumbnailer";

int Fail(const std::string& line)
{
    std::cerr << ProgramName << ": " << line << '\n';
    return 1;
}

int WriteThumbnail(const std::string& input, const std::string& output, int size)
{
    QImage thumbnail;
    try {
        thumbnail = TextureThumbnail(input, size);
    } catch (const Exception&) {
        return Fail(ErrorLineOf(input));
    } catch (const std::bad_alloc&) {
        return Fail(FileErrorLine(input, "not enough memory"));
    }
    QImageWriter writer(ToQString(output), "png");
    if (!writer.write(thumbnail)) return Fail(FileErrorLine(output, writer.errorString().toStdString()));
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    CLI::App app{"Writes a PNG thumbnail of a BLOK texture, scaled to fit SIZE x SIZE pixels.", ProgramName};
    int size = 128;
    std::string input;
    std::string output;
    app.add_option("-s,--size", size, "the thumbnail's largest side in pixels")
        ->check(CLI::Range(1, MaxThumbnailSize))
        ->capture_default_str();
    app.add_option("IN", input, "the texture file")->required();
    app.add_option("OUT", output, "the PNG file to write")->required();
    app.set_version_flag("--version", std::string(ProgramName) + " " + BLOK_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);
        std::cerr << ProgramName << ": " << error.what() << "\nTry '" << ProgramName
                  << " --help' for more information.\n";
        return 2;
    }
    return WriteThumbnail(input, output, size);
}
