#include "cli/Convert.h"

#include <set>
#include <string>

#include "cli/Console.h"
#include "cli/Convention.h"
#include "cli/ErrorLines.h"
#include "platform/Classes.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"

namespace {

// The converter's output list: its lines go to stdout as they come, or are
// dropped when the batch names the written file itself.
class TConverterLines final : public TStrings {
public:
    TConverterLines(const TConsole& console, bool forward) : FConsole(console), FForward(forward) {}
    void Add(const std::string& line) override
    {
        if (FForward) FConsole.FileLine(line);
        ++FCount;
    }
    void Clear() override { FCount = 0; }
    int Count() const override { return FCount; }
    std::string Get(int) const override { return {}; }

private:
    const TConsole& FConsole;
    bool FForward;
    int FCount = 0;
};

struct TTally {
    int Converted = 0;
    int Skipped = 0;
    int NotTextures = 0;
    int Failed = 0;
    int Warnings = 0;
};

class TBatchRun {
public:
    TBatchRun(const TConvertOptions& options, const TConsole& console) : FOptions(options), FConsole(console)
    {
        FPolicy.Force = options.Force;
        if (options.NoClobber) FPolicy.Existing = TExistingOutput::Keep;
        if (options.Backup) FPolicy.Existing = TExistingOutput::Backup;
    }

    // Handles every file, or up to the first error without -k.
    void Run(const std::vector<TBatchFile>& files)
    {
        FInputs = BatchInputs(files);
        for (const TBatchFile& file : files) {
            if (!HandleGuarded(file)) return;
        }
    }

    const TTally& Tally() const { return FTally; }

private:
    // Handles one file and reports its error; false when the batch ends here.
    bool HandleGuarded(const TBatchFile& file)
    {
        try {
            Handle(file);
            return true;
        } catch (const EAbort&) {
            ++FTally.Failed;
            return false;
        } catch (const std::exception&) {
            Fail(ErrorLineOf(file.Path));
        }
        return FOptions.KeepGoing;
    }

    void Fail(const std::string& line)
    {
        ++FTally.Failed;
        FConsole.Err(line);
    }

    void Warn(const std::string& file, const std::string& what)
    {
        ++FTally.Warnings;
        FConsole.Err(MessageWithFullStop(file + ": " + what));
    }

    void WarnNameSkipped(const std::string& file)
    {
        Warn(file, "skipped: the name does not follow " + std::string(ConventionPattern));
    }

    void Handle(const TBatchFile& file)
    {
        const TBatchPlan plan = PlanBatchFile(file, FOptions.Operation, FPolicy, FInputs);
        switch (plan.Step) {
        case TBatchStep::NotTexture:
            ++FTally.NotTextures;
            if (file.Named) FConsole.FileLine(NotBlokFileLine(file.Path));
            return;
        case TBatchStep::NotMatched:
            if (!file.Named) {
                ++FTally.NotTextures;
                return;
            }
            Warn(file.Path, "skipped: neither a BLOK file nor a picture named " + std::string(ConventionPattern));
            return;
        case TBatchStep::Keep:
            ++FTally.Skipped;
            FConsole.FileLine(NotReplacedLine(plan));
            return;
        case TBatchStep::Clash:
            Warn(file.Path, ClashReason(plan));
            return;
        case TBatchStep::Refuse:
            throw Exception("Not replacing " + plan.OutputPath + ": it is not " + KindWritten(plan) +
                            "; --force replaces it");
        case TBatchStep::Convert:
            if (FOptions.DryRun) {
                Preview(file, plan);
            } else {
                Convert(file, plan);
            }
            return;
        }
    }

    // Files found in folders, and every output under -o, are shown by their
    // path; a named file's output beside it by the converter's own line.
    bool ShowsPaths(const TBatchFile& file) const { return !file.Named || !FOptions.OutputDir.empty(); }

    void Convert(const TBatchFile& file, const TBatchPlan& plan)
    {
        TConverterLines lines(FConsole, !ShowsPaths(file));
        const bool converted = ConvertBatchFile(file, plan, FPolicy, FConverter, lines);
        for (const std::string& warning : FConverter.Warnings().Lines()) Warn(file.Path, warning);
        if (converted) {
            ++FTally.Converted;
            if (ShowsPaths(file)) FConsole.FileLine(plan.OutputPath);
        } else if (plan.Operation == TBatchOperation::Pack) {
            WarnNameSkipped(file.Path);
        } else {
            ++FTally.NotTextures;
        }
    }

    void Preview(const TBatchFile& file, const TBatchPlan& plan)
    {
        if (plan.OutputPath.empty()) {
            // Only Pack leaves the output to the converter: when the name does
            // not follow the convention, or when one of its numbers is invalid,
            // which ParsePictureName raises as a real run would.
            if (!ParsePictureName(ExtractFileName(file.Path))) WarnNameSkipped(file.Path);
            return;
        }
        ++FTally.Converted;
        if (!plan.Replaces) {
            FConsole.FileLine("would write " + plan.OutputPath);
        } else if (FPolicy.Existing == TExistingOutput::Backup) {
            FConsole.FileLine("would replace " + plan.OutputPath + ", keeping it as " + BackupFileName(plan.OutputPath));
        } else {
            FConsole.FileLine("would replace " + plan.OutputPath);
        }
    }

    const TConvertOptions& FOptions;
    const TConsole& FConsole;
    TOverwritePolicy FPolicy;
    std::set<std::string> FInputs;
    TBlokConverter FConverter;
    TTally FTally;
};

std::string SummaryLine(const TTally& tally, bool dryRun)
{
    return std::string(dryRun ? "blokconv (dry run): " : "blokconv: ") + std::to_string(tally.Converted) +
           " converted, " + std::to_string(tally.Skipped) + " skipped, " + std::to_string(tally.NotTextures) +
           " not textures, " + std::to_string(tally.Failed) + " failed, " + std::to_string(tally.Warnings) +
           " warnings";
}

}  // namespace

int RunConvert(const TConvertOptions& options, const TConsole& console)
{
    TBatchRun batch(options, console);
    bool stdoutFailed = false;
    try {
        batch.Run(CollectBatchFiles(options.Paths, options.Operation, options.Recursive, options.OutputDir));
    } catch (const TStdoutError& error) {
        console.Err(StdoutErrorLine(error));
        stdoutFailed = true;
    }
    if (options.Verbose) console.Err(SummaryLine(batch.Tally(), options.DryRun));
    return stdoutFailed || batch.Tally().Failed != 0 ? 1 : 0;
}
