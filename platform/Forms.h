// The application object: the program's title and the hooks through which the
// conversion code reaches the window system without depending on it.
#pragma once

#include <functional>
#include <string>

class TApplication {
public:
    std::string Title;
    // Lets the window system handle every message that is waiting. The GUI
    // connects OnProcessMessages; without a GUI it does nothing.
    void ProcessMessages() const
    {
        if (OnProcessMessages) OnProcessMessages();
    }
    std::function<void()> OnProcessMessages;
};

extern TApplication Application;

// The text an error shows: the message with a full stop appended when its last
// character has a higher character code than '.'; an empty message, or one
// ending in '.' or a lower code (blank, '!', ',', '-', ')'), stays as it is.
std::string MessageWithFullStop(const std::string& message);
