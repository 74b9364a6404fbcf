#include "texture/BatchEngine.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/Classes.h"
#include "platform/FileSystem.h"
#include "platform/HeldFolders.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"
#include "texture/Fbmp.h"
#include "texture/MemoryBudget.h"

bool TBatchObserver::FileStarting(const TBatchFile&, std::size_t, std::size_t) { return true; }

TReplaceAnswer TBatchObserver::ReplaceExisting(const TBatchFile&, const TBatchPlan& plan)
{
    throw Exception("Not replacing " + plan.OutputPath + ": it is not " + KindWritten(plan));
}

void TBatchObserver::Writing(const TBatchFile&, const TBatchPlan&) {}

void TBatchObserver::FileDone(const TBatchFile&, const TFileReport&) {}

bool TBatchObserver::FileFailed(const TBatchFile&) { throw; }

namespace {

// The observer ended the batch.
struct TBatchCancelled {};

// How the commit treats a file in the output's place. Keeping existing
// outputs (-n) never replaces one, forced or not. Otherwise an output the
// plan did not find is only created where no file has appeared since,
// unless the policy forces it.
TCommitMode CommitModeOf(const TBatchPlan& plan, const TOverwritePolicy& policy)
{
    if (policy.Existing == TExistingOutput::Keep) return TCommitMode::KeepExisting;
    if (!plan.Replaces && !policy.Force) return TCommitMode::KeepExisting;
    return policy.Existing == TExistingOutput::Backup ? TCommitMode::Backup : TCommitMode::Replace;
}

// Whether the folder is missing or empty, so that nothing can stand in it but
// what the batch writes there or what appears meanwhile. A folder that cannot
// be looked into counts as holding something.
bool HoldsNothing(const std::string& folder)
{
    std::error_code error;
    const std::filesystem::directory_iterator entries(FolderOnDisk(folder), error);
    if (error) return error == std::errc::no_such_file_or_directory;
    return entries == std::filesystem::directory_iterator();
}

// How the batch remembers a path it wrote: a 64-bit FNV-1a hash of it with
// ASCII letters in lower case, so that on a file system that ignores case an
// output is never taken for missing because an earlier one differs in case.
// Two paths that share a hash only cost a look-up.
std::uint64_t FoldedPathHash(std::string_view path)
{
    std::uint64_t hash = 14695981039346656037u;
    for (const char c : path) {
        hash ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        hash *= 1099511628211u;
    }
    return hash;
}

// The output folders a batch has made or found, so that each is asked for
// once: files of one folder follow each other, and asking the system again
// for each would cost a look-up of every folder on the way. Workers ask
// whether a folder is there; only the batch's thread makes them. Each is held
// from then on (THeldFolders), and its files are written into it as held:
// a folder that another program replaces during the batch, by a link to
// elsewhere or another folder, fails its files instead of taking them.
//
// It also knows which outputs cannot be there yet: a folder that was missing
// or empty when the batch first looked at it holds only what the batch has
// written since, so the rest of its outputs need no look-up each (the
// commit, which refuses to replace them, leaves alone anything that appears
// meanwhile). A batch into a new folder is spared two look-ups per file, the
// first of which waits for the folder's lock while another file is linked in.
class TOutputFolders {
public:
    // The folder, when it is there to write into: made or found by the batch
    // already, or on disk now (kept as found).
    std::shared_ptr<const TFolder> Ready(const std::string& folder) { return FHeld.Find(folder); }

    // The folder, made where it is missing, once per folder and batch.
    std::shared_ptr<const TFolder> Create(const std::string& folder)
    {
        if (std::shared_ptr<const TFolder> found = FHeld.Find(folder)) return found;
        NoteMissingFolders(folder);
        return FHeld.Make(folder);
    }

    // The path as the batch compares it (TBatchPathKeys): each folder is
    // resolved once, so that a path spelled before and after its file or
    // folder exists has one key.
    std::string KeyOf(const std::string& path) const { return FKeys.KeyOf(path); }

    // Whether something may stand at an output path (TOutputMayExist).
    // Folders and outputs are known by their real paths, so that an output
    // named through a link to a folder is one the batch wrote there.
    bool MayExist(const std::string& outputPath)
    {
        const std::string key = FKeys.KeyOf(outputPath);
        const std::string folderKey = ExtractFilePath(key);
        const std::lock_guard lock(FMutex);
        auto found = FHeldNothing.find(folderKey);
        if (found == FHeldNothing.end()) {
            found = FHeldNothing.emplace(folderKey, HoldsNothing(ExtractFilePath(outputPath))).first;
        }
        return !found->second || FWritten.contains(FoldedPathHash(key));
    }

    // The batch is about to write the path; on the batch's thread, before
    // the files started after it are planned.
    void NoteWrite(const std::string& path)
    {
        const std::uint64_t hash = FoldedPathHash(FKeys.KeyOf(path));
        const std::lock_guard lock(FMutex);
        FWritten.insert(hash);
    }

private:
    // The folder and those above it that are missing, and that creating it
    // makes, will hold only what the batch puts there: its outputs and the
    // folders it makes.
    void NoteMissingFolders(std::string folder)
    {
        std::error_code error;
        while (!std::filesystem::exists(FolderOnDisk(folder), error) && !error) {
            {
                std::string key = FKeys.FolderKeyOf(folder);
                const std::lock_guard lock(FMutex);
                FHeldNothing.insert_or_assign(std::move(key), true);
            }
            std::string parent = ExtractFilePath(FolderOnDisk(folder));
            if (parent.size() >= folder.size()) break;
            folder = std::move(parent);
        }
    }

    THeldFolders FHeld;
    mutable std::mutex FMutex;
    TBatchPathKeys FKeys;
    std::map<std::string, bool> FHeldNothing;  // by folder's key: missing or empty when first looked at
    std::unordered_set<std::uint64_t> FWritten;  // FoldedPathHash of the key of every path the batch has written
};

// What a batch has written lately, on the batch's thread: the paths it has
// committed (or tried to), each with the number of the write, so that a file
// read ahead of an earlier file's commit can tell whether that commit touched
// its input or its output. Only the writes since the oldest file in flight
// was started are kept: a handful, whatever the size of the batch.
class TBatchWrites {
public:
    explicit TBatchWrites(TOutputFolders& folders) : FFolders(folders) {}

    // The number that the next write will be given.
    std::size_t Count() const { return FCount; }

    // The plan's output, and its backup name under the Backup policy, are
    // about to be written.
    void Note(const TBatchPlan& plan, const TOverwritePolicy& policy)
    {
        Add(plan.OutputPath);
        if (policy.Existing == TExistingOutput::Backup) Add(BackupFileName(plan.OutputPath));
        ++FCount;
    }

    // Whether a write numbered from `since` on touched the path.
    bool Touched(const std::string& path, std::size_t since) const
    {
        if (path.empty() || FCount == since) return false;
        // Paths are compared by their bare names first and by their keys
        // (TOutputFolders::KeyOf: the real folder, asked for once per
        // folder) only for a write of the same name.
        const std::string name = ExtractFileName(path);
        std::string key;  // spelled out at the first write of the same name
        for (auto write = FRecent.rbegin(); write != FRecent.rend() && write->Number >= since; ++write) {
            if (write->Name != name) continue;
            if (key.empty()) key = FFolders.KeyOf(path);
            if (FFolders.KeyOf(write->Path) == key) return true;
        }
        return false;
    }

    // No file in flight was started before write number `oldest`: the
    // writes before it are forgotten.
    void ForgetBefore(std::size_t oldest)
    {
        while (!FRecent.empty() && FRecent.front().Number < oldest) FRecent.pop_front();
    }

private:
    struct TWrite {
        std::string Path;
        std::string Name;  // its bare name
        std::size_t Number;
    };

    void Add(const std::string& path)
    {
        FRecent.push_back({path, ExtractFileName(path), FCount});
        FFolders.NoteWrite(path);
    }

    TOutputFolders& FFolders;
    std::deque<TWrite> FRecent;  // in the order written
    std::size_t FCount = 0;
};

// One file through the batch, in two parts. Prepare reads, plans and converts
// it into memory and calls no observer, so that it may run on a worker
// thread; Finish asks, writes, commits and returns the report on the batch's
// thread, in the order of the files.
class TFileRun {
public:
    // With writeAhead, Prepare also writes the converted file to its
    // temporary file when its folder is known to be there, so that the batch's
    // thread is left only the commit.
    TFileRun(const TBatchFile& file, const TBatchSettings& settings, const TBatchInputs& inputs,
             TOutputFolders& folders, TMemoryBudget& budget, bool writeAhead)
        : FFile(file), FSettings(settings), FInputs(inputs), FFolders(folders), FBudget(budget),
          FWriteAhead(writeAhead)
    {
    }

    const TBatchFile& File() const { return FFile; }
    const TBatchPlan& Plan() const { return FReport.Plan; }

    // Everything up to the point where the observer has a say: an output of
    // another kind waits for ReplaceExisting with the input open. On the
    // calling thread, with the file's share of the memory budget taken
    // whatever is held.
    void Prepare()
    {
        if (!ReadAndPlan()) return;
        HoldMemory();
        ConvertPlanned();
    }

    // Prepare's first part, which reads little and allocates nothing large:
    // opens the input and plans. True when the file is to be converted now,
    // which ConvertPlanned does once the file holds its share of memory.
    bool ReadAndPlan()
    {
        CheckListed(FFile);
        FInput.emplace(FFile.Path, fmOpenRead);
        FReport.Plan = PlanBatchFile(FFile, *FInput, FSettings.Operation, FSettings.Policy, FInputs,
                                     FSettings.PictureFormat,
                                     [this](const std::string& path) { return FFolders.MayExist(path); });
        switch (FReport.Plan.Step) {
        case TBatchStep::NotTexture: Decide(TFileOutcome::NotTexture); break;
        case TBatchStep::NotMatched: Decide(TFileOutcome::NotMatched); break;
        case TBatchStep::Keep: Decide(TFileOutcome::Kept); break;
        case TBatchStep::Clash: Decide(TFileOutcome::Clash); break;
        case TBatchStep::Refuse: return false;
        case TBatchStep::Convert: return true;
        }
        CloseInputs();
        return false;
    }

    // The memory the conversion will hold at its peak (none for a dry run).
    std::int64_t MemoryShare() const { return FSettings.DryRun ? 0 : ConversionMemory(FReport.Plan); }
    // Takes the share if the budget has room for it beside what is held.
    bool TryHoldMemory()
    {
        if (!FBudget.TryTake(MemoryShare())) return false;
        FShare = TBudgetShare(FBudget, MemoryShare());
        return true;
    }
    // Takes the share whatever is held.
    void HoldMemory()
    {
        FBudget.Take(MemoryShare());
        FShare = TBudgetShare(FBudget, MemoryShare());
    }

    // Prepare's second part: converts the file into memory and, where its
    // folder is there, writes it to its temporary file.
    void ConvertPlanned()
    {
        Convert();
        CloseInputs();
        // A folder already there takes the temporary file at once; one the
        // batch is to make waits for its first file's turn, so that a batch
        // that ends early makes no folder that one at a time would not.
        if (FDecided || !FWriteAhead) return;
        std::shared_ptr<const TFolder> folder = FFolders.Ready(FFile.OutputFolder);
        if (folder) WriteTemporary(std::move(folder));
    }

    TFileReport Finish(TBatchObserver& observer, TBatchWrites& writes, TOutputFolders& folders)
    {
        TBatchPlan& plan = FReport.Plan;
        if (plan.Step == TBatchStep::Refuse) {
            switch (observer.ReplaceExisting(FFile, plan)) {
            case TReplaceAnswer::Skip:
                Decide(TFileOutcome::Kept);
                FInput.reset();
                return FReport;
            case TReplaceAnswer::CancelBatch: throw TBatchCancelled();
            case TReplaceAnswer::Replace: break;
            }
            plan.Step = TBatchStep::Convert;
            plan.Replaces = true;
            HoldMemory();
            Convert();
            FInput.reset();
        }
        if (FDecided) return FReport;
        observer.Writing(FFile, plan);
        writes.Note(plan, FSettings.Policy);
        if (!FTemporary) WriteTemporary(folders.Create(FFile.OutputFolder));
        FReport.Outcome =
            FTemporary->Commit(CommitModeOf(plan, FSettings.Policy)) ? TFileOutcome::Written : TFileOutcome::Kept;
        return FReport;
    }

private:
    // The converted file into the temporary file that the commit puts in the
    // output's place, in the output's folder as held, written from where its
    // bytes lie (the texture's words, the picture's rows), with no copy
    // between; then let go.
    void WriteTemporary(std::shared_ptr<const TFolder> folder)
    {
        const TBatchPlan& plan = FReport.Plan;
        const bool knownMissing =
            plan.OutputKnownMissing && CommitModeOf(plan, FSettings.Policy) == TCommitMode::KeepExisting;
        FTemporary.emplace(plan.OutputPath, knownMissing ? fmCreateNew : fmCreate, std::move(folder));
        if (FTexture) {
            WriteTexture(*FTexture, *FTemporary);
        } else {
            FPicture->SaveToStream(*FTemporary, plan.PictureFormat);
        }
        FTexture.reset();
        FPicture.reset();
        FShare.Release();
    }

    // Closed before the file is reported: a user who reads that it is no
    // texture may move or delete it at once. So is a texture in the output's
    // place, which the commit replaces (Windows replaces no file held open).
    void CloseInputs()
    {
        FInput.reset();
        FReport.Plan.ExistingTexture.reset();
    }

    // The file's outcome is known without writing anything.
    void Decide(TFileOutcome outcome)
    {
        FReport.Outcome = outcome;
        FDecided = true;
    }

    // The input is read to its end here and closed after: the output's bytes
    // are in memory from then on.
    void Convert()
    {
        FReport.Plan.Operation == TBatchOperation::Unpack ? Unpack(*FInput) : Pack(*FInput);
    }

    void Unpack(TStream& texture)
    {
        const TBlokHeader& header = *FReport.Plan.Header;
        const TPictureFormat format = FReport.Plan.PictureFormat;
        if (FSettings.DryRun) {
            CheckTextureUnpackable(texture, header, FFile.Path, format);
            return Decide(TFileOutcome::WouldWrite);
        }
        FPicture = std::make_unique<TFBitmap>();
        std::int64_t bit15Words = 0;
        UnpackTexture(texture, header, FFile.Path, format, *FPicture, bit15Words);
        // A PNG picture keeps bit 15 in its alpha; only a BMP loses it.
        if (format == TPictureFormat::Bmp) FReport.Warnings.Bit15Pixels = bit15Words;
        FReport.Warnings.NameNotKept = !PictureNameKeeps(ExtractFileName(FFile.Path));
    }

    void Pack(TStream& input)
    {
        const TBatchPlan& plan = FReport.Plan;
        if (plan.OutputPath.empty()) return PackUnnamed(input);
        if (FSettings.DryRun) return Decide(TFileOutcome::WouldWrite);
        // The picture is let go once packed: a file holds its picture or its
        // texture, and only for the packing itself both.
        std::optional<TPackedTexture> packed;
        {
            TFBitmap picture;
            picture.LoadFromStream(input);
            packed = PackPicture(picture, plan.Name->Param1, plan.Name->Param2);
        }
        const TPackedTexture& texture = *packed;
        FReport.Warnings.StillOpen = FFile.StillOpen;
        FReport.Warnings.InexactPixels = texture.InexactPixels;
        FReport.Warnings.MissingRows = texture.MissingRows;
        FReport.Warnings.OtherAlphaPixels = texture.OtherAlphaPixels;
        // Only a texture the plan found is compared: one in the output's
        // place that was not there then is left alone by the commit anyway.
        // It is read as the plan opened it.
        if (plan.Replaces && plan.ExistingTexture) {
            CompareWithExistingTexture(*plan.ExistingTexture, plan.OutputPath, texture.Header, texture.Payload.data(),
                                       FReport.Warnings);
        } else if (plan.Replaces) {
            CompareWithExistingTexture(plan.OutputPath, texture.Header, texture.Payload.data(), FReport.Warnings);
        }
        FTexture = std::move(packed);
    }

    // A picture whose name does not follow the convention, or whose numbers
    // are invalid: loaded first, as packing does, so that a picture that
    // cannot be read says so before anything about its name; then the name
    // is read again to raise its number's error or to skip the file.
    void PackUnnamed(TStream& input)
    {
        if (!FSettings.DryRun) {
            TFBitmap picture;
            picture.LoadFromStream(input);
        }
        if (!ParsePictureName(ExtractFileName(FFile.Path))) return Decide(TFileOutcome::NameSkipped);
        // The plan leaves the output empty only for the two cases above.
        throw EConvertError("the picture's name changed during the batch");
    }

    const TBatchFile FFile;
    const TBatchSettings& FSettings;
    const TBatchInputs& FInputs;
    TOutputFolders& FFolders;
    TMemoryBudget& FBudget;
    const bool FWriteAhead;
    std::optional<TFileStream> FInput;
    // The converted file, until it is in the temporary file: a packed texture
    // or a picture to save.
    std::optional<TPackedTexture> FTexture;
    std::unique_ptr<TFBitmap> FPicture;
    TBudgetShare FShare;  // of the memory budget, from before the conversion until the bytes are written
    std::optional<TFileStream> FTemporary;   // dropped, with its file, unless committed
    TFileReport FReport;
    bool FDecided = false;
};

// A file read ahead: prepared by a worker, finished by the batch's thread.
struct TJob {
    TJob(const TBatchFile& file, const TBatchSettings& settings, const TBatchInputs& inputs,
         TOutputFolders& folders, TMemoryBudget& budget, bool onWorker, std::size_t index, std::size_t writesBefore)
        : Run(file, settings, inputs, folders, budget, onWorker), Index(index), WritesBefore(writesBefore)
    {
    }

    TFileRun Run;
    std::size_t Index;         // the file's place in the batch
    std::size_t WritesBefore;  // TBatchWrites::Count when the job was started
    std::exception_ptr Error;  // what Prepare raised
    // Under the pool's lock: planned, and waiting for room in the memory
    // budget before it converts; then prepared.
    bool Parked = false;
    bool Prepared = false;
};

// Runs a part of the job's preparation, keeping what it raises for the
// batch's thread to rethrow in its turn: the job is prepared then.
template <typename Part>
bool Attempt(TJob& job, Part part)
{
    try {
        return part();
    } catch (...) {
        job.Error = std::current_exception();
        return false;
    }
}

// Prepares the job on the calling thread, whatever memory is held.
void PrepareJob(TJob& job)
{
    Attempt(job, [&] {
        job.Run.Prepare();
        return true;
    });
}

// Converts a planned job that holds its share of memory.
void ConvertJob(TJob& job)
{
    Attempt(job, [&] {
        job.Run.ConvertPlanned();
        return true;
    });
}

// Threads that prepare jobs in the order they are handed in, helped by the
// batch's thread: while the job it waits for is not ready, it prepares the
// next job nobody has taken (the awaited one itself, when no thread has taken
// it yet). So Jobs files are converted at once on Jobs - 1 threads and the
// batch's, and a thread sleeps only when there is nothing to take: each hand
// over of a sleeping thread costs a system call, which on small files is as
// much as the conversion. Destroying the pool lets each thread finish the job
// in its hands and drops those waiting.
//
// A planned job converts only once the memory budget has room for it: until
// then it is parked, and the threads go on with other jobs or sleep. Each
// share given back wakes them to take the oldest parked job that fits. The
// batch's thread never waits for room: the job it waits for converts on it
// whatever is held, so that a batch whose memory is held by later files,
// waiting for their turn to be written, never waits on itself.
class TWorkerPool {
public:
    TWorkerPool(unsigned threads, TMemoryBudget& budget) : FBudget(budget)
    {
        // Taking the lock before the notice orders it after a sleeping
        // thread's look at the budget: no wake-up falls between the two.
        FBudget.OnGiven([this] {
            { const std::lock_guard lock(FMutex); }
            FWorkArrived.notify_all();
        });
        // The workers start, and stay, with the signals that end the program
        // kept away: a signal stops the batch's thread, so that nothing is
        // written or reported after the handler has removed the temporary
        // files.
        const TCleanupSignalsKeptAway keptAway;
        for (unsigned i = 0; i < threads; ++i) FThreads.emplace_back([this] { Work(); });
    }

    ~TWorkerPool()
    {
        {
            const std::lock_guard lock(FMutex);
            FStopping = true;
            FQueue.clear();
            FParked.clear();
        }
        FWorkArrived.notify_all();
        FThreads.clear();
        FBudget.OnGiven({});
    }

    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    void Add(TJob& job)
    {
        {
            const std::lock_guard lock(FMutex);
            FQueue.push_back(&job);
        }
        FWorkArrived.notify_one();
    }

    // On the batch's thread: returns once the job is prepared, preparing
    // waiting jobs meanwhile; a parked job it waits for converts here.
    void WaitFor(TJob& job)
    {
        std::unique_lock lock(FMutex);
        while (!job.Prepared) {
            if (job.Parked) {
                std::erase(FParked, &job);
                job.Parked = false;
                lock.unlock();
                job.Run.HoldMemory();
                ConvertJob(job);
                lock.lock();
                job.Prepared = true;
            } else if (!FQueue.empty()) {
                PrepareNext(lock);
            } else if (ParkedJobFits()) {
                ConvertParked(lock);
            } else {
                FJobPrepared.wait(lock);
            }
        }
    }

private:
    void Work()
    {
        std::unique_lock lock(FMutex);
        for (;;) {
            // Whether the parked job fits is asked once: the budget has a
            // lock of its own, and its answer may change before a second
            // look, which would then find the queue empty.
            bool parkedJobFits = false;
            FWorkArrived.wait(lock, [&] {
                parkedJobFits = ParkedJobFits();
                return FStopping || !FQueue.empty() || parkedJobFits;
            });
            if (FStopping) return;
            if (parkedJobFits) {
                ConvertParked(lock);
            } else {
                PrepareNext(lock);
            }
            // Wakes the batch's thread only if it sleeps (no system call
            // otherwise).
            FJobPrepared.notify_all();
        }
    }

    // The oldest parked job would fit the budget now.
    bool ParkedJobFits() const { return !FParked.empty() && FBudget.Fits(FParked.front()->Run.MemoryShare()); }

    // Takes the first waiting job and prepares it outside the lock; parks it
    // when the budget has no room for its conversion.
    void PrepareNext(std::unique_lock<std::mutex>& lock)
    {
        TJob& job = *FQueue.front();
        FQueue.pop_front();
        lock.unlock();
        const bool toConvert = Attempt(job, [&] { return job.Run.ReadAndPlan(); });
        if (toConvert && !job.Run.TryHoldMemory()) {
            lock.lock();
            Park(job);
            return;
        }
        if (toConvert) ConvertJob(job);
        lock.lock();
        job.Prepared = true;
    }

    // Converts the oldest parked job outside the lock, if it still fits.
    void ConvertParked(std::unique_lock<std::mutex>& lock)
    {
        TJob& job = *FParked.front();
        if (!job.Run.TryHoldMemory()) return;
        FParked.erase(FParked.begin());
        job.Parked = false;
        lock.unlock();
        ConvertJob(job);
        lock.lock();
        job.Prepared = true;
    }

    // Under the lock: the job waits for room, the oldest first.
    void Park(TJob& job)
    {
        job.Parked = true;
        const auto later = std::find_if(FParked.begin(), FParked.end(),
                                        [&](const TJob* parked) { return parked->Index > job.Index; });
        FParked.insert(later, &job);
    }

    TMemoryBudget& FBudget;
    std::mutex FMutex;
    std::condition_variable FWorkArrived;
    std::condition_variable FJobPrepared;
    std::deque<TJob*> FQueue;
    std::vector<TJob*> FParked;  // oldest first
    bool FStopping = false;
    std::vector<std::jthread> FThreads;  // last: joined before the rest goes
};

class TBatchFileVector final : public TBatchFileList {
public:
    explicit TBatchFileVector(const std::vector<TBatchFile>& files) : FFiles(files) {}
    std::size_t Count() const override { return FFiles.size(); }
    TBatchFile At(std::size_t index) const override { return FFiles[index]; }

private:
    const std::vector<TBatchFile>& FFiles;
};

TBatchInputs InputsOf(const TBatchFileList& files)
{
    std::vector<TBatchFile> all;
    for (std::size_t i = 0; i < files.Count(); ++i) all.push_back(files.At(i));
    return TBatchInputs(all);
}

// A batch: files started up to FilesInFlight ahead, prepared on the pool
// (or, for one job, right away on this thread), finished in order.
class TBatchRun {
public:
    TBatchRun(const TBatchFileList& files, const TBatchSettings& settings, TBatchObserver& observer)
        : FFiles(files), FSettings(settings), FObserver(observer),
          // Only a batch by content looks for outputs among its inputs.
          FInputs(settings.Operation == TBatchOperation::ByContent ? InputsOf(files) : TBatchInputs()),
          // One file goes through on this thread: a pool would only cost
          // its threads' start and end.
          FJobs(files.Count() <= 1 ? 1 : std::clamp(settings.Jobs, 1u, MaxBatchJobs)),
          FInFlight(FilesInFlight(FJobs))
    {
        if (FJobs > 1) FPool.emplace(FJobs - 1, FBudget);
    }

    TBatchEnd Run()
    {
        for (;;) {
            // Files are started in runs: a hand-over to a sleeping worker
            // costs a system call, which one run of files pays once.
            if (FAhead.size() <= FInFlight / 2) StartAhead();
            if (FAhead.empty()) return FStartRefused ? TBatchEnd::Cancelled : TBatchEnd::Completed;
            std::unique_ptr<TJob> job = std::move(FAhead.front());
            FAhead.pop_front();
            if (FPool) FPool->WaitFor(*job);
            TFileReport report;
            try {
                report = Finish(*job);
            } catch (const TBatchCancelled&) {
                return TBatchEnd::Cancelled;
            } catch (...) {
                if (!FObserver.FileFailed(job->Run.File())) return TBatchEnd::Stopped;
                continue;
            }
            if (report.Outcome == TFileOutcome::Written && FSettings.Sync) FWritten.Note(report.Plan.OutputPath);
            FObserver.FileDone(job->Run.File(), report);
        }
    }

    // The file systems written to, synced (TBatchSettings::Sync).
    void SyncWritten() { FWritten.Sync(); }

private:
    // Starts files until as many as may be in flight are under way, or
    // FileStarting refuses one.
    void StartAhead()
    {
        while (!FStartRefused && FNext < FFiles.Count() && FAhead.size() < FInFlight) {
            const TBatchFile file = FFiles.At(FNext);
            if (!FObserver.FileStarting(file, FNext, FFiles.Count())) {
                FStartRefused = true;
                return;
            }
            ++FNext;
            FAhead.push_back(
                std::make_unique<TJob>(file, FSettings, FInputs, FFolders, FBudget, FPool.has_value(), FNext - 1,
                                       FWrites.Count()));
            TJob& job = *FAhead.back();
            if (FPool) {
                FPool->Add(job);
            } else {
                PrepareJob(job);
                job.Prepared = true;
            }
        }
    }

    // A file read before an earlier file of the batch wrote its input or its
    // output is handled afresh, so that it ends as it would one at a time.
    // So is a file that failed while earlier files were written: its plan
    // may have stopped before naming its output, and the failure may be the
    // write's (Windows opens no file while it is being replaced).
    TFileReport Finish(TJob& job)
    {
        // The files still in flight were started after this one: no write
        // before its start concerns them.
        FWrites.ForgetBefore(job.WritesBefore);
        const TFileRun& run = job.Run;
        if (FWrites.Touched(run.File().Path, job.WritesBefore) ||
            FWrites.Touched(run.Plan().OutputPath, job.WritesBefore) ||
            (job.Error && FWrites.Count() != job.WritesBefore)) {
            TFileRun again(run.File(), FSettings, FInputs, FFolders, FBudget, false);
            again.Prepare();
            return again.Finish(FObserver, FWrites, FFolders);
        }
        if (job.Error) std::rethrow_exception(job.Error);
        return job.Run.Finish(FObserver, FWrites, FFolders);
    }

    const TBatchFileList& FFiles;
    const TBatchSettings& FSettings;
    TBatchObserver& FObserver;
    const TBatchInputs FInputs;
    const unsigned FJobs;
    const std::size_t FInFlight;
    TOutputFolders FFolders;
    TBatchWrites FWrites{FFolders};
    TWrittenFileSystems FWritten;
    // Before the jobs, whose shares go back to it, and the pool, which hears of them.
    TMemoryBudget FBudget{FSettings.MemoryBudget > 0 ? FSettings.MemoryBudget : DefaultMemoryBudget()};
    std::deque<std::unique_ptr<TJob>> FAhead;
    std::size_t FNext = 0;
    bool FStartRefused = false;
    std::optional<TWorkerPool> FPool;  // last: its threads stop before the jobs they hold go
};

}  // namespace

TBatchEnd RunBatch(const std::vector<TBatchFile>& files, const TBatchSettings& settings, TBatchObserver& observer)
{
    return RunBatch(TBatchFileVector(files), settings, observer);
}

TBatchEnd RunBatch(const TBatchFileList& files, const TBatchSettings& settings, TBatchObserver& observer)
{
    TBatchRun batch(files, settings, observer);
    TBatchEnd end = TBatchEnd::Completed;
    try {
        end = batch.Run();
    } catch (...) {
        // What was written before the error is synced too; the batch's own
        // error is the one that leaves.
        try {
            batch.SyncWritten();
        } catch (const Exception&) {
        }
        throw;
    }
    batch.SyncWritten();
    return end;
}
