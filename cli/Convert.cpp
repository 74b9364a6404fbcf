#include "cli/Convert.h"

#include <set>
#include <string>

#include "cli/Console.h"
#include "cli/Convention.h"
#include "cli/ErrorLines.h"
#include "platform/Classes.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "texture/BatchEngine.h"
#include "texture/Blok.h"

namespace {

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
    TBatchRun(const TConvertOptions& options, const TConsole& console) : FOptions(options), FConsole(console)
    {
        FSettings.Operation = options.Operation;
        FSettings.DryRun = options.DryRun;
        FSettings.PictureFormat = options.PictureFormat;
        FSettings.Jobs = options.Jobs;
        FSettings.MemoryBudget = options.MemoryBudget;
        FSettings.Sync = !options.NoSync;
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

    const TConvertOptions& FOptions;
    const TConsole& FConsole;
    TBatchSettings FSettings;
    TTally FTally;
};

std::string SummaryLine(const TTally& tally, bool dryRun)
{
    return std::string(dryRun ? "blokconv (dry run): " : "blokconv: ") + std::to_string(tally.Converted) +
           " converted, " + std::to_string(tally.Skipped) + " skipped, " +
           CountText(tally.NotTextures, "not a texture", "not textures") + ", " + std::to_string(tally.Failed) +
           " failed, " + CountText(tally.Warnings, "warning", "warnings");
}

}  // namespace

int RunConvert(const TConvertOptions& options, const TConsole& console)
{
    TBatchRun batch(options, console);
    bool batchFailed = false;
    try {
        batch.Run(CollectBatchFiles(options.Paths, options.Operation, options.Recursive, options.OutputDir));
    } catch (const TStdoutError& error) {
        console.Err(StdoutErrorLine(error));
        batchFailed = true;
    } catch (const Exception&) {
        // The sync at the batch's end: what was written may not be on disk.
        console.Err(ErrorLineOf("blokconv"));
        batchFailed = true;
    }
    if (options.Verbose) console.Err(SummaryLine(batch.Tally(), options.DryRun));
    return batchFailed || batch.Tally().Failed != 0 ? 1 : 0;
}

bool PackSavedPicture(const TBatchFile& picture, const TConsole& console)
{
    TConvertOptions options;
    options.Operation = TBatchOperation::Pack;
    options.KeepGoing = true;
    TBatchRun batch(options, console);
    try {
        batch.Run({picture});
    } catch (const EFileStreamError&) {
        // The sync after the pack: the texture is in place, but may not be
        // on disk yet. Said, and the watch goes on.
        console.Err(ErrorLineOf(picture.Path));
        return false;
    }
    return batch.Tally().Converted != 0;
}
