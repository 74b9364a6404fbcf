// The batch engine: the one way every file of every batch takes, whichever
// front runs it (blokconv, the desktop program's menus and drops, the
// converter's single-file calls). For each file it opens the input once,
// plans what the file becomes (texture/Batch), asks when the plan needs an
// answer, converts from what the plan read into memory, writes and commits
// the output under the overwrite policy, and only then reports the file as
// written. Files may be read and converted on several threads at once; what
// the fronts see, through a TBatchObserver, comes in the order of the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "texture/Batch.h"
#include "texture/Warnings.h"

// How a batch treats its files.
struct TBatchSettings {
    TBatchOperation Operation = TBatchOperation::ByContent;
    TOverwritePolicy Policy;
    // What Unpack writes; Pack reads either format, by content.
    TPictureFormat PictureFormat = TPictureFormat::Bmp;
    // Plans every file and reads each input as far as a real run reads it
    // before writing (a texture's header and that its payload is all there,
    // a picture's headers and name), so that it fails where a real run would;
    // writes nothing.
    bool DryRun = false;
    // How many files are read and converted at once, each on a thread of its
    // own, the calling thread being one of them (at most MaxBatchJobs). 1
    // handles one file after the other on the calling thread. With more,
    // files ahead of the one being committed (FilesInFlight in all) are read,
    // planned and converted in memory, while the calling thread, when it is
    // not converting one of them, asks, writes, commits and reports them in
    // the files' order: the outputs, outcomes and observer calls are those of
    // one at a time (a file whose input or output an earlier file of the
    // batch wrote meanwhile is handled afresh once that one is done), and at
    // most FilesInFlight files are under way.
    unsigned Jobs = 1;
    // The memory, in bytes, that the files in flight may hold together while
    // they convert (texture/MemoryBudget.h): a file whose picture and texture
    // do not fit beside those of the files before it waits until they are
    // written, and one file always goes, however large. 0: a quarter of the
    // machine's memory.
    std::int64_t MemoryBudget = 0;
    // Once the batch is done, whatever ended it, the file systems it wrote
    // to are synced, so that what it reported written is on disk
    // (TWrittenFileSystems in platform/FileSystem.h); RunBatch raises the
    // sync's error. Off for those who script many small batches and sync
    // themselves.
    bool Sync = true;
};

inline constexpr unsigned MaxBatchJobs = 64;

// How many files a batch of that many jobs has under way at once: four times
// the jobs, so that a thread that has converted a file finds the next one
// waiting instead of sleeping until one is handed to it (a hand-over to a
// sleeping thread costs about as much as converting a small file). A file
// holds its converted bytes only until they are in its temporary file,
// which is written at once unless its output folder is still to be made.
constexpr std::size_t FilesInFlight(unsigned jobs) { return jobs <= 1 ? 1 : 4 * std::size_t{jobs}; }

// What became of one file.
enum class TFileOutcome {
    Written,      // the output is committed in its place
    WouldWrite,   // dry run: a real run would write the output
    NotTexture,   // Unpack: the file lacks the texture magic
    NotMatched,   // ByContent: neither a texture nor a picture named by the convention
    NameSkipped,  // Pack: the picture's name does not follow the convention
    Kept,         // the output exists and is left as it is (the policy, the user, or a file that appeared meanwhile)
    Clash,        // ByContent: the output is itself an input of the batch
};

struct TFileReport {
    TFileOutcome Outcome = TFileOutcome::Written;
    TBatchPlan Plan;               // the operation decided, the output and whether it replaced a file
    TConversionWarnings Warnings;  // of a conversion that ran
};

// The answer to an existing output of another kind than the batch writes.
enum class TReplaceAnswer {
    Replace,      // replace it
    Skip,         // leave it; the file's outcome is Kept
    CancelBatch,  // end the batch before this file is converted
};

// What a front hears of a batch. Every call comes from the thread that runs
// the batch, in the order of the files. With Jobs above 1, FileStarting for
// a file may come while up to FilesInFlight(Jobs) - 1 earlier files are not
// yet done; every other call for a file comes after the earlier files are
// done.
class TBatchObserver {
public:
    virtual ~TBatchObserver() = default;

    // Before file index (from 0) of count is opened. False ends the batch
    // before it (the earlier files are still finished and reported).
    virtual bool FileStarting(const TBatchFile& file, std::size_t index, std::size_t count);
    // The output exists, is not of the kind the batch writes, and the policy
    // does not force it. By default the file fails with "Not replacing
    // <output>: it is not <kind>".
    virtual TReplaceAnswer ReplaceExisting(const TBatchFile& file, const TBatchPlan& plan);
    // The file is converted and its output is about to be committed. With
    // one job nothing of it is on disk yet; with more, its bytes may already
    // be in a temporary file, which has no name (or a hidden one) and does
    // not take the output's place before the commit.
    virtual void Writing(const TBatchFile& file, const TBatchPlan& plan);
    // The file's outcome: for Written, after the output is committed.
    virtual void FileDone(const TBatchFile& file, const TFileReport& report);
    // The file failed; called inside the handler of its error, so that an
    // observer may look at it (ErrorLineOf) or let it leave the batch with
    // `throw;`. True goes on with the next file, false ends the batch. By
    // default the error leaves the batch.
    virtual bool FileFailed(const TBatchFile& file);
};

// The files of a batch as a list that may change while the batch runs: it is
// read anew before each file (a window's dialog may be run again by a
// command nested in its batch).
class TBatchFileList {
public:
    virtual ~TBatchFileList() = default;
    virtual std::size_t Count() const = 0;
    virtual TBatchFile At(std::size_t index) const = 0;
};

enum class TBatchEnd {
    Completed,  // every file was handled
    Stopped,    // FileFailed ended the batch
    Cancelled,  // FileStarting or an answer ended it
};

// Runs the batch over files (from CollectBatchFiles) in order, and syncs the
// file systems it wrote to (TBatchSettings::Sync) before it returns or lets
// an error leave: EFileStreamError "Cannot write the file system of FOLDER to
// disk" with the system's reason when the sync fails. Each input is
// opened and read once: the plan reads from that stream and the conversion
// goes on from where the plan stopped. The policy holds at the moment of the commit:
// an output the plan did not find is created only if no file has appeared in
// its place meanwhile (the file is then Kept), and a backup is taken only as
// part of the commit of a complete new file. An error raised while a file is
// handled, by the observer's ReplaceExisting and Writing included, goes to
// FileFailed; one raised by FileStarting, FileDone or FileFailed leaves the
// batch. Each output folder is held from when the batch first finds or
// makes it (platform/HeldFolders.h) and its files are written into it as
// held: once another program has replaced it (a link to elsewhere or another
// folder in its place), each of its files fails with EFCreateError
// SFolderReplaced (or EFileStreamError "Cannot open folder" or "Cannot
// create folder" with it) and nothing is written where its path leads now.
TBatchEnd RunBatch(const std::vector<TBatchFile>& files, const TBatchSettings& settings, TBatchObserver& observer);
// The same over a list read anew before each file is started; a batch by
// content looks for clashes among the files the list holds when the batch
// starts.
TBatchEnd RunBatch(const TBatchFileList& files, const TBatchSettings& settings, TBatchObserver& observer);
