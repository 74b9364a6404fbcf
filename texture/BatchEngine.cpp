#include "texture/BatchEngine.h"

#include <set>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"
#include "texture/Fbmp.h"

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

// How the commit treats a file in the output's place. An output the plan did
// not find, or found to be of the kind written, is only created where no
// file has appeared since, unless the policy forces it.
TCommitMode CommitModeOf(const TBatchPlan& plan, const TOverwritePolicy& policy)
{
    if (!plan.Replaces && !policy.Force) return TCommitMode::KeepExisting;
    return policy.Existing == TExistingOutput::Backup ? TCommitMode::Backup : TCommitMode::Replace;
}

class TFileRun {
public:
    TFileRun(const TBatchFile& file, const TBatchSettings& settings, TBatchObserver& observer,
             const std::set<std::string>& inputs)
        : FFile(file), FSettings(settings), FObserver(observer), FInputs(inputs)
    {
    }

    TFileReport Run()
    {
        CheckListed(FFile);
        TFileStream input(FFile.Path, fmOpenRead);
        FReport.Plan =
            PlanBatchFile(FFile, input, FSettings.Operation, FSettings.Policy, FInputs, FSettings.PictureFormat);
        TBatchPlan& plan = FReport.Plan;
        switch (plan.Step) {
        case TBatchStep::NotTexture: return Outcome(TFileOutcome::NotTexture);
        case TBatchStep::NotMatched: return Outcome(TFileOutcome::NotMatched);
        case TBatchStep::Keep: return Outcome(TFileOutcome::Kept);
        case TBatchStep::Clash: return Outcome(TFileOutcome::Clash);
        case TBatchStep::Refuse:
            switch (FObserver.ReplaceExisting(FFile, plan)) {
            case TReplaceAnswer::Skip: return Outcome(TFileOutcome::Kept);
            case TReplaceAnswer::CancelBatch: throw TBatchCancelled();
            case TReplaceAnswer::Replace: break;
            }
            plan.Step = TBatchStep::Convert;
            plan.Replaces = true;
            break;
        case TBatchStep::Convert: break;
        }
        return plan.Operation == TBatchOperation::Unpack ? Unpack(input) : Pack(input);
    }

private:
    TFileReport Outcome(TFileOutcome outcome)
    {
        FReport.Outcome = outcome;
        return FReport;
    }

    TFileReport Unpack(TStream& texture)
    {
        const TBlokHeader& header = *FReport.Plan.Header;
        const TPictureFormat format = FReport.Plan.PictureFormat;
        if (FSettings.DryRun) {
            CheckTextureUnpackable(texture, header, FFile.Path, format);
            return Outcome(TFileOutcome::WouldWrite);
        }
        TFBitmap picture;
        std::int64_t bit15Words = 0;
        UnpackTexture(texture, header, FFile.Path, format, picture, bit15Words);
        // A PNG picture keeps bit 15 in its alpha; only a BMP loses it.
        if (format == TPictureFormat::Bmp) FReport.Warnings.Bit15Pixels = bit15Words;
        FReport.Warnings.NameNotKept = !PictureNameKeeps(ExtractFileName(FFile.Path));
        // The texture stays open until its picture is saved, so that no other
        // program changes it in between.
        return Commit([&](TStream& output) { picture.SaveToStream(output, format); });
    }

    TFileReport Pack(TStream& input)
    {
        TBatchPlan& plan = FReport.Plan;
        if (plan.OutputPath.empty()) return PackUnnamed(input);
        if (FSettings.DryRun) return Outcome(TFileOutcome::WouldWrite);
        TFBitmap picture;
        picture.LoadFromStream(input);
        const TPackedTexture texture = PackPicture(picture, plan.Name->Param1, plan.Name->Param2);
        FReport.Warnings.InexactPixels = texture.InexactPixels;
        FReport.Warnings.MissingRows = texture.MissingRows;
        FReport.Warnings.OtherAlphaPixels = texture.OtherAlphaPixels;
        CompareWithExistingTexture(plan.OutputPath, texture.Header, texture.Payload.data(), FReport.Warnings);
        return Commit([&](TStream& output) { WriteTexture(texture, output); });
    }

    // A picture whose name does not follow the convention, or whose numbers
    // are invalid: loaded first, as packing does, so that a picture that
    // cannot be read says so before anything about its name; then the name
    // is read again to raise its number's error or to skip the file.
    TFileReport PackUnnamed(TStream& input)
    {
        if (!FSettings.DryRun) {
            TFBitmap picture;
            picture.LoadFromStream(input);
        }
        if (!ParsePictureName(ExtractFileName(FFile.Path))) return Outcome(TFileOutcome::NameSkipped);
        // The plan leaves the output empty only for the two cases above.
        throw EConvertError("the picture's name changed during the batch");
    }

    template <typename TWrite>
    TFileReport Commit(TWrite write)
    {
        const TBatchPlan& plan = FReport.Plan;
        FObserver.Writing(FFile, plan);
        CreateOutputFolder(FFile.OutputFolder);
        TFileStream output(plan.OutputPath, fmCreate);
        write(output);
        if (!output.Commit(CommitModeOf(plan, FSettings.Policy))) return Outcome(TFileOutcome::Kept);
        return Outcome(TFileOutcome::Written);
    }

    const TBatchFile& FFile;
    const TBatchSettings& FSettings;
    TBatchObserver& FObserver;
    const std::set<std::string>& FInputs;
    TFileReport FReport;
};

}  // namespace

namespace {

class TBatchFileVector final : public TBatchFileList {
public:
    explicit TBatchFileVector(const std::vector<TBatchFile>& files) : FFiles(files) {}
    std::size_t Count() const override { return FFiles.size(); }
    TBatchFile At(std::size_t index) const override { return FFiles[index]; }

private:
    const std::vector<TBatchFile>& FFiles;
};

std::set<std::string> InputsOf(const TBatchFileList& files)
{
    std::vector<TBatchFile> all;
    for (std::size_t i = 0; i < files.Count(); ++i) all.push_back(files.At(i));
    return BatchInputs(all);
}

}  // namespace

TBatchEnd RunBatch(const std::vector<TBatchFile>& files, const TBatchSettings& settings, TBatchObserver& observer)
{
    return RunBatch(TBatchFileVector(files), settings, observer);
}

TBatchEnd RunBatch(const TBatchFileList& files, const TBatchSettings& settings, TBatchObserver& observer)
{
    // Only a batch by content looks for outputs among its inputs.
    const std::set<std::string> inputs =
        settings.Operation == TBatchOperation::ByContent ? InputsOf(files) : std::set<std::string>();
    for (std::size_t i = 0; i < files.Count(); ++i) {
        const TBatchFile file = files.At(i);
        if (!observer.FileStarting(file, i, files.Count())) return TBatchEnd::Cancelled;
        TFileReport report;
        try {
            report = TFileRun(file, settings, observer, inputs).Run();
        } catch (const TBatchCancelled&) {
            return TBatchEnd::Cancelled;
        } catch (...) {
            if (!observer.FileFailed(file)) return TBatchEnd::Stopped;
            continue;
        }
        observer.FileDone(file, report);
    }
    return TBatchEnd::Completed;
}
