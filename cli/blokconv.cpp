// blokconv: the converter's batches from the command line.
//
//   blokconv unpack FILE...   texture files to BMP pictures
//   blokconv pack FILE...     BMP pictures back to texture files
//   blokconv FILE...          each file by its content
//   blokconv verify PICTURE...  compare what each picture packs to with its texture
//   blokconv info FILE...     describe textures and pictures
//
// Every line an operation reports goes to stdout; warnings and errors go to
// stderr, each starting with the file it concerns. Without options an error
// ends the batch as it does in the desktop program, with exit status 1.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/Classes.h"
#include "platform/FileSystem.h"
#include "platform/Forms.h"
#include "platform/LittleEndian.h"
#include "platform/SysUtils.h"
#include "platform/Bmp.h"
#include "texture/Batch.h"
#include "texture/BatchEngine.h"
#include "texture/Blok.h"
#include "texture/Fbmp.h"
#include "texture/TextureFile.h"

namespace {

constexpr std::string_view Usage =
    "Usage: blokconv unpack FILE...   texture files to BMP pictures\n"
    "       blokconv pack FILE...     BMP pictures back to texture files\n"
    "       blokconv FILE...          each file by its content\n"
    "       blokconv verify PICTURE...  compare each picture with its texture\n"
    "       blokconv info [--json] FILE...  describe textures and pictures\n"
    "\n"
    "unpack  converts each BLOK texture file into a 24-bit BMP picture beside it,\n"
    "        named after the texture: FILE$<param1>$<param2>.bmp\n"
    "pack    converts each BMP picture named that way back into its texture file,\n"
    "        written into the picture's folder\n"
    "Without a command, each texture file is unpacked, each picture named that\n"
    "way is packed, other files are skipped, and folders are walked as with -r;\n"
    "a texture and its picture that are both in the batch are left as they are.\n"
    "\n"
    "Options (anywhere after the command, up to --):\n"
    "  -r, --recursive        a FILE that is a folder is walked: unpack takes every\n"
    "                         file that starts like a texture, pack every picture\n"
    "                         named as above; sorted, links to folders not followed\n"
    "  -o, --output-dir DIR   write outputs into DIR instead of beside their input,\n"
    "                         keeping their path below the folder named; folders\n"
    "                         are created as needed\n"
    "  -n, --no-clobber       skip every file whose output exists\n"
    "  -f, --force            also replace an existing output that is not of the\n"
    "                         kind written (pack: no texture; unpack: no BMP)\n"
    "      --backup           keep each replaced output as NAME~\n"
    "      --dry-run          print what would be written, skipped or refused;\n"
    "                         write nothing\n"
    "  -k, --keep-going       after an error, go on with the next file\n"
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
    "warning starting with the file's name: unpack, pixels that use bit 15; pack,\n"
    "colours that are no exact 5-bit levels, rows the picture lacks, and the\n"
    "pixels that change in an existing texture. Warnings never change the exit\n"
    "status.\n"
    "\n"
    "verify  packs each picture in memory, writes nothing, and prints whether it\n"
    "        gives exactly the texture its name names, or how they differ;\n"
    "        exit status 0 when every picture is identical, 1 otherwise\n"
    "info    prints the size, parameters and exactness of each texture or\n"
    "        picture as aligned text;\n"
    "      --json             the same as a JSON array, for scripts\n"
    "\n"
    "Exit status: 0 every file done, 1 a file failed, 2 a usage error.\n";

constexpr std::string_view ConventionPattern = "<texture name>$<param1>$<param2>.bmp";

enum class TCommand { Convert, Verify, Info };

struct TCommandLine {
    TCommand Command = TCommand::Convert;
    bool Json = false;
    TBatchOperation Operation = TBatchOperation::ByContent;
    std::vector<std::string> Paths;
    std::string OutputDir;
    std::string FilesFrom;
    bool Recursive = false;
    bool NoClobber = false;
    bool Force = false;
    bool Backup = false;
    bool DryRun = false;
    bool KeepGoing = false;
    bool Quiet = false;
    bool Verbose = false;
    bool NullSeparated = false;
    bool Help = false;
    bool Version = false;
};

// A command line that asks for nothing this program does: exit status 2.
struct TUsageError {
    std::string Message;
};

// Standard output could not take a line (a closed pipe, a full disk).
struct TStdoutError {
    int Error;
};

// A file name as a terminal shows it: control characters as escapes, so that
// a name cannot move the cursor or hide what follows it.
std::string Showable(std::string_view text, bool terminal)
{
    if (!terminal) return std::string(text);
    std::string shown;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x20 && code != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else {
            constexpr char hex[] = "0123456789abcdef";
            shown += {'\\', 'x', hex[code >> 4], hex[code & 15]};
        }
    }
    return shown;
}

class TConsole {
public:
    explicit TConsole(bool quiet)
        : FQuiet(quiet),
          FStdoutTerminal(IsTerminal(TStandardStream::Output)),
          FStderrTerminal(IsTerminal(TStandardStream::Error))
    {
    }

    // A line per file; none with -q.
    void FileLine(const std::string& line) const
    {
        if (!FQuiet) Out(line);
    }

    void Out(const std::string& text) const
    {
        const std::string line = Showable(text, FStdoutTerminal) + '\n';
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
            throw TStdoutError{errno};
        }
    }

    void Err(const std::string& text) const
    {
        const std::string line = Showable(text, FStderrTerminal) + '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }

private:
    bool FQuiet;
    bool FStdoutTerminal;
    bool FStderrTerminal;
};

struct TTally {
    int Converted = 0;
    int Skipped = 0;
    int NotTextures = 0;
    int Failed = 0;
    int Warnings = 0;
};

// A batch of unpack, pack or conversion by content, as the batch engine's
// observer: a line on stdout for each file once its outcome is certain (a
// written file only after its commit), its warnings and errors on stderr.
class TBatchRun final : public TBatchObserver {
public:
    TBatchRun(const TCommandLine& options, const TConsole& console) : FOptions(options), FConsole(console)
    {
        FSettings.Operation = options.Operation;
        FSettings.DryRun = options.DryRun;
        FSettings.Policy.Force = options.Force;
        if (options.NoClobber) FSettings.Policy.Existing = TExistingOutput::Keep;
        if (options.Backup) FSettings.Policy.Existing = TExistingOutput::Backup;
    }

    // Handles every file, or up to the first error without -k.
    void Run(const std::vector<TBatchFile>& files) { RunBatch(files, FSettings, *this); }

    const TTally& Tally() const { return FTally; }

    TReplaceAnswer ReplaceExisting(const TBatchFile&, const TBatchPlan& plan) override
    {
        throw Exception("Not replacing " + plan.OutputPath + ": it is not " + KindWritten(plan) +
                        "; --force replaces it");
    }

    bool FileFailed(const TBatchFile& file) override
    {
        ++FTally.Failed;
        FConsole.Err(ErrorLineOf(file.Path));
        return FOptions.KeepGoing;
    }

    void FileDone(const TBatchFile& file, const TFileReport& report) override
    {
        const TBatchPlan& plan = report.Plan;
        switch (report.Outcome) {
        case TFileOutcome::Written:
            ++FTally.Converted;
            FConsole.FileLine(ShowsPaths(file) ? plan.OutputPath : ExtractFileName(plan.OutputPath));
            for (const std::string& warning : report.Warnings.Lines()) Warn(file.Path, warning);
            return;
        case TFileOutcome::WouldWrite:
            ++FTally.Converted;
            FConsole.FileLine(WouldWriteLine(plan));
            return;
        case TFileOutcome::NotTexture:
            ++FTally.NotTextures;
            if (file.Named) FConsole.FileLine(NotBlokFileLine(file.Path));
            return;
        case TFileOutcome::NotMatched:
            if (!file.Named) {
                ++FTally.NotTextures;
                return;
            }
            Warn(file.Path, "skipped: neither a BLOK file nor a picture named " + std::string(ConventionPattern));
            return;
        case TFileOutcome::NameSkipped:
            Warn(file.Path, "skipped: the name does not follow " + std::string(ConventionPattern));
            return;
        case TFileOutcome::Kept:
            ++FTally.Skipped;
            FConsole.FileLine(NotReplacedLine(plan));
            return;
        case TFileOutcome::Clash:
            Warn(file.Path, ClashReason(plan));
            return;
        }
    }

private:
    void Warn(const std::string& file, const std::string& what)
    {
        ++FTally.Warnings;
        FConsole.Err(MessageWithFullStop(file + ": " + what));
    }

    // Files found in folders, and every output under -o, are shown by their
    // path; a named file's output beside it by its bare name.
    bool ShowsPaths(const TBatchFile& file) const { return !file.Named || !FOptions.OutputDir.empty(); }

    std::string WouldWriteLine(const TBatchPlan& plan) const
    {
        if (!plan.Replaces) return "would write " + plan.OutputPath;
        if (FSettings.Policy.Existing == TExistingOutput::Backup) {
            return "would replace " + plan.OutputPath + ", keeping it as " + BackupFileName(plan.OutputPath);
        }
        return "would replace " + plan.OutputPath;
    }

    const TCommandLine& FOptions;
    const TConsole& FConsole;
    TBatchSettings FSettings;
    TTally FTally;
};

std::string SummaryLine(const TTally& tally, bool dryRun)
{
    return std::string(dryRun ? "blokconv (dry run): " : "blokconv: ") + std::to_string(tally.Converted) +
           " converted, " + std::to_string(tally.Skipped) + " skipped, " + std::to_string(tally.NotTextures) +
           " not textures, " + std::to_string(tally.Failed) + " failed, " + std::to_string(tally.Warnings) +
           " warnings";
}

// The names in a --files-from list: one per line, or NUL-separated; empty
// entries are passed over.
std::vector<std::string> ReadFileList(const std::string& source, bool nullSeparated)
{
    std::string text;
    if (source == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        TFileStream stream(source, fmOpenRead);
        text.resize(static_cast<std::size_t>(stream.Size()));
        stream.ReadBuffer(text.data(), text.size());
    }
    const char separator = nullSeparated ? '\0' : '\n';
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Parses the arguments after the command; CLI11 takes them last first. Its
// complaints are usage errors.
void Parse(CLI::App& app, std::vector<std::string> args)
{
    std::reverse(args.begin(), args.end());
    try {
        app.parse(args);
    } catch (const CLI::ParseError& error) {
        throw TUsageError{error.what()};
    }
}

// verify and info take their own few options.
TCommandLine ParseInspectCommandLine(TCommandLine options, std::vector<std::string> args)
{
    CLI::App app("blokconv", "blokconv");
    app.set_help_flag();
    app.add_flag("-h,--help", options.Help);
    if (options.Command == TCommand::Info) app.add_flag("--json", options.Json);
    app.add_option("FILE", options.Paths);
    Parse(app, std::move(args));
    if (!options.Help && options.Paths.empty()) throw TUsageError{"no FILE given"};
    return options;
}

TCommandLine ParseCommandLine(std::vector<std::string> args)
{
    TCommandLine options;
    if (!args.empty() && (args.front() == "verify" || args.front() == "info")) {
        options.Command = args.front() == "verify" ? TCommand::Verify : TCommand::Info;
        args.erase(args.begin());
        return ParseInspectCommandLine(options, std::move(args));
    }
    if (!args.empty() && (args.front() == "unpack" || args.front() == "pack")) {
        options.Operation = args.front() == "unpack" ? TBatchOperation::Unpack : TBatchOperation::Pack;
        args.erase(args.begin());
    }

    CLI::App app("blokconv", "blokconv");
    app.set_help_flag();
    app.add_flag("-h,--help", options.Help);
    app.add_flag("--version", options.Version);
    app.add_flag("-r,--recursive", options.Recursive);
    app.add_option("-o,--output-dir", options.OutputDir);
    CLI::Option* noClobber = app.add_flag("-n,--no-clobber", options.NoClobber);
    app.add_flag("-f,--force", options.Force);
    app.add_flag("--backup", options.Backup)->excludes(noClobber);
    app.add_flag("--dry-run", options.DryRun);
    app.add_flag("-k,--keep-going", options.KeepGoing);
    app.add_flag("-q,--quiet", options.Quiet);
    app.add_flag("-v,--verbose", options.Verbose);
    CLI::Option* filesFrom = app.add_option("--files-from", options.FilesFrom);
    app.add_flag("-0,--null", options.NullSeparated)->needs(filesFrom);
    app.add_option("FILE", options.Paths);
    Parse(app, std::move(args));
    if (options.Help || options.Version) return options;
    if (options.Paths.empty() && options.FilesFrom.empty()) throw TUsageError{"no FILE given"};
    if (options.OutputDir.empty() && app.count("--output-dir") != 0) throw TUsageError{"--output-dir needs a folder"};
    // "blokconv -r unpack game": the command stands first, or it is a file.
    if (options.Operation == TBatchOperation::ByContent) {
        constexpr std::string_view Commands[] = {"unpack", "pack", "verify", "info"};
        for (const std::string& path : options.Paths) {
            std::error_code error;
            if (std::ranges::find(Commands, path) != std::end(Commands) && !std::filesystem::exists(path, error)) {
                throw TUsageError{"the command " + path + " comes first: blokconv " + path + " [OPTION]... FILE..."};
            }
        }
    }
    return options;
}

// ---------------------------------------------------------------------------
// verify and info
// ---------------------------------------------------------------------------

std::string Hex16(std::uint16_t word)
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) text += digits[(word >> shift) & 15];
    return text;
}

// "64 x 48": a size within a sentence that says what it measures.
std::string WidthByHeight(std::int64_t width, std::int64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// Packs the picture in memory and compares the result with its texture: the
// differences, each named, or none when the texture is what packing writes.
std::vector<std::string> VerifyPicture(const std::string& path, const TPictureName& name,
                                       const std::string& texturePath)
{
    TFBitmap picture;
    picture.LoadFromFile(path);
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();

    TTextureFile texture;
    try {
        texture = ReadTextureFile(texturePath);
    } catch (const EFOpenError& error) {
        return {"the texture cannot be opened: " + error.SystemReason()};
    } catch (const Exception& error) {
        // A texture cut short in its header or with an impossible size.
        return {"the texture cannot be read: " + error.Message()};
    }
    if (!texture.Header) return {"the texture is not a BLOK file"};
    const TBlokHeader& header = *texture.Header;

    std::vector<std::string> differences;
    if (header.Width != width || header.Height != height) {
        differences.push_back("size " + WidthByHeight(header.Width, header.Height) + " in the texture, " +
                              WidthByHeight(width, height) + " in the picture");
    }
    if (header.Param1 != name.Param1) {
        differences.push_back("param1 " + std::to_string(header.Param1) + " in the texture, " +
                              std::to_string(name.Param1) + " in the picture's name");
    }
    if (header.Param2 != name.Param2) {
        differences.push_back("param2 " + std::to_string(header.Param2) + " in the texture, " +
                              std::to_string(name.Param2) + " in the picture's name");
    }
    if (texture.Surplus < 0) {
        differences.push_back("the texture's payload is short by " + std::to_string(-texture.Surplus) + " bytes");
    } else if (texture.Surplus > 0) {
        differences.push_back("the texture has " + std::to_string(texture.Surplus) + " bytes after its payload");
    }
    if (header.Width == width && header.Height == height && texture.Complete()) {
        TPayloadWords payload = AllocateUninitialized<std::uint16_t>(static_cast<std::int64_t>(width) * height);
        PictureToPayload(picture, payload.data());
        const TPayloadDifference pixels = ComparePayloads(texture.Payload.data(), payload.data(), width, height);
        if (pixels.Count != 0) {
            differences.push_back(std::to_string(pixels.Count) + " pixels differ in " + RectangleText(pixels) +
                                  "; the first at (" + std::to_string(pixels.FirstX) + ", " +
                                  std::to_string(pixels.FirstY) + "): texture " + Hex16(pixels.FirstOld) +
                                  ", picture " + Hex16(pixels.FirstNew));
        }
    }
    return differences;
}

int RunVerify(const TCommandLine& options, const TConsole& console)
{
    bool allIdentical = true;
    for (const std::string& path : options.Paths) {
        try {
            const std::optional<TPictureName> name = ParsePictureName(ExtractFileName(path));
            if (!name) {
                allIdentical = false;
                console.Err(MessageWithFullStop(path + ": the name does not follow " + std::string(ConventionPattern)));
                continue;
            }
            const std::string texturePath = ExtractFilePath(path) + name->TextureName;
            const std::vector<std::string> differences = VerifyPicture(path, *name, texturePath);
            if (differences.empty()) {
                console.Out(path + ": identical to " + texturePath);
                continue;
            }
            allIdentical = false;
            std::string line = path + ": differs from " + texturePath + ": ";
            for (std::size_t i = 0; i < differences.size(); ++i) line += (i == 0 ? "" : "; ") + differences[i];
            console.Out(line);
        } catch (const TStdoutError&) {
            throw;
        } catch (...) {
            allIdentical = false;
            console.Err(ErrorLineOf(path));
        }
    }
    return allIdentical ? 0 : 1;
}

// What info prints about one file: labelled values in order.
using TFacts = std::vector<std::pair<std::string, std::string>>;

TFacts DescribeTexture(const std::string& path, const TTextureFile& texture)
{
    const TBlokHeader& header = *texture.Header;
    std::string payload = "complete";
    if (texture.Surplus < 0) {
        payload = "short by " + std::to_string(-texture.Surplus) + " bytes";
    } else if (texture.Surplus > 0) {
        payload = "complete, " + std::to_string(texture.Surplus) + " trailing bytes";
    }
    std::int64_t bit15 = 0;
    for (const std::uint16_t word : texture.Payload) bit15 += LittleEndianWord(word) >> 15;
    return {{"file", path},
            {"kind", "BLOK texture"},
            {"size", SizeText(header.Width, header.Height)},
            {"param1", std::to_string(header.Param1)},
            {"param2", std::to_string(header.Param2)},
            {"payload", payload},
            {"bit 15", std::to_string(bit15) + " pixels"}};
}

TFacts DescribePicture(const std::string& path, const TBmpDescription& description, TStream& file)
{
    TFBitmap picture;
    picture.LoadFromStream(file);
    TPayloadWords payload =
        AllocateUninitialized<std::uint16_t>(static_cast<std::int64_t>(picture.Width()) * picture.Height());
    const std::int64_t inexact = PictureToPayload(picture, payload.data());

    std::string nameText;
    try {
        const std::optional<TPictureName> name = ParsePictureName(ExtractFileName(path));
        nameText = name ? "texture " + name->TextureName + ", param1 " + std::to_string(name->Param1) + ", param2 " +
                              std::to_string(name->Param2)
                        : "does not follow " + std::string(ConventionPattern);
    } catch (const Exception& error) {
        nameText = "does not follow " + std::string(ConventionPattern) + ": " + error.Message();
    }
    const std::int32_t missing = picture.MissingRows();
    return {{"file", path},
            {"kind", "BMP picture"},
            {"size", SizeText(description.Width, description.Height)},
            {"bits per pixel", std::to_string(description.BitsPerPixel)},
            {"compression", description.Compression},
            {"header", description.HeaderKind + (description.TopDown ? ", top row first" : "")},
            {"rows", missing == 0 ? "complete" : std::to_string(missing) + " of " + std::to_string(description.Height) +
                                                      " missing or cut short"},
            {"name", nameText},
            {"inexact", std::to_string(inexact) + " pixels"}};
}

// The file is opened once and read from its start by the picture's reader if
// its headers are a BMP's, by the texture's otherwise.
TFacts DescribeFile(const std::string& path)
{
    TFileStream file(path, fmOpenRead);
    const std::optional<TBmpDescription> description = DescribeBmp(file);
    file.Seek(0);
    if (description) return DescribePicture(path, *description, file);
    const TTextureFile texture = ReadTextureFile(file, path);
    if (!texture.Header) throw Exception("neither a BLOK file nor a BMP picture");
    return DescribeTexture(path, texture);
}

std::string JsonString(std::string_view text)
{
    std::string json = "\"";
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += {'\\', c};
        } else if (code < 0x20) {
            constexpr char hex[] = "0123456789abcdef";
            json += {'\\', 'u', '0', '0', hex[code >> 4], hex[code & 15]};
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string JsonObject(const TFacts& facts)
{
    std::string json = "{";
    for (std::size_t i = 0; i < facts.size(); ++i) {
        json += (i == 0 ? "" : ", ") + JsonString(facts[i].first) + ": " + JsonString(facts[i].second);
    }
    return json + "}";
}

int RunInfo(const TCommandLine& options, const TConsole& console)
{
    bool failed = false;
    std::vector<std::string> objects;
    bool first = true;
    for (const std::string& path : options.Paths) {
        TFacts facts;
        try {
            facts = DescribeFile(path);
        } catch (const TStdoutError&) {
            throw;
        } catch (...) {
            failed = true;
            const std::string line = ErrorLineOf(path);
            console.Err(line);
            if (options.Json) objects.push_back(JsonObject({{"file", path}, {"error", line}}));
            continue;
        }
        if (options.Json) {
            objects.push_back(JsonObject(facts));
            continue;
        }
        if (!first) console.Out("");
        first = false;
        console.Out(facts.front().second);
        for (std::size_t i = 1; i < facts.size(); ++i) {
            console.Out("  " + facts[i].first + std::string(16 - facts[i].first.size(), ' ') + facts[i].second);
        }
    }
    if (options.Json) {
        std::string json = "[";
        for (std::size_t i = 0; i < objects.size(); ++i) json += (i == 0 ? "\n  " : ",\n  ") + objects[i];
        console.Out(json + (objects.empty() ? "]" : "\n]"));
    }
    return failed ? 1 : 0;
}

std::string StdoutErrorLine(const TStdoutError& error)
{
    return FileErrorLine("standard output", "Stream write error", std::generic_category().message(error.Error));
}

int Run(const TCommandLine& options)
{
    if (options.Command != TCommand::Convert) {
        const TConsole console(false);
        try {
            return options.Command == TCommand::Verify ? RunVerify(options, console) : RunInfo(options, console);
        } catch (const TStdoutError& error) {
            console.Err(StdoutErrorLine(error));
            return 1;
        }
    }
    const TConsole console(options.Quiet);
    std::vector<std::string> paths = options.Paths;
    if (!options.FilesFrom.empty()) {
        try {
            for (std::string& name : ReadFileList(options.FilesFrom, options.NullSeparated)) paths.push_back(std::move(name));
        } catch (const Exception&) {
            console.Err(ErrorLineOf(options.FilesFrom));
            return 2;
        }
    }

    TBatchRun batch(options, console);
    bool stdoutFailed = false;
    try {
        batch.Run(CollectBatchFiles(paths, options.Operation, options.Recursive, options.OutputDir));
    } catch (const TStdoutError& error) {
        console.Err(StdoutErrorLine(error));
        stdoutFailed = true;
    }
    if (options.Verbose) console.Err(SummaryLine(batch.Tally(), options.DryRun));
    return stdoutFailed || batch.Tally().Failed != 0 ? 1 : 0;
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
        std::cout << "blokconv " BLOK_VERSION "\n" << std::flush;
        return std::cout ? 0 : 1;
    }
    return Run(options);
}
