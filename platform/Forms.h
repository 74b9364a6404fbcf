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
