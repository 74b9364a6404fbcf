#include "cli/Json.h"

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

// The length of the well-formed UTF-8 sequence at `at` (1 to 4), or 0 when
// the byte there starts none. The ranges are those of the Unicode standard's
// table of well-formed sequences: the second byte's range after E0, ED, F0
// and F4 excludes the overlong forms, the surrogates and what lies above
// U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) -> unsigned { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned secondLow = 0x80;
    unsigned secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) secondLow = 0xA0;
        if (lead == 0xED) secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) secondLow = 0x90;
        if (lead == 0xF4) secondHigh = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    if (byte(at + 1) < secondLow || byte(at + 1) > secondHigh) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

void AppendControlEscape(std::string& json, unsigned code)
{
    json += {'\\', 'u', '0', '0', HexDigits[code >> 4], HexDigits[code & 15]};
}

std::string HexPairs(std::string_view bytes)
{
    std::string hex;
    for (const char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        hex += {HexDigits[code >> 4], HexDigits[code & 15]};
    }
    return hex;
}

}  // namespace

std::string JsonString(std::string_view text)
{
    std::string json = "\"";
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = Utf8SequenceLength(text, at);
        const auto code = static_cast<unsigned char>(text[at]);
        if (length == 0) {
            json += "\\ufffd";
            at += 1;
            continue;
        }
        if (text[at] == '"' || text[at] == '\\') {
            json += {'\\', text[at]};
        } else if (code < 0x20 || code == 0x7F) {
            AppendControlEscape(json, code);
        } else if (code == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
            // U+0080 to U+009F, whose second byte is the code point's low byte.
            AppendControlEscape(json, static_cast<unsigned char>(text[at + 1]));
        } else {
            json.append(text.substr(at, length));
        }
        at += length;
    }
    return json + "\"";
}

bool IsUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string JsonObject(const TJsonFields& fields)
{
    std::string json = "{";
    for (const auto& [name, value] : fields) {
        if (json.size() > 1) json += ", ";
        json += JsonString(name) + ": " + JsonString(value);
        if (!IsUtf8(value)) json += ", " + JsonString(name + "_bytes") + ": \"" + HexPairs(value) + "\"";
    }
    return json + "}";
}
