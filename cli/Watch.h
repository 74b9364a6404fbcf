// blokconv watch: the edit loop on the command line. Every picture named by
// the convention in the folders watched is packed as soon as it is saved,
// once per save, with the line and the warnings of blokconv pack.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class TConsole;

struct TWatchOptions {
    // Folders, each for the pictures in it, and pictures, which need not
    // exist yet.
    std::vector<std::string> Paths;
    bool Recursive = false;  // subfolders too, those made later included
    bool Once = false;       // end after the first texture written from a picture no longer open
    bool PackNow = false;    // pack the pictures there at the start as well
    std::chrono::milliseconds QuietTime{200};  // a picture unchanged this long after a save is packed
};

// Watches until interrupted (Ctrl+C, SIGTERM, SIGHUP), or with Once until the
// first texture is written from a picture that no other program still holds
// open for writing. Says on standard error what it watches once it does; a
// pack prints what blokconv pack prints, and for a picture still open the
// warning that it may be incomplete. A picture that fails to pack is reported
// once and tried again when it changes again. A subfolder of Recursive that
// cannot be watched once the watch runs is reported (its path, why) and left
// out. Returns the exit status: 0 after Once's texture; 1 when a watch cannot
// be set up (the error on standard error names the folder and why), a folder
// named to watch comes back and cannot be watched, or standard output cannot
// be written. An interrupt ends the program as the interrupt would have: a
// shell shows 130 for Ctrl+C (128 + the signal's number).
int RunWatch(const TWatchOptions& options, const TConsole& console);
