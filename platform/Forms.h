// The application object: the program's title.
#pragma once

#include <string>

class TApplication {
public:
    std::string Title;
};

extern TApplication Application;

// The text an error shows: the message with a full stop appended when its last
// character has a higher character code than '.'; an empty message, or one
// ending in '.' or a lower code (blank, '!', ',', '-', ')'), stays as it is.
std::string MessageWithFullStop(const std::string& message);

// The line a command-line tool prints for an error with a file:
// "FILE: what went wrong: system reason." The message's own trailing
// " FILE" ("Cannot open file FILE") is dropped, as the line starts with it.
std::string FileErrorLine(const std::string& file, std::string message, const std::string& reason = {});
// The FileErrorLine of the error being handled, with the system's reason when
// it carries one. Call only inside a catch block.
std::string ErrorLineOf(const std::string& file);
