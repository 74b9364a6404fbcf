// blokpack-thumbnailer -s SIZE IN OUT: writes a PNG thumbnail of the texture
// IN to OUT, as the file manager's thumbnailer entry asks. Needs no display.
#include <csignal>
#include <cstddef>
#include <iostream>
#include <new>
#include <string>

#include <CLI/CLI.hpp>
#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <QString>

#include "platform/Classes.h"
#include "cli/ErrorLines.h"
#include "cli/VersionNotice.h"
#include "platform/SysUtils.h"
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
    // The PNG is made in memory and written through the converter's file
    // stream, so that it takes OUT's place only once every byte is on disk:
    // a full disk leaves an existing thumbnail as it was and no part of a new
    // one.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(thumbnail)) return Fail(FileErrorLine(output, writer.errorString().toStdString()));
    try {
        TFileStream file(output, fmCreate);
        file.WriteBuffer(png.constData(), static_cast<std::size_t>(png.size()));
        file.Commit();
    } catch (const Exception&) {
        return Fail(ErrorLineOf(output));
    }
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
    app.set_version_flag("--version", std::string(ProgramName) + " " + BLOK_VERSION + "\n" + VersionNotice);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);
        std::cerr << ProgramName << ": " << error.what() << "\nTry '" << ProgramName
                  << " --help' for more information.\n";
        return 2;
    }
#ifdef SIGXFSZ
    // A write past the file size limit (ulimit -f) then fails with EFBIG,
    // which is reported like a full disk, instead of ending the program with
    // a core dump.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return WriteThumbnail(input, output, size);
}
