// JSON text for scripts: valid whatever bytes a file's name holds, and free
// of anything a terminal would take for a control sequence.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Fields of a JSON object, names and values, in order.
using TJsonFields = std::vector<std::pair<std::string, std::string>>;

// The text as a JSON string. '"' and '\' are escaped; the C0 controls, DEL
// and the C1 controls (U+0080 to U+009F) are written as \u00xx; each byte
// that is not part of well-formed UTF-8 (a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate, a code point above
// U+10FFFF) is written as \ufffd. Every other character is kept as it is.
std::string JsonString(std::string_view text);

// Whether the text is well-formed UTF-8 throughout.
bool IsUtf8(std::string_view text);

// The fields as a JSON object on one line, each value by JsonString. A value
// that is not UTF-8 is followed by a field named after it with "_bytes"
// appended ("file_bytes"), which holds the value's exact bytes as lowercase
// hex pairs; it is there only then.
std::string JsonObject(const TJsonFields& fields);
