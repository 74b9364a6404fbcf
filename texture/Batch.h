// Batches over many files and folders: which files a batch takes, what each
// file becomes and where, and whether an existing output may be replaced. The
// rules live here so that every front that converts whole folders (the
// command line, files dropped on the desktop program) applies the same ones.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "texture/Blok.h"

class TStream;

// Content rules.
//
// A texture file is one whose first four bytes are the texture magic, whatever
// its name. Raises EFOpenError when the file cannot be read.
bool IsTextureFile(const std::string& path);
// A picture file of the format: for BMP one whose first two bytes are "BM",
// for PNG one that starts with the PNG signature. Raises EFOpenError when the
// file cannot be read.
bool IsPictureFile(const std::string& path, TPictureFormat format);
// A picture named by the convention: a bare name ending in ".bmp" or ".png"
// (any case) that ParsePictureName splits into a texture name and two number
// texts, whether or not the numbers are valid (packing reports a bad one).
// Which of the two formats the picture is, its content tells.
bool IsConventionPictureName(std::string_view bareName);

enum class TBatchOperation {
    Unpack,     // textures to pictures
    Pack,       // convention-named pictures to textures
    ByContent,  // each file by what it is: a texture is unpacked, a convention-named picture packed
};

// One file of a batch.
struct TBatchFile {
    std::string Path;          // as the user named it, or found under a folder the user named
    std::string OutputFolder;  // where its output goes: a folder path ending in a delimiter, or empty
    bool Named = false;        // named by the user rather than found in a folder
    // Set for an entry that the walk could not list (a folder) or look at (an
    // entry it could not stat, a path too long): the system's reason. The
    // batch reports it as that file's error.
    std::string ListError;
    bool Folder = false;  // ListError concerns a folder
    // A picture of the edit loop (texture/EditWatch) that another program
    // still held open for writing when it was taken: its pack warns that it
    // may be incomplete (TConversionWarnings::StillOpen).
    bool StillOpen = false;
};

// Turns the paths the user gave into the batch's files, in order. A folder is
// walked when recursive is set (and always by ByContent): its files are taken
// sorted by name, each folder's entries in one sequence with its subfolders;
// links to folders are not followed, and only regular files and links to them
// (or to nothing) are taken; for Pack only convention-named pictures. An entry
// that cannot be listed or looked at is taken with its ListError, so that the
// batch reports it. The output folder is never walked: what lies there is the
// output of this batch or an earlier one, not its input. Without
// an output folder each output goes beside its input; with one, the output of
// a file found under a folder keeps its path relative to that folder, and a
// named file's output goes into the output folder itself.
std::vector<TBatchFile> CollectBatchFiles(const std::vector<std::string>& paths, TBatchOperation operation,
                                          bool recursive, const std::string& outputDir);

// What to do with an output that already exists.
enum class TExistingOutput {
    Replace,  // replace it (atomically)
    Keep,     // leave it and skip the file
    Backup,   // keep the replaced file as NAME~ beside it
};

struct TOverwritePolicy {
    TExistingOutput Existing = TExistingOutput::Replace;
    // An existing file that is not of the kind being written (no texture for
    // Pack, no picture of the format written for Unpack) is replaced only
    // when forced.
    bool Force = false;
};

enum class TBatchStep {
    Convert,     // write the output, or let the converter decide (OutputPath empty)
    NotTexture,  // Unpack: no texture magic
    NotMatched,  // ByContent: neither a texture nor a convention-named picture
    Keep,        // the output exists and existing outputs are kept
    Refuse,      // the output exists and is not of the kind written, and nothing forces it
    Clash,       // ByContent: the output is itself an input of the batch
};

// The decision for one file of a batch, made by reading only.
struct TBatchPlan {
    TBatchStep Step = TBatchStep::Convert;
    TBatchOperation Operation = TBatchOperation::Unpack;  // Unpack or Pack
    TPictureFormat PictureFormat = TPictureFormat::Bmp;   // what Unpack writes
    // The file the conversion writes. Empty when only the conversion itself can
    // tell: a picture whose name does not follow the convention, or whose
    // numbers are invalid, is loaded first and rejected by Pack.
    std::string OutputPath;
    bool Replaces = false;  // OutputPath exists and would be replaced
    // The pixels the texture's header or the picture's headers claim, which
    // the conversion's memory follows (0 when the size is not valid).
    std::int64_t Pixels = 0;
    // The batch knew that nothing stood at OutputPath, which was not looked
    // up: the file is written only where nothing stands at the commit.
    bool OutputKnownMissing = false;
    // What the plan read, for the conversion to go on from: the texture's
    // header (Unpack) or what the picture's name says (Pack).
    std::optional<TBlokHeader> Header;
    std::optional<TPictureName> Name;
    // Pack over an existing texture: the texture as the plan opened it to see
    // that it is one, kept open for the comparison of the pixels that change,
    // so that it is opened once. Released once compared.
    std::shared_ptr<TStream> ExistingTexture;
};

// The kind of file a plan writes, as messages name it: "a BLOK file", "a BMP
// picture" or "a PNG picture".
std::string KindWritten(const TBatchPlan& plan);
// "<output> exists, not replaced.": the line for an output left as it was.
std::string NotReplacedLine(const TBatchPlan& plan);
// "skipped: its output <output> is an input of this batch too": why a file of
// a batch by content is not converted, to follow its name.
std::string ClashReason(const TBatchPlan& plan);

// A path in one spelling per file: absolute, with "." and ".." resolved and
// the links of the part that exists followed (the folders on the way, and
// the file itself when it is there), so that a path through a link to a
// folder and the folder's own path meet. The form in which a batch compares
// its paths.
std::string BatchPathKey(const std::string& path);
// BatchPathKey of the folder that holds path, joined with path's bare name:
// a file named through a link to its folder meets the file, without a look
// at the file itself. The real folders are asked for once each.
class TBatchPathKeys {
public:
    std::string KeyOf(const std::string& path) const;
    // BatchPathKey of a folder, ending in a delimiter.
    std::string FolderKeyOf(const std::string& folder) const;

private:
    mutable std::mutex FMutex;
    mutable std::map<std::string, std::string> FFolders;  // folder as spelled -> its real path
};

// The batch's input files, for PlanBatchFile to tell when an output would be
// one of them: the same file (device or volume, and file number) where the
// output exists, the same name in the same real folder where it does not
// yet. A texture given as a.tex and its picture as lnk/a.tex$0$0.bmp, with
// lnk a link to the texture's folder, are one pair, as are two names of one
// file.
class TBatchInputs {
public:
    TBatchInputs() = default;
    explicit TBatchInputs(const std::vector<TBatchFile>& files);

    bool Empty() const { return FPaths.empty(); }
    bool Holds(const std::string& path) const;

private:
    TBatchPathKeys FKeys;
    std::set<std::string> FPaths;                             // TBatchPathKeys of the inputs
    std::set<std::pair<std::uint64_t, std::uint64_t>> FFiles;  // volume and number of those that exist
};

// Whether something may stand at an output path, as far as a batch knows
// without asking the system: false only for a path in a folder that held
// nothing when the batch first looked (or was missing) and that the batch has
// not written since. Empty: every output is looked up.
using TOutputMayExist = std::function<bool(const std::string& outputPath)>;

// Decides what happens to one file, reading the input once from the stream
// opened on it (at its start): the texture's header, or a picture's headers
// and name; and looks at an existing output. A texture is unpacked to a
// picture of pictureFormat. The stream is left where the
// reading stopped: after the header of a texture, at the start of a picture.
// Raises what reading raises (a header cut short, a file that is no BMP). A
// file the walk could not look at has no stream: CheckListed comes first.
//
// A ByContent batch over a folder that holds both a texture and its picture
// would unpack the texture over the edited picture and pack that back: the
// edit would be lost. So when an output is itself among batchInputs, neither
// is converted (Clash). An output that outputMayExist rules out is not looked
// up (OutputKnownMissing).
TBatchPlan PlanBatchFile(const TBatchFile& file, TStream& input, TBatchOperation operation,
                         const TOverwritePolicy& policy, const TBatchInputs& batchInputs = {},
                         TPictureFormat pictureFormat = TPictureFormat::Bmp,
                         const TOutputMayExist& outputMayExist = {});
// The same, opening the file after CheckListed: raises EFOpenError when it
// cannot be opened.
TBatchPlan PlanBatchFile(const TBatchFile& file, TBatchOperation operation, const TOverwritePolicy& policy,
                         const TBatchInputs& batchInputs = {},
                         TPictureFormat pictureFormat = TPictureFormat::Bmp);

// Raises the error of a file that the walk could not list or look at, if any.
void CheckListed(const TBatchFile& file);

