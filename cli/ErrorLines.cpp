/*
 * Builds one-line error reports, rethrowing the exception in hand to find its type.
 */
#include "cli/ErrorLines.h"

#include <exception>

#include "platform/Forms.h"
#include "platform/SysUtils.h"

std::string FileErrorLine(const std::string& file, std::string message, const std::string& reason)
{
    const std::string named = " " + file;
    // For a.tex, "Cannot open file a.tex" becomes "Cannot open file". The size test keeps a
    // message from being cut to nothing.
    if (message.size() > named.size() && message.ends_with(named)) message.resize(message.size() - named.size());
    std::string line = file + ": " + message;
    if (!reason.empty()) line += ": " + reason;
    return MessageWithFullStop(line);
}

// An exception of none of the caught types passes on to the caller.
std::string ErrorLineOf(const std::string& file)
{
    try {
        throw;
    } catch (const EStreamError& error) {
        return FileErrorLine(file, error.Message(), error.SystemReason());
    } catch (const Exception& error) {
        return FileErrorLine(file, error.Message());
    } catch (const std::exception& error) {
        return FileErrorLine(file, error.what());
    }
}
