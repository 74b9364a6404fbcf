/*
 * Checks the one-line error reports built by FileErrorLine, from separate texts, and by
 * ErrorLineOf, from the exception being handled. Both tests run through a table of cases and
 * compare whole lines, so spacing and the final full stop count as well. The second test uses the
 * platform's error classes and a standard exception.
 */
#include "cli/ErrorLines.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "platform/SysUtils.h"

namespace {

// The line starts with the file; the message's own trailing " FILE" goes,
// and only when it names that very file.
TEST(FileErrorLine, NamesTheFileOnceAndEndsWithAFullStop)
{
    // A name is dropped only with the blank before it and with some message left: "ab.tex" does
    // not lose "b.tex", and " x" stays whole, which explains the two blanks in "x:  x.".
    struct {
        const char* about;
        std::string file, message, reason, line;
    } const cases[] = {
        {"the message's trailing name dropped, the reason added", "/x/y.tex", "Cannot open file /x/y.tex",
         "No such file or directory", "/x/y.tex: Cannot open file: No such file or directory."},
        {"no reason", "short.tex", "Stream read error", "", "short.tex: Stream read error."},
        {"another file's name stays", "ro.tex", "Cannot create file ro.tex$7$-2.bmp", "Permission denied",
         "ro.tex: Cannot create file ro.tex$7$-2.bmp: Permission denied."},
        {"a name that only ends like the file stays", "b.tex", "Cannot open file ab.tex", "",
         "b.tex: Cannot open file ab.tex."},
        {"a message that is nothing but the name stays", "x", " x", "", "x:  x."},
        {"no second full stop", "f", "Done.", "", "f: Done."},
    };
    // The row's description identifies a failure, and EXPECT_EQ lets the remaining rows run.
    for (const auto& c : cases) EXPECT_EQ(FileErrorLine(c.file, c.message, c.reason), c.line) << c.about;
}

// Every kind of error the fronts catch, as the line names it.
TEST(ErrorLineOf, TakesTheMessageAndTheSystemsReasonOfTheErrorBeingHandled)
{
    // An exception_ptr lets errors of unrelated classes share one table while each keeps its own
    // type, and with it any system reason.
    struct {
        const char* about;
        std::exception_ptr error;
        std::string line;
    } const cases[] = {
        {"open error with its reason", std::make_exception_ptr(EFOpenError("in.tex", "No such file or directory")),
         "in.tex: Cannot open file: No such file or directory."},
        {"open error without a reason", std::make_exception_ptr(EFOpenError("in.tex")), "in.tex: Cannot open file."},
        {"create error naming another file", std::make_exception_ptr(EFCreateError("out.bmp", "Permission denied")),
         "in.tex: Cannot create file out.bmp: Permission denied."},
        {"read error", std::make_exception_ptr(EReadError()), "in.tex: Stream read error."},
        {"write error with its reason", std::make_exception_ptr(EWriteError("No space left on device")),
         "in.tex: Stream write error: No space left on device."},
        {"write error without a reason", std::make_exception_ptr(EWriteError()), "in.tex: Stream write error."},
        {"our own error", std::make_exception_ptr(Exception("Bitmap image is not valid")),
         "in.tex: Bitmap image is not valid."},
        {"a standard error", std::make_exception_ptr(std::runtime_error("something broke")),
         "in.tex: something broke."},
    };
    for (const auto& c : cases) {
        // Declared outside the try block so that the text outlives the handler.
        std::string line;
        try {
            std::rethrow_exception(c.error);
        } catch (...) {
            // The call passes no error, only the file, so it has to be made inside the handler,
            // while the rethrown error is the current one.
            line = ErrorLineOf("in.tex");
        }
        EXPECT_EQ(line, c.line) << c.about;
    }
}

}  // namespace
