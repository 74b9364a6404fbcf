// How the desktop program's lists name the files of a batch, so that every
// line can be traced to its file. A batch from the menus takes files of one
// folder, named by their bare names. A batch over paths given from outside
// (the program's arguments, files dropped on the window) and the edit loop's
// pictures may span folders, where bare names can repeat: 77 pictures named
// wall.tex$7$-2.png, each in its own folder, would make 77 equal lines.
#pragma once

#include <set>
#include <string>
#include <vector>

class TBatchNames {
public:
    // Every file named by its bare name.
    TBatchNames() = default;
    // Names for a batch over files spread over folders: a file whose lines
    // would repeat another file's, because the two share their bare name or
    // are pictures that pack to textures of one bare name, is told apart by
    // its path below the folder common to all the batch's files
    // (CommonFolder): castle/wall.tex$7$-2.png beside keep/wall.tex$7$-2.png.
    // The other files keep their bare names.
    explicit TBatchNames(const std::vector<std::string>& files);

    // The name that a line about file gives path: file itself, or what the
    // batch writes of it beside it. Its bare name, or for a file told apart
    // its path below the common folder, as the batch spells it.
    std::string Shown(const std::string& file, const std::string& path) const;

private:
    std::string FFolder;                // the common folder of the batch's files
    std::set<std::string> FToldApart;  // the files named by their path
};
