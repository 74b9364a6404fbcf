// The lines in which the command-line programs report an error with a file.
#pragma once

#include <string>

// "FILE: what went wrong: system reason." The message's own trailing
// " FILE" ("Cannot open file FILE") is dropped, as the line starts with it;
// the line ends as MessageWithFullStop ends it.
std::string FileErrorLine(const std::string& file, std::string message, const std::string& reason = {});
// The FileErrorLine of the error being handled, with the system's reason when
// it carries one. Call only inside a catch block.
std::string ErrorLineOf(const std::string& file);
