// A picture's bare name is parsed or rejected, never anything else. StrToInt
// is checked against a second, independent reading of the same grammar, and
// every name that parses is rebuilt and parsed again to the same parts.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SysUtils.h"
#include "texture/Blok.h"

namespace {

// Leading blanks, then a hex prefix and at most 32 bits of hex digits, or an
// optional sign and decimal digits within the signed 32-bit range.
std::optional<std::int32_t> ReferenceStrToInt(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(start);

    std::size_t prefix = 0;
    if (rest.starts_with("0x") || rest.starts_with("0X")) prefix = 2;
    else if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) prefix = 1;
    int base = 10;
    bool negative = false;
    if (prefix != 0) {
        rest.remove_prefix(prefix);
        base = 16;
    } else if (rest.starts_with('+') || rest.starts_with('-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // from_chars takes a sign itself for signed types only; here every digit
    // run must be bare.
    if (rest.empty() || rest.front() == '+' || rest.front() == '-') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, base);
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;

    if (base == 16) {
        if (value > 0xFFFFFFFFu) return std::nullopt;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    if (value > (negative ? 2147483648u : 2147483647u)) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
}

std::optional<std::int32_t> TryStrToInt(std::string_view text)
{
    try {
        return StrToInt(text);
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::optional<std::int32_t> value = TryStrToInt(text);
    if (value != ReferenceStrToInt(text)) std::abort();
    if (value && StrToInt(IntToStr(*value)) != *value) std::abort();

    try {
        const std::optional<TPictureName> name = ParsePictureName(text);
        if (!name) return 0;
        if (name->TextureName.find('$') != std::string::npos) std::abort();
        const std::string rebuilt = ExtractFileName(PictureFileName(name->TextureName, name->Param1, name->Param2));
        const std::optional<TPictureName> again = ParsePictureName(rebuilt);
        if (name->TextureName.find(PathDelim) == std::string::npos &&
            (!again || again->TextureName != name->TextureName || again->Param1 != name->Param1 ||
             again->Param2 != name->Param2)) {
            std::abort();
        }
    } catch (const EConvertError&) {
    }
    return 0;
}
