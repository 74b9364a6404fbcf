#include "texture/Batch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Bmp.h"
#include "platform/Classes.h"
#include "platform/FileSystem.h"
#include "platform/Png.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"

namespace fs = std::filesystem;

namespace {

// The first bytes of a file, as many as it has up to count.
std::vector<std::uint8_t> FirstBytes(const std::string& path, std::size_t count)
{
    TFileStream stream(path, fmOpenRead);
    std::vector<std::uint8_t> bytes(count);
    bytes.resize(stream.Read(bytes.data(), count));
    return bytes;
}

bool EndsWith(std::string_view name, std::string_view extension)
{
    if (name.size() < extension.size()) return false;
    return std::equal(extension.begin(), extension.end(), name.end() - extension.size(),
                      [](char wanted, char c) { return wanted == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
}

// The extensions of convention-named pictures, in lower case; a name matches
// in any case.
bool HasPictureExtension(std::string_view name) { return EndsWith(name, ".bmp") || EndsWith(name, ".png"); }

// Whether a folder entry is a file the batch may take: a regular file, or a
// link to one or to nothing (reading it then says what is wrong). Links to
// folders, and pipes, devices and sockets, are passed over.
bool IsCandidateFile(const fs::directory_entry& entry, const fs::file_status& own)
{
    if (fs::is_regular_file(own)) return true;
    if (!fs::is_symlink(own)) return false;
    std::error_code error;
    const fs::file_status target = fs::status(entry.path(), error);
    return !fs::exists(target) || fs::is_regular_file(target);
}

// The entry's own type (a link's, not its target's). Where the folder's
// listing gives each entry's type (glibc's d_type), a regular file is known
// without a call of its own: one call less for each file of a large tree.
// Folders, links and every other entry are asked of the system, which also
// tells a folder that cannot be looked into.
fs::file_status OwnStatusOf(const fs::directory_entry& entry, std::error_code& error)
{
#ifdef _GLIBCXX_HAVE_STRUCT_DIRENT_D_TYPE
    if (!entry.is_symlink(error) && !error && entry.is_regular_file(error) && !error) {
        return fs::file_status(fs::file_type::regular);
    }
#endif
    return entry.symlink_status(error);
}

class TFolderWalk {
public:
    TFolderWalk(TBatchOperation operation, const std::string& outputDir, std::vector<TBatchFile>& files)
        : FOperation(operation), FOutputDir(outputDir), FFiles(files)
    {
    }

    // Takes the files under folder; relative is its path below the folder the
    // user named, ending in a delimiter (empty for that folder itself).
    void Walk(const fs::path& folder, const std::string& relative)
    {
        std::error_code error;
        std::vector<TListedEntry> entries;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            entries.push_back({it->path().filename().string(), *it});
        }
        if (error) {
            FFiles.push_back({folder.string(), {}, false, error.message(), true});
            return;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const TListedEntry& a, const TListedEntry& b) { return a.Name < b.Name; });
        const std::string outputFolder =
            FOutputDir.empty() ? std::string() : IncludeTrailingPathDelimiter(FOutputDir) + relative;
        for (const TListedEntry& listed : entries) Take(listed, relative, outputFolder);
    }

private:
    struct TListedEntry {
        std::string Name;  // the entry's bare name, by which a folder's entries are sorted
        fs::directory_entry Entry;
    };

    // outputFolder is where the files of the entry's folder go when the batch
    // has an output folder.
    void Take(const TListedEntry& listed, const std::string& relative, const std::string& outputFolder)
    {
        const fs::directory_entry& entry = listed.Entry;
        std::string path = entry.path().string();
        std::error_code error;
        const fs::file_status own = OwnStatusOf(entry, error);
        if (error) {
            // Listed but not to be looked at (a folder that may be read but not
            // entered, a path longer than the system takes): reported, not
            // passed over in silence.
            std::string folder = OutputFolderOf(path, outputFolder);
            FFiles.push_back({std::move(path), std::move(folder), false, error.message(), false});
        } else if (fs::is_directory(own)) {
            if (!IsOutputFolder(entry.path())) Walk(entry.path(), relative + listed.Name + PathDelim);
        } else if (IsCandidateFile(entry, own) && Takes(listed.Name)) {
            std::string folder = OutputFolderOf(path, outputFolder);
            FFiles.push_back({std::move(path), std::move(folder), false, {}});
        }
    }

    // Without an output folder of the batch's own, a file's output goes
    // beside it.
    std::string OutputFolderOf(const std::string& path, const std::string& outputFolder) const
    {
        return FOutputDir.empty() ? ExtractFilePath(path) : outputFolder;
    }

    // A batch that writes into a folder inside the tree it walks would
    // otherwise take its own outputs as inputs, one folder deeper each run.
    bool IsOutputFolder(const fs::path& folder) const
    {
        std::error_code error;
        return !FOutputDir.empty() && fs::equivalent(folder, FOutputDir, error);
    }

    bool Takes(const std::string& name) const
    {
        return FOperation != TBatchOperation::Pack || IsConventionPictureName(name);
    }

    TBatchOperation FOperation;
    const std::string& FOutputDir;
    std::vector<TBatchFile>& FFiles;
};

// An existing output of the kind being written, or an empty file, which holds
// nothing to lose. A texture that Pack would replace stays open in the plan
// for the comparison of the pixels that change.
bool IsReplaceable(TBatchPlan& plan)
{
    if (plan.Operation != TBatchOperation::Pack) {
        std::error_code error;
        if (fs::file_size(plan.OutputPath, error) == 0 && !error) return true;
        return IsPictureFile(plan.OutputPath, plan.PictureFormat);
    }
    auto existing = std::make_shared<TFileStream>(plan.OutputPath, fmOpenRead);
    std::array<char, BlokMagic.size()> magic{};
    const bool replaceable =
        existing->Size() == 0 || (existing->Read(magic.data(), magic.size()) == magic.size() && magic == BlokMagic);
    existing->Seek(0);
    if (replaceable) plan.ExistingTexture = std::move(existing);
    return replaceable;
}

TBatchPlan ApplyPolicy(TBatchPlan plan, const TOverwritePolicy& policy, const TOutputMayExist& outputMayExist)
{
    if (outputMayExist && !outputMayExist(plan.OutputPath)) {
        plan.OutputKnownMissing = true;
        return plan;
    }
    std::error_code error;
    const fs::file_status status = fs::status(plan.OutputPath, error);
    if (!fs::exists(status)) return plan;
    if (policy.Existing == TExistingOutput::Keep) {
        plan.Step = TBatchStep::Keep;
        return plan;
    }
    // A folder or a device in the output's place: writing reports why it fails.
    if (!fs::is_regular_file(status)) return plan;
    if (!policy.Force && !IsReplaceable(plan)) {
        plan.Step = TBatchStep::Refuse;
        return plan;
    }
    plan.Replaces = true;
    return plan;
}

}  // namespace

bool IsTextureFile(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = FirstBytes(path, BlokMagic.size());
    return bytes.size() == BlokMagic.size() && std::equal(BlokMagic.begin(), BlokMagic.end(), bytes.begin());
}

bool IsPictureFile(const std::string& path, TPictureFormat format)
{
    if (format == TPictureFormat::Png) return StartsWithPngSignature(FirstBytes(path, PngSignature.size()));
    return FirstBytes(path, 2) == std::vector<std::uint8_t>{'B', 'M'};
}

bool IsConventionPictureName(std::string_view bareName)
{
    if (!HasPictureExtension(bareName)) return false;
    try {
        return ParsePictureName(bareName).has_value();
    } catch (const EConvertError&) {
        return true;
    }
}

std::vector<TBatchFile> CollectBatchFiles(const std::vector<std::string>& paths, TBatchOperation operation,
                                          bool recursive, const std::string& outputDir)
{
    std::vector<TBatchFile> files;
    TFolderWalk walk(operation, outputDir, files);
    const bool walkFolders = recursive || operation == TBatchOperation::ByContent;
    for (const std::string& path : paths) {
        std::error_code error;
        if (walkFolders && fs::is_directory(path, error)) {
            walk.Walk(path, {});
        } else {
            files.push_back({path, outputDir.empty() ? ExtractFilePath(path) : IncludeTrailingPathDelimiter(outputDir), true, {}});
        }
    }
    return files;
}

std::string KindWritten(const TBatchPlan& plan)
{
    if (plan.Operation == TBatchOperation::Pack) return "a BLOK file";
    return plan.PictureFormat == TPictureFormat::Png ? "a PNG picture" : "a BMP picture";
}

std::string NotReplacedLine(const TBatchPlan& plan) { return plan.OutputPath + " exists, not replaced."; }

std::string ClashReason(const TBatchPlan& plan)
{
    return "skipped: its output " + plan.OutputPath + " is an input of this batch too";
}

std::string BatchPathKey(const std::string& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return fs::path(path).lexically_normal().string();
    const fs::path real = fs::weakly_canonical(absolute, error);
    return (error ? absolute : real).lexically_normal().string();
}

std::string TBatchPathKeys::KeyOf(const std::string& path) const
{
    return FolderKeyOf(ExtractFilePath(path)) + ExtractFileName(path);
}

std::string TBatchPathKeys::FolderKeyOf(const std::string& folder) const
{
    const std::lock_guard lock(FMutex);
    auto found = FFolders.find(folder);
    if (found == FFolders.end()) {
        found = FFolders.emplace(folder, IncludeTrailingPathDelimiter(BatchPathKey(folder.empty() ? "." : folder))).first;
    }
    return found->second;
}

TBatchInputs::TBatchInputs(const std::vector<TBatchFile>& files)
{
    for (const TBatchFile& file : files) {
        FPaths.insert(FKeys.KeyOf(file.Path));
        if (const std::optional<TFileState> state = FileStateOf(file.Path)) FFiles.emplace(state->Volume, state->Identity);
    }
}

bool TBatchInputs::Holds(const std::string& path) const
{
    if (Empty() || path.empty()) return false;
    if (FPaths.contains(FKeys.KeyOf(path))) return true;
    const std::optional<TFileState> state = FileStateOf(path);
    return state && FFiles.contains({state->Volume, state->Identity});
}

namespace {

TBatchPlan CheckClash(TBatchPlan plan, const TBatchInputs& batchInputs)
{
    if (batchInputs.Holds(plan.OutputPath)) {
        plan.Step = TBatchStep::Clash;
        plan.Replaces = false;
    }
    return plan;
}

// The headers of a picture, read as loading it reads them: a PNG file's
// chunk layout; otherwise an empty file is an empty picture, and anything
// else must hold a BMP file's 14-byte file header and usable headers after it.
// The pixels they claim.
std::int64_t CheckPictureHeaders(TStream& input)
{
    constexpr std::int64_t FileHeaderSize = 14;
    std::int64_t pixels = 0;
    if (PictureFormatOf(input) == TPictureFormat::Png) {
        const std::optional<TPngDescription> png = DescribePng(input);
        if (png) pixels = png->Width * png->Height;
    } else if (input.Size() != 0) {
        if (input.Size() < FileHeaderSize) throw EReadError();
        const std::optional<TBmpDescription> bmp = DescribeBmp(input);
        if (!bmp) throw EInvalidGraphic();
        pixels = bmp->Width * bmp->Height;
    }
    input.Seek(0);
    return pixels;
}

}  // namespace

void CheckListed(const TBatchFile& file)
{
    if (file.ListError.empty()) return;
    throw EFileStreamError((file.Folder ? "Cannot open folder " : "Cannot open file ") + file.Path, file.ListError);
}

TBatchPlan PlanBatchFile(const TBatchFile& file, TStream& input, TBatchOperation operation,
                         const TOverwritePolicy& policy, const TBatchInputs& batchInputs,
                         TPictureFormat pictureFormat, const TOutputMayExist& outputMayExist)
{
    TBatchPlan plan;
    plan.PictureFormat = pictureFormat;
    const bool byContent = operation == TBatchOperation::ByContent;
    const std::string bareName = ExtractFileName(file.Path);
    if (operation != TBatchOperation::Pack) {
        plan.Header = ReadBlokHeader(input);
        if (plan.Header) {
            operation = TBatchOperation::Unpack;
        } else if (operation == TBatchOperation::Unpack) {
            plan.Step = TBatchStep::NotTexture;
            return plan;
        } else if (IsConventionPictureName(bareName)) {
            operation = TBatchOperation::Pack;
            input.Seek(0);
        } else {
            plan.Step = TBatchStep::NotMatched;
            return plan;
        }
    }
    plan.Operation = operation;
    const auto decided = [&](const TBatchPlan& planned) {
        TBatchPlan applied = ApplyPolicy(planned, policy, outputMayExist);
        return byContent ? CheckClash(std::move(applied), batchInputs) : applied;
    };

    if (operation == TBatchOperation::Unpack) {
        if (plan.Header->Width > 0 && plan.Header->Height > 0) {
            plan.Pixels = std::int64_t{plan.Header->Width} * plan.Header->Height;
        }
        plan.OutputPath =
            PictureFileName(file.OutputFolder + bareName, plan.Header->Param1, plan.Header->Param2, pictureFormat);
        return decided(plan);
    }

    // The picture's headers are read first, as loading it does: a picture
    // that cannot be read reports that before anything about its name.
    plan.Pixels = CheckPictureHeaders(input);
    try {
        plan.Name = ParsePictureName(bareName);
    } catch (const EConvertError&) {
        return plan;
    }
    if (!plan.Name) return plan;
    plan.OutputPath = file.OutputFolder + plan.Name->TextureName;
    return decided(plan);
}

TBatchPlan PlanBatchFile(const TBatchFile& file, TBatchOperation operation, const TOverwritePolicy& policy,
                         const TBatchInputs& batchInputs, TPictureFormat pictureFormat)
{
    CheckListed(file);
    TFileStream input(file.Path, fmOpenRead);
    return PlanBatchFile(file, input, operation, policy, batchInputs, pictureFormat);
}
