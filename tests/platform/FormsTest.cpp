#include "platform/Forms.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/SysUtils.h"

namespace {

// The text an error shows: a full stop is added after a last character above
// '.', and only there. The messages of the platform's own errors are taken
// through it as the fronts show them.
TEST(MessageWithFullStop, EndsTheMessageWithOneFullStop)
{
    struct {
        std::string message;
        std::string shown;
    } const cases[] = {
        {"", ""},
        {"Stream read error", "Stream read error."},
        {"Done.", "Done."},
        {"a/", "a/."},  // '/' is the first character above '.'
        {"a-", "a-"},   // '-' the last below it
        {"Why?", "Why?."},
        {"Stop!", "Stop!"},
        {"(x)", "(x)"},
        {"ends in a blank ", "ends in a blank "},
        {"\xC3\xA9", "\xC3\xA9."},  // bytes above 127 count as high codes
        {EFOpenError("/x/y.tex").Message(), "Cannot open file /x/y.tex."},
        {EFCreateError("/x/y.tex$1$2.bmp").Message(), "Cannot create file /x/y.tex$1$2.bmp."},
        {EOutOfResources().Message(), "Out of system resources."},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageWithFullStop(c.message), c.shown) << c.message;
}

}  // namespace
