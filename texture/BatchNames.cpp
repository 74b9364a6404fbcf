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
    std::map<std::string, int> bareNames;
    std::map<std::string, int> packedNames;
    for (const std::string& file : files) {
        const std::string name = ExtractFileName(file);
        ++bareNames[name];
        if (const auto packed = PackedName(name)) ++packedNames[*packed];
    }
    for (const std::string& file : files) {
        const std::string name = ExtractFileName(file);
        const auto packed = PackedName(name);
        if (bareNames[name] > 1 || (packed && packedNames[*packed] > 1)) FToldApart.insert(file);
    }
}

std::string TBatchNames::Shown(const std::string& file, const std::string& path) const
{
    return FToldApart.contains(file) ? PathBelow(path, FFolder) : ExtractFileName(path);
}
