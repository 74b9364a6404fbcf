/*
 * Writes the program's lines after asking once, at construction, whether each stream is a
 * terminal, which decides if control characters are escaped. Standard output goes through one
 * checked and flushed write that raises on failure.
 */
#include "cli/Console.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "cli/ErrorLines.h"
#include "platform/FileSystem.h"

std::string StdoutErrorLine(const TStdoutError& error)
{
    return FileErrorLine("standard output", "Stream write error", std::generic_category().message(error.Error));
}

std::string Showable(std::string_view text, bool terminal)
{
    if (!terminal) return std::string(text);
    std::string shown;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable.
        if (code >= 0x20 && code != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else {
            constexpr char hex[] = "0123456789abcdef";
            // Splits the byte into two hex digits: 0x1B is shown as \x1b.
            shown += {'\\', 'x', hex[code >> 4], hex[code & 15]};
        }
    }
    return shown;
}

TConsole::TConsole(bool quiet)
    : FQuiet(quiet),
      FStdoutTerminal(IsTerminal(TStandardStream::Output)),
      FStderrTerminal(IsTerminal(TStandardStream::Error))
{
}

void TConsole::FileLine(const std::string& line) const
{
    if (!FQuiet) Out(line);
}

// The newline is added after escaping; otherwise a terminal would show it as \n.
void TConsole::Out(const std::string& text) const { OutVerbatim(Showable(text, FStdoutTerminal) + '\n'); }

void TConsole::OutVerbatim(const std::string& text) const
{
    // The flush is checked too, since fwrite may only fill the buffer and the error appear later.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        throw TStdoutError{errno};
    }
}

void TConsole::Err(const std::string& text) const
{
    const std::string line = Showable(text, FStderrTerminal) + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
