// blokconv: the converter's batches from the command line.
//
//   blokconv unpack FILE...   texture files to BMP pictures
//   blokconv pack FILE...     BMP pictures back to texture files
//
// Every line an operation reports goes to stdout. An error ends the batch as
// it does in the desktop program: its message goes to stderr, exit status 1.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Classes.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"

namespace {

constexpr std::string_view Usage =
    "Usage: blokconv unpack FILE...\n"
    "       blokconv pack FILE...\n"
    "\n"
    "unpack  converts each BLOK texture file into a 24-bit BMP picture beside it,\n"
    "        named after the texture: FILE$<param1>$<param2>.bmp\n"
    "pack    converts each BMP picture named that way back into its texture file,\n"
    "        written into the picture's folder\n"
    "\n"
    "Files are handled in the order given. Each line the conversion reports\n"
    "(a file written, or a file that is not a texture) is printed on stdout.\n"
    "An error stops the batch: its message goes to stderr and the exit status is 1.\n";

// Prints each line as the operations append it.
class TStdoutLines final : public TStrings {
public:
    void Add(const std::string& line) override
    {
        std::cout << line << '\n' << std::flush;
        ++FCount;
    }
    void Clear() override { FCount = 0; }
    int Count() const override { return FCount; }
    std::string Get(int) const override { return {}; }

private:
    int FCount = 0;
};

using TOperation = bool (TBlokConverter::*)(const std::string&, TStrings&);

int RunBatch(TOperation operation, const std::vector<std::string>& paths)
{
    TStdoutLines msgBox;
    TBlokConverter converter;
    try {
        for (const std::string& path : paths) (converter.*operation)(path, msgBox);
    } catch (const EAbort&) {
        return 1;
    } catch (const Exception& error) {
        std::cerr << MessageWithFullStop(error.Message()) << '\n';
        return 1;
    } catch (const std::exception& error) {
        std::cerr << MessageWithFullStop(error.what()) << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << Usage;
        return 2;
    }
    const std::string& command = args.front();
    if (command == "--help" || command == "-h") {
        std::cout << Usage;
        return 0;
    }
    const std::vector<std::string> files(args.begin() + 1, args.end());
    if (command == "unpack") return RunBatch(&TBlokConverter::Unpack, files);
    if (command == "pack") return RunBatch(&TBlokConverter::Pack, files);
    std::cerr << "blokconv: unknown command '" << command << "'\n\n" << Usage;
    return 2;
}
