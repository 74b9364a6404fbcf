// blokconv's console: what it prints on standard output and standard error.
#pragma once

#include <string>
#include <string_view>

// Standard output could not take a line (a closed pipe, a full disk).
struct TStdoutError {
    int Error;  // the system's error number
};

// The line that reports it: "standard output: Stream write error: reason."
std::string StdoutErrorLine(const TStdoutError& error);

// A file name as a terminal shows it: control characters as escapes, so that
// a name cannot move the cursor or hide what follows it. Off a terminal the
// text is kept as it is, for scripts that read the names back.
std::string Showable(std::string_view text, bool terminal);

// Lines on standard output and standard error, each shown by Showable for
// what the stream is. Every line is flushed at once, so that the two streams
// interleave on a terminal as the lines happened.
class TConsole {
public:
    // quiet drops the lines per file.
    explicit TConsole(bool quiet);

    // A line per file; none when quiet.
    void FileLine(const std::string& line) const;
    // A line on standard output. Raises TStdoutError when it cannot be written.
    void Out(const std::string& text) const;
    // Text on standard output as it is, even on a terminal: for a format that
    // escapes every control character itself (JSON), which Showable would
    // otherwise escape a second time. Raises TStdoutError.
    void OutVerbatim(const std::string& text) const;
    // A line on standard error; a failure to write it is not reported.
    void Err(const std::string& text) const;

private:
    bool FQuiet;
    bool FStdoutTerminal;
    bool FStderrTerminal;
};
