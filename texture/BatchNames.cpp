#include "texture/BatchNames.h"

#include <map>
#include <optional>

#include "platform/SysUtils.h"
#include "texture/Batch.h"
#include "texture/Blok.h"

namespace {

// The bare name of the texture a picture named by the convention packs to;
// nothing for other files, and for a name whose numbers are no numbers,
// which packs to nothing.
std::optional<std::string> PackedName(const std::string& bareName)
{
    if (!IsConventionPictureName(bareName)) return std::nullopt;
    try {
        return ParsePictureName(bareName)->TextureName;
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

}  // namespace

TBatchNames::TBatchNames(const std::vector<std::string>& files) : FFolder(CommonFolder(files))
{
    struct TNames {
        std::string Bare;
        std::optional<std::string> Packed;
    };
    std::vector<TNames> names;
    std::map<std::string, int> bareNames;
    std::map<std::string, int> packedNames;
    for (const std::string& file : files) {
        TNames& name = names.emplace_back(TNames{ExtractFileName(file), std::nullopt});
        name.Packed = PackedName(name.Bare);
        ++bareNames[name.Bare];
        if (name.Packed) ++packedNames[*name.Packed];
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TNames& name = names[i];
        if (bareNames[name.Bare] > 1 || (name.Packed && packedNames[*name.Packed] > 1)) FToldApart.insert(files[i]);
    }
}

std::string TBatchNames::Shown(const std::string& file, const std::string& path) const
{
    return FToldApart.contains(file) ? PathBelow(path, FFolder) : ExtractFileName(path);
}
