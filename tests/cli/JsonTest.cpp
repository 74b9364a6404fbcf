/*
 * Table-driven checks of the JSON text that the command line writes. The first test covers single
 * strings: what is escaped, what is kept and what becomes a replacement character. The second
 * covers whole objects, where replacement would lose the original bytes, so a hex copy is expected
 * next to the value. Both compare complete output strings, so spacing and field order count as
 * well.
 */
#include "cli/Json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Each row's text as a JSON string; boundary pairs side by side: the last
// byte or code point kept beside the first escaped or replaced.
TEST(JsonString, EscapesControlsAndReplacesWhatIsNoUtf8)
{
    struct {
        const char* about;
        std::string text, json;
    } const cases[] = {
        {"plain text", "a b.tex", R"("a b.tex")"},
        {"quote and backslash", R"(q"b\)", R"("q\"b\\")"},
        {"NUL inside", "a\0b"s, R"("a\u0000b")"},
        {"new line and ESC", "\n\x1b[2J", R"("\u000a\u001b[2J")"},
        {"the last C0 control escaped", "\x1f", R"("\u001f")"},
        {"blank kept", " ", R"(" ")"},
        {"tilde kept", "~", R"("~")"},
        {"DEL escaped", "\x7f", R"("\u007f")"},
        {"U+0080, the first C1 control", "\xc2\x80", R"("\u0080")"},
        {"U+009B, the C1 CSI", "\xc2\x9b", R"("\u009b")"},
        {"U+009F, the last C1 control", "\xc2\x9f", R"("\u009f")"},
        {"U+00A0 kept", "\xc2\xa0", "\"\xc2\xa0\""},
        {"a three-byte and a four-byte character kept", "\xe7\xb4\x8b\xf0\x9f\x98\x80",
         "\"\xe7\xb4\x8b\xf0\x9f\x98\x80\""},
        {"a byte 0xff", "\xff.tex", R"("\ufffd.tex")"},
        {"a stray continuation byte", "a\x80", R"("a\ufffd")"},
        {"overlong two-byte form of NUL", "\xc0\x80", R"("\ufffd\ufffd")"},
        {"U+0800, the first three-byte character, kept", "\xe0\xa0\x80", "\"\xe0\xa0\x80\""},
        {"its overlong form", "\xe0\x9f\xbf", R"("\ufffd\ufffd\ufffd")"},
        {"U+D7FF kept", "\xed\x9f\xbf", "\"\xed\x9f\xbf\""},
        {"a surrogate, U+D800", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"U+10FFFF kept", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
        {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"a sequence cut short at the end", "\xe2\x82", R"("\ufffd\ufffd")"},
        {"a sequence cut short by a character", "\xe2\x82" "A", R"("\ufffd\ufffdA")"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.about;
}

// A value that is no UTF-8 carries its exact bytes beside it; others do not.
TEST(JsonObject, AddsTheBytesOfEveryValueThatIsNoUtf8)
{
    // The hex covers the whole value, not just the bad byte: 61 80 gives "6180".
    struct {
        const char* about;
        TJsonFields fields;
        std::string json;
    } const cases[] = {
        {"no fields", {}, "{}"},
        {"UTF-8 values alone", {{"file", "w\xc3\xa9.tex"}, {"kind", "BLOK texture"}},
         "{\"file\": \"w\xc3\xa9.tex\", \"kind\": \"BLOK texture\"}"},
        {"a name with a byte 0xff",
         {{"file", "\xff.tex"}, {"kind", "BLOK texture"}},
         R"({"file": "\ufffd.tex", "file_bytes": "ff2e746578", "kind": "BLOK texture"})"},
        {"an error line naming it",
         {{"file", "a\x80"}, {"error", "a\x80: Stream read error."}},
         R"({"file": "a\ufffd", "file_bytes": "6180", "error": "a\ufffd: Stream read error.", )"
         R"("error_bytes": "61803a2053747265616d2072656164206572726f722e"})"},
        {"a control character is UTF-8: escaped, no bytes", {{"file", "\x1b"}}, R"({"file": "\u001b"})"},
    };
    // Fields must come out in the order given, with each _bytes entry directly after its own
    // field.
    for (const auto& c : cases) EXPECT_EQ(JsonObject(c.fields), c.json) << c.about;
}

}  // namespace
