/*
 * Checks the text and path helpers against tables of inputs with the exact results they must give:
 * integers read from and written as text, paths split and joined at delimiters, counts put into
 * words, and the folder that several paths share. Each test owns its data and shares no state with
 * the others, so they can run in any order. Nearly all checks are EXPECT ones, which let the loop
 * go on after a failure; a trace label or the streamed input then tells which row failed. Rows
 * that depend on drive letters, backslashes or server shares are compiled for Windows only, and
 * some have counterparts for other systems.
 */
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

using test_support::ExpectError;

namespace {

struct StrToIntCase {
    const char* text;
    std::optional<std::int32_t> value;  // empty: EConvertError
    const char* about;
};

// Decimal text must fit the signed range, while hex may fill all 32 bits and is taken as two's
// complement: 2147483648 is refused, but $80000000 gives INT32_MIN. Width is judged after leading
// zeros, so the nine digits of $000000010 pass and those of $100000000, which need 33 bits, do
// not. Blanks may only lead, and a sign may only stand before a decimal.
const StrToIntCase StrToIntCases[] = {
    {"0", 0, "zero"},
    {"-0", 0, "negative zero"},
    {"007", 7, "leading zeros"},
    {"+42", 42, "plus sign"},
    {"   -17", -17, "leading blanks"},
    {"2147483647", 2147483647, "largest decimal"},
    {"2147483648", std::nullopt, "one past the largest decimal"},
    {"-2147483648", INT32_MIN, "smallest decimal"},
    {"-2147483649", std::nullopt, "one below the smallest decimal"},
    {"99999999999999999999", std::nullopt, "far too large"},
    {"$10", 16, "hex with $"},
    {"x1f", 31, "hex with x"},
    {"X1F", 31, "hex with X, upper-case digits"},
    {"0x10", 16, "hex with 0x"},
    {"0XfF", 255, "hex with 0X, mixed case"},
    {"  $7FFFFFFF", 2147483647, "largest positive hex, leading blanks"},
    {"$80000000", INT32_MIN, "hex 80000000 wraps to the smallest value"},
    {"$FFFFFFFF", -1, "hex FFFFFFFF is -1"},
    {"$000000010", 16, "hex leading zeros beyond eight digits"},
    {"$100000000", std::nullopt, "hex wider than 32 bits"},
    {"-$10", std::nullopt, "sign before hex"},
    {"+0x10", std::nullopt, "plus before hex"},
    {"$", std::nullopt, "hex prefix alone"},
    {"0x", std::nullopt, "0x alone"},
    {"$1G", std::nullopt, "non-hex digit"},
    {"", std::nullopt, "empty"},
    {"   ", std::nullopt, "blanks only"},
    {"-", std::nullopt, "sign alone"},
    {"5 ", std::nullopt, "trailing blank"},
    {"\t5", std::nullopt, "tab is no blank"},
    {"1e3", std::nullopt, "exponent"},
    {"2$3", std::nullopt, "dollar inside"},
    {"b.tex", std::nullopt, "text"},
};

TEST(StrToInt, ParsesExactlyTheAcceptedForms)
{
    for (const auto& c : StrToIntCases) {
        SCOPED_TRACE(c.about);
        // Tests whether the row holds a value, not whether it is nonzero: the row for "0" takes
        // this branch too.
        if (c.value) {
            EXPECT_EQ(StrToInt(c.text), *c.value) << c.text;
        } else {
            // The message must quote the input unchanged, blanks included: "5 " gives "'5 ' is not
            // a valid integer value".
            ExpectError<EConvertError>([&] { StrToInt(c.text); },
                                       std::string("'") + c.text + "' is not a valid integer value");
        }
    }
}

TEST(StrToInt, ReadsBackEveryDecimalThatIntToStrWrites)
{
    // INT32_MIN has no positive counterpart in 32 bits, so code that negates first and converts
    // afterwards would overflow on it; its neighbour INT32_MIN + 1 is the lowest value that can be
    // negated.
    for (const std::int32_t value : {0, 1, -1, 7, -2, 123456, INT32_MAX, INT32_MIN, INT32_MIN + 1}) {
        EXPECT_EQ(StrToInt(IntToStr(value)), value);
    }
    // The round trip alone would also pass if both functions shared a wrong notation, so the
    // written text itself is pinned here.
    EXPECT_EQ(IntToStr(std::int32_t{-2}), "-2");
    EXPECT_EQ(IntToStr(std::int32_t{0}), "0");
    EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
}

TEST(PathHelpers, SplitAtTheLastDelimiter)
{
    // In each row folder and name joined give the path again, because the folder keeps its closing
    // delimiter. On Windows a colon ends the folder as well: "C:y.tex" splits into "C:" and
    // "y.tex".
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    } const cases[] = {
        {"/work/maps/wall.tex$7$-2.bmp", "/work/maps/", "wall.tex$7$-2.bmp"},
        {"wall.tex", "", "wall.tex"},
        {"/wall.tex", "/", "wall.tex"},
        {"/work/maps/", "/work/maps/", ""},
        {"/work/a$b/wall$1$2.bmp", "/work/a$b/", "wall$1$2.bmp"},
        {"", "", ""},
#ifdef _WIN32
        {"C:\\x\\y.tex", "C:\\x\\", "y.tex"},
        {"C:y.tex", "C:", "y.tex"},
        {"\\\\server\\share\\y.tex", "\\\\server\\share\\", "y.tex"},
        {"C:/x\\y/z.tex$1$2.bmp", "C:/x\\y/", "z.tex$1$2.bmp"},
        {"C:\\x\\", "C:\\x\\", ""},
#else
        // Backslash and colon are ordinary characters of a name.
        {"/w/a\\b:c.tex", "/w/", "a\\b:c.tex"},
        {"C:y.tex", "", "C:y.tex"},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.path), c.folder) << c.path;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    }
}

TEST(PathHelpers, TrailingDelimitersComeAndGoButARootKeepsItsOwn)
{
    // A root keeps its delimiter because "/" without it would be the empty path. "C:" gains none,
    // since "C:\" would name the drive's root instead of its current folder.
    struct Case {
        const char* folder;
        const char* with;
        const char* without;
    } const cases[] = {
        {"/work/maps/", "/work/maps/", "/work/maps"},
        {"/work/maps//", "/work/maps//", "/work/maps"},
        {"/", "/", "/"},
        {"", "", ""},
#ifdef _WIN32
        {"C:\\x", "C:\\x\\", "C:\\x"},
        {"C:\\", "C:\\", "C:\\"},
        {"C:/", "C:/", "C:/"},
        {"C:", "C:", "C:"},
        {"C:\\x\\", "C:\\x\\", "C:\\x"},
        {"\\\\server\\share", "\\\\server\\share\\", "\\\\server\\share"},
#else
        {"/work/maps", "/work/maps/", "/work/maps"},
        {"maps:", "maps:/", "maps:"},
        {"a\\", "a\\/", "a\\"},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IncludeTrailingPathDelimiter(c.folder), c.with) << c.folder;
        // Starts from the form with the delimiter, not from the row's input: "/work/maps" becomes
        // "/work/maps/" and must come back as "/work/maps". Doubled delimiters are all removed.
        EXPECT_EQ(ExcludeTrailingPathDelimiter(c.with), c.without) << c.folder;
    }
}

// One is said in the singular; every other count, 0 included, in the plural.
TEST(CountText, TheSingularForOneAlone)
{
    struct Case {
        // Needs 64 bits: 4294967297 is 2^32 + 1, which cut to 32 bits would be 1 and wrongly pick
        // the singular.
        std::int64_t count;
        const char* text;
    } const cases[] = {
        {0, "0 pixels are rounded"},
        {1, "1 pixel is rounded"},
        {2, "2 pixels are rounded"},
        {11, "11 pixels are rounded"},
        {21, "21 pixels are rounded"},
        {4294967297, "4294967297 pixels are rounded"},
    };
    for (const Case& c : cases) EXPECT_EQ(CountText(c.count, "pixel is rounded", "pixels are rounded"), c.text);
}

// The folder a batch's lines are named below, and the names below it.
TEST(PathHelpers, CommonFolderAndThePathsBelowIt)
{
    // Paths are compared by whole folder names: "/maps/castle/" and "/maps/cave/" share the
    // letters "/maps/ca" but only the folder "/maps/". A path stays whole where cutting the folder
    // off would leave a rooted rest, as "/maps//castle/w.tex" would leave "/castle/w.tex". On
    // Windows, server and share together act as the root.
    struct Case {
        const char* about;
        std::vector<std::string> paths;
        const char* folder;
        std::vector<std::string> below;  // PathBelow(path, folder), path by path
    } const cases[] = {
        {"no paths", {}, "", {}},
        {"one file: its folder", {"/maps/castle/wall.tex"}, "/maps/castle/", {"wall.tex"}},
        {"siblings", {"/maps/a.tex", "/maps/b.tex"}, "/maps/", {"a.tex", "b.tex"}},
        {"cousins",
         {"/maps/castle/wall.tex", "/maps/keep/wall.tex"},
         "/maps/",
         {"castle/wall.tex", "keep/wall.tex"}},
        {"folders that part in the middle of a name",
         {"/maps/castle/wall.tex", "/maps/cave/wall.tex"},
         "/maps/",
         {"castle/wall.tex", "cave/wall.tex"}},
        {"a file beside a subfolder's", {"/maps/a.tex", "/maps/deep/a.tex"}, "/maps/", {"a.tex", "deep/a.tex"}},
        {"only the root in common", {"/a/x.tex", "/b/x.tex"}, "/", {"a/x.tex", "b/x.tex"}},
        {"relative paths", {"maps/castle/w.tex", "maps/keep/w.tex"}, "maps/", {"castle/w.tex", "keep/w.tex"}},
        {"relative paths that meet in the current folder", {"castle/w.tex", "keep/w.tex"}, "",
         {"castle/w.tex", "keep/w.tex"}},
        {"a relative path beside an absolute one", {"w.tex", "/maps/w.tex"}, "", {"w.tex", "/maps/w.tex"}},
        {"a doubled delimiter", {"/maps//castle/w.tex", "/maps/keep/w.tex"}, "/maps/",
         {"/maps//castle/w.tex", "keep/w.tex"}},
#ifdef _WIN32
        {"two drives", {"C:\\maps\\w.tex", "D:\\maps\\w.tex"}, "", {"C:\\maps\\w.tex", "D:\\maps\\w.tex"}},
        {"a drive's root", {"C:\\a\\w.tex", "C:\\b\\w.tex"}, "C:\\", {"a\\w.tex", "b\\w.tex"}},
        {"either slash", {"C:/maps/castle/w.tex", "C:\\maps\\keep\\w.tex"}, "C:/maps/",
         {"castle/w.tex", "keep\\w.tex"}},
        {"a drive's current folder beside its root", {"C:w.tex", "C:\\w.tex"}, "C:", {"w.tex", "C:\\w.tex"}},
        {"two servers", {"\\\\one\\maps\\w.tex", "\\\\two\\maps\\w.tex"}, "",
         {"\\\\one\\maps\\w.tex", "\\\\two\\maps\\w.tex"}},
        {"two shares of a server", {"\\\\one\\maps\\w.tex", "\\\\one\\mods\\w.tex"}, "",
         {"\\\\one\\maps\\w.tex", "\\\\one\\mods\\w.tex"}},
        {"one share", {"\\\\one\\maps\\a\\w.tex", "\\\\one\\maps\\b\\w.tex"}, "\\\\one\\maps\\",
         {"a\\w.tex", "b\\w.tex"}},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.about);
        EXPECT_EQ(CommonFolder(c.paths), c.folder);
        std::vector<std::string> below;
        // Uses the row's expected folder, not the result of CommonFolder, so that a mistake in one
        // function does not show up as a failure of the other.
        for (const std::string& path : c.paths) below.push_back(PathBelow(path, c.folder));
        EXPECT_EQ(below, c.below);
    }
}

}  // namespace
