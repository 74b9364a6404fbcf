// blokconv: the converter's batches from the command line.
//
//   blokconv unpack FILE...   texture files to BMP (or PNG) pictures
//   blokconv pack FILE...     BMP and PNG pictures back to texture files
//   blokconv FILE...          each file by its content
//   blokconv verify PICTURE...  compare what each picture packs to with its texture
//   blokconv info FILE...     describe textures and pictures
//   blokconv watch PATH...    pack each picture as soon as it is saved
//
// Every line an operation reports goes to stdout; warnings and errors go to
// stderr, each starting with the file it concerns. Without options an error
// ends the batch as it does in the desktop program, with exit status 1.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Console.h"
#include "cli/Convert.h"
#include "cli/ErrorLines.h"
#include "cli/FileList.h"
#include "cli/Info.h"
#include "cli/Verify.h"
#include "cli/VersionNotice.h"
#include "cli/Watch.h"
#include "platform/SysUtils.h"
#include "texture/BatchEngine.h"

namespace {

constexpr std::string_view Usage =
    "Usage: blokconv unpack FILE...   texture files to BMP (or PNG) pictures\n"
    "       blokconv pack FILE...     BMP and PNG pictures back to texture files\n"
    "       blokconv FILE...          each file by its content\n"
    "       blokconv verify PICTURE...  compare each picture with its texture\n"
    "       blokconv info [--json] FILE...  describe textures and pictures\n"
    "       blokconv watch [OPTION]... PATH...  pack each picture as it is saved\n"
    "\n"
    "unpack  converts each BLOK texture file into a 24-bit BMP picture beside it,\n"
    "        named after the texture: FILE$<param1>$<param2>.bmp\n"
    "      --format png       write PNG pictures instead, FILE$<param1>$<param2>.png;\n"
    "                         a texture whose pixels use bit 15 gives an RGBA\n"
    "                         picture whose alpha carries it: 255 clear, 128 set\n"
    "pack    converts each picture named that way, BMP or PNG by its content,\n"
    "        back into its texture file, written into the picture's folder; a\n"
    "        PNG's alpha gives bit 15: set below 192, clear from 192 up\n"
    "Without a command, each texture file is unpacked, each picture named that\n"
    "way is packed, other files are skipped, and folders are walked as with -r;\n"
    "a texture and its picture that are both in the batch are left as they are.\n"
    "--format chooses the pictures' format there as it does for unpack.\n"
    "\n"
    "Options (anywhere after the command, up to --):\n"
    "  -r, --recursive        a FILE that is a folder is walked: unpack takes every\n"
    "                         file that starts like a texture, pack every picture\n"
    "                         named as above; sorted, links to folders not followed\n"
    "  -o, --output-dir DIR   write outputs into DIR instead of beside their input,\n"
    "                         keeping their path below the folder named; folders\n"
    "                         are created as needed\n"
    "  -n, --no-clobber       skip every file whose output exists, also one that\n"
    "                         appears meanwhile; with -f too, nothing is replaced\n"
    "  -f, --force            also replace an existing output that is not of the\n"
    "                         kind written (pack: no texture; unpack: no picture\n"
    "                         of the format written)\n"
    "      --backup           keep each replaced output as NAME~\n"
    "      --dry-run          print what would be written, skipped or refused;\n"
    "                         write nothing\n"
    "  -k, --keep-going       after an error, go on with the next file\n"
    "  -j, --jobs N           convert N files at once (default: one per processor,\n"
    "                         at most 64); lines and files are those of -j 1\n"    "      --memory SIZE      the memory the files converting at once may hold\n"
    "                         together (K, M, G: 1024s; default: a quarter of the\n"
    "                         machine's); one file always converts, however large\n"    "      --no-sync          do not wait at the end for the outputs to be on disk\n"
    "  -q, --quiet            print no line per file\n"
    "  -v, --verbose          print a summary line at the end, on stderr\n"
    "      --files-from FILE  read more FILEs from FILE, one per line; - is stdin\n"
    "  -0, --null             --files-from names end with NUL, not a new line\n"
    "      --                 what follows is a FILE, even when it starts with -\n"
    "  -h, --help             print this help and exit\n"
    "      --version          print the version and exit\n"
    "\n"
    "Files are handled in the order given. Each line the conversion reports (a\n"
    "file written, a file that is not a texture, an output kept) is printed on\n"
    "stdout; with -r or -o a written file is shown with its path. An existing\n"
    "output is replaced atomically, unless it is not of the kind written. An\n"
    "error stops the batch (unless -k): it is printed on stderr as\n"
    "FILE: message: reason.\n"
    "\n"
    "A conversion that loses or changes something warns on stderr, one line per\n"
    "warning starting with the file's name: unpack, pixels that use bit 15 (BMP\n"
    "only) and a texture name with a \"$\", which the picture's name does not give\n"
    "back; pack, colours that are no exact 5-bit levels, alpha that is neither\n"
    "255 nor 128, rows the picture lacks, and the pixels that change in an\n"
    "existing texture or lose its bit 15. Warnings never change the exit status.\n"
    "\n"
    "verify  packs each picture in memory, writes nothing, and prints whether it\n"
    "        gives exactly the texture its name names, or how they differ;\n"
    "        exit status 0 when every picture is identical, 1 otherwise\n"
    "info    prints the size, parameters and exactness of each texture or\n"
    "        picture as aligned text;\n"
    "      --json             the same as a JSON array, for scripts; control\n"
    "                         characters (DEL and U+0080-U+009F too) as \\u00xx,\n"
    "                         each byte that is not UTF-8 as \\ufffd, with the\n"
    "                         value's exact bytes as hex pairs in a field named\n"
    "                         with _bytes added (\"file_bytes\")\n"
    "watch   watches the pictures named as above in each folder PATH, and each\n"
    "        picture PATH, and packs each one as soon as it is saved, printing\n"
    "        what pack prints; a picture that fails is tried again once it\n"
    "        changes again, and one still open for writing by another program\n"
    "        is packed with a warning, and again once closed if it changed.\n"
    "        It runs until Ctrl+C (exit status 130)\n"
    "  -r, --recursive        watch the subfolders too, those made later included\n"
    "      --once             exit after the first texture written (status 0)\n"
    "      --pack-now         also pack every picture there at the start\n"
    "      --quiet-time MS    pack a picture once it has been left unchanged for\n"
    "                         MS milliseconds after a save (default 200)\n"
    "\n"
    "Exit status: 0 every file done, 1 a file failed, 2 a usage error.\n";

enum class TCommand { Convert, Verify, Info, Watch };

struct TCommandLine {
    TCommand Command = TCommand::Convert;
    std::vector<std::string> Paths;  // the FILE operands
    TConvertOptions Convert;         // unpack, pack and the batch by content
    std::string Format = "bmp";      // --format: the pictures that unpacking writes
    TWatchOptions Watch;
    int QuietTime = 200;             // watch --quiet-time, in milliseconds
    int Jobs = 0;                    // -j: 0 when not given
    std::string FilesFrom;
    bool NullSeparated = false;
    bool Quiet = false;
    bool Json = false;
    bool Help = false;
    bool Version = false;
};

// A command line that asks for nothing this program does: exit status 2.
struct TUsageError {
    std::string Message;
};

// The FILE operands of a command. CLI11 2.1 hands a "--" that follows a
// command's first FILE back to the program's own level, which then takes
// what follows it for options; a second operand that never fills (FILE takes
// any number first) keeps "--" with the command.
void AddFileOperands(CLI::App& command, TCommandLine& options)
{
    command.add_option("FILE", options.Paths);
    command.add_option("FILE-AFTER-MARK");
}

// The format of the pictures that unpacking writes: on unpack and without a
// command, which unpacks the textures it finds.
void AddFormatOption(CLI::App& command, TCommandLine& options)
{
    command.add_option("--format", options.Format)->check(CLI::IsMember({"bmp", "png"}));
}

// The options of a batch: the same on unpack, pack and without a command.
void AddConvertOptions(CLI::App& command, TCommandLine& options)
{
    TConvertOptions& convert = options.Convert;
    command.add_flag("-h,--help", options.Help);
    command.add_flag("--version", options.Version);
    command.add_flag("-r,--recursive", convert.Recursive);
    command.add_option("-o,--output-dir", convert.OutputDir);
    CLI::Option* noClobber = command.add_flag("-n,--no-clobber", convert.NoClobber);
    command.add_flag("-f,--force", convert.Force);
    command.add_flag("--backup", convert.Backup)->excludes(noClobber);
    command.add_flag("--dry-run", convert.DryRun);
    command.add_flag("-k,--keep-going", convert.KeepGoing);
    command.add_option("-j,--jobs", options.Jobs)->check(CLI::Range(1, static_cast<int>(MaxBatchJobs)));
    command.add_option("--memory", convert.MemoryBudget)
        ->transform(CLI::AsSizeValue(false))
        ->check(CLI::Range(std::int64_t{1}, std::numeric_limits<std::int64_t>::max()));
    command.add_flag("--no-sync", convert.NoSync);
    command.add_flag("-q,--quiet", options.Quiet);
    command.add_flag("-v,--verbose", convert.Verbose);
    CLI::Option* filesFrom = command.add_option("--files-from", options.FilesFrom);
    command.add_flag("-0,--null", options.NullSeparated)->needs(filesFrom);
    AddFileOperands(command, options);
}

// verify and info take their own few options.
CLI::App* AddInspectCommand(CLI::App& app, const std::string& name, TCommandLine& options)
{
    CLI::App* command = app.add_subcommand(name);
    command->add_flag("-h,--help", options.Help);
    AddFileOperands(*command, options);
    return command;
}

// watch takes its own options: the folders' walk and when to pack.
CLI::App* AddWatchCommand(CLI::App& app, TCommandLine& options)
{
    CLI::App* command = app.add_subcommand("watch");
    command->add_flag("-h,--help", options.Help);
    command->add_flag("-r,--recursive", options.Watch.Recursive);
    command->add_flag("--once", options.Watch.Once);
    command->add_flag("--pack-now", options.Watch.PackNow);
    command->add_option("--quiet-time", options.QuietTime)->check(CLI::Range(0, 3'600'000));
    AddFileOperands(*command, options);
    return command;
}

// Parses the arguments after the program's name; CLI11 takes them last
// first. Its complaints are usage errors.
void Parse(CLI::App& app, std::vector<std::string> args)
{
    std::reverse(args.begin(), args.end());
    try {
        app.parse(args);
    } catch (const CLI::ParseError& error) {
        throw TUsageError{error.what()};
    }
}

// "blokconv -r unpack game": a command stands first, or it is a FILE; one
// that does not exist was meant as the command.
void CheckNoMisplacedCommand(const std::vector<std::string>& paths)
{
    constexpr std::string_view Commands[] = {"unpack", "pack", "verify", "info", "watch"};
    for (const std::string& path : paths) {
        std::error_code error;
        if (std::ranges::find(Commands, path) != std::end(Commands) && !std::filesystem::exists(path, error)) {
            throw TUsageError{"the command " + path + " comes first: blokconv " + path + " [OPTION]... FILE..."};
        }
    }
}

TCommandLine ParseCommandLine(std::vector<std::string> args)
{
    TCommandLine options;
    CLI::App app("blokconv", "blokconv");
    // Before the commands are added, as each takes over the help flag of the
    // program's level; the help is the usage text, printed by main.
    app.set_help_flag();
    AddConvertOptions(app, options);
    AddFormatOption(app, options);
    CLI::App* unpack = app.add_subcommand("unpack");
    AddConvertOptions(*unpack, options);
    AddFormatOption(*unpack, options);
    CLI::App* pack = app.add_subcommand("pack");
    AddConvertOptions(*pack, options);
    CLI::App* verify = AddInspectCommand(app, "verify", options);
    CLI::App* info = AddInspectCommand(app, "info", options);
    info->add_flag("--json", options.Json);
    CLI::App* watch = AddWatchCommand(app, options);
    // Only the first argument may name a command; a command's name further
    // on is a FILE, of the command or of the batch by content.
    for (CLI::App* command : {unpack, pack, verify, info, watch}) {
        command->disabled(args.empty() || args.front() != command->get_name());
    }
    Parse(app, std::move(args));

    if (unpack->parsed()) options.Convert.Operation = TBatchOperation::Unpack;
    if (pack->parsed()) options.Convert.Operation = TBatchOperation::Pack;
    if (verify->parsed()) options.Command = TCommand::Verify;
    if (info->parsed()) options.Command = TCommand::Info;
    if (watch->parsed()) options.Command = TCommand::Watch;
    if (options.Help || options.Version) return options;
    if (options.Command == TCommand::Watch) {
        if (options.Paths.empty()) throw TUsageError{"no PATH given"};
        options.Watch.Paths = options.Paths;
        options.Watch.QuietTime = std::chrono::milliseconds(options.QuietTime);
        return options;
    }
    if (options.Paths.empty() && options.FilesFrom.empty()) throw TUsageError{"no FILE given"};
    if (options.Command != TCommand::Convert) return options;
    options.Convert.PictureFormat = options.Format == "png" ? TPictureFormat::Png : TPictureFormat::Bmp;
    // One file per processor by default.
    options.Convert.Jobs = options.Jobs != 0 ? static_cast<unsigned>(options.Jobs)
                                             : std::clamp(std::thread::hardware_concurrency(), 1u, MaxBatchJobs);
    const CLI::App& batch = app.get_subcommands().empty() ? app : *app.get_subcommands().front();
    if (options.Convert.OutputDir.empty() && batch.count("--output-dir") != 0) {
        throw TUsageError{"--output-dir needs a folder"};
    }
    if (options.Convert.Operation == TBatchOperation::ByContent) CheckNoMisplacedCommand(options.Paths);
    return options;
}

// The batch's files: the operands, then the names of the --files-from list.
// Exit status 2 when the list cannot be read, as for any other request that
// cannot be carried out as given.
int RunBatch(const TCommandLine& options, const TConsole& console)
{
    TConvertOptions convert = options.Convert;
    convert.Paths = options.Paths;
    if (!options.FilesFrom.empty()) {
        try {
            for (std::string& name : ReadFileList(options.FilesFrom, options.NullSeparated)) {
                convert.Paths.push_back(std::move(name));
            }
        } catch (const Exception&) {
            console.Err(ErrorLineOf(options.FilesFrom));
            return 2;
        }
    }
    return RunConvert(convert, console);
}

int Run(const TCommandLine& options)
{
    const TConsole console(options.Quiet);
    try {
        switch (options.Command) {
        case TCommand::Verify:
            return RunVerify(options.Paths, console);
        case TCommand::Info:
            return RunInfo(options.Paths, options.Json ? TInfoFormat::Json : TInfoFormat::Text, console);
        case TCommand::Watch:
            return RunWatch(options.Watch, console);
        case TCommand::Convert:
            break;
        }
    } catch (const TStdoutError& error) {
        console.Err(StdoutErrorLine(error));
        return 1;
    }
    return RunBatch(options, console);
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef SIGPIPE
    // A closed pipe on stdout is reported as a write error, not a silent kill.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    // A file over the size limit is reported as a write error naming it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    TCommandLine options;
    try {
        options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const TUsageError& error) {
        std::cerr << "blokconv: " << error.Message << "\nTry 'blokconv --help' for more information.\n";
        return 2;
    }
    if (options.Help) {
        std::cout << Usage << std::flush;
        return std::cout ? 0 : 1;
    }
    if (options.Version) {
        std::cout << "blokconv " BLOK_VERSION "\n" << VersionNotice << "\n" << std::flush;
        return std::cout ? 0 : 1;
    }
    return Run(options);
}
