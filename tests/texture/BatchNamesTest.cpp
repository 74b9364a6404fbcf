/*
 * Checks the names that a batch prints for its files and outputs, with a table of path lists and
 * the names expected for them. TBatchNames is built from the whole list, since a clash shows only
 * when files are compared; Shown then takes the file whose line is printed and the path to name. A
 * name stays bare unless lines would repeat, and then it starts below the folder common to the
 * batch.
 */
#include "texture/BatchNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(BatchNames, FilesWhoseLinesWouldRepeatAreNamedBelowTheCommonFolder)
{
    // Lines can clash even when the bare names differ: wall.tex$7$-2.png and wall.tex$1$1.bmp both
    // pack to wall.tex, so both get their folder.
    struct Case {
        const char* about;
        std::vector<std::string> files;
        std::vector<std::string> shown;  // the name of each file's own line
        std::string output;              // what the first file writes
        std::string outputShown;
    } const cases[] = {
        {"files of one folder", {"/m/a.tex", "/m/b.tex"}, {"a.tex", "b.tex"}, "/m/a.tex$1$2.bmp", "a.tex$1$2.bmp"},
        {"one bare name in two folders; another name stays bare",
         {"/m/castle/wall.tex", "/m/keep/wall.tex", "/m/keep/gate.tex"},
         {"castle/wall.tex", "keep/wall.tex", "gate.tex"},
         "/m/castle/wall.tex$7$-2.png",
         "castle/wall.tex$7$-2.png"},
        {"pictures of one name",
         {"/m/castle/wall.tex$7$-2.png", "/m/keep/wall.tex$7$-2.png"},
         {"castle/wall.tex$7$-2.png", "keep/wall.tex$7$-2.png"},
         "/m/castle/wall.tex",
         "castle/wall.tex"},
        {"pictures of two names that pack to textures of one",
         {"/m/castle/wall.tex$7$-2.png", "/m/keep/wall.tex$1$1.bmp"},
         {"castle/wall.tex$7$-2.png", "keep/wall.tex$1$1.bmp"},
         "/m/castle/wall.tex",
         "castle/wall.tex"},
        {"a texture and a picture of its name: no line repeats",
         {"/m/castle/wall.tex", "/m/keep/wall.tex$7$-2.bmp"},
         {"wall.tex", "wall.tex$7$-2.bmp"},
         "/m/castle/wall.tex$1$1.bmp",
         "wall.tex$1$1.bmp"},
        {"one name beside and below", {"/m/a.tex", "/m/deep/a.tex"}, {"a.tex", "deep/a.tex"}, "/m/a.tex$0$0.bmp",
         "a.tex$0$0.bmp"},
        {"numbers that are no numbers pack to nothing",
         {"/m/a/w$x$1.bmp", "/m/b/w$y$1.bmp"},
         {"w$x$1.bmp", "w$y$1.bmp"},
         "/m/a/w",
         "w"},
        {"relative paths", {"castle/wall.tex", "keep/wall.tex"}, {"castle/wall.tex", "keep/wall.tex"},
         "castle/wall.tex$7$-2.bmp", "castle/wall.tex$7$-2.bmp"},
        {"one file named twice", {"/m/a.tex", "/m/a.tex"}, {"a.tex", "a.tex"}, "/m/a.tex$1$2.bmp", "a.tex$1$2.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.about);
        const TBatchNames names(c.files);
        std::vector<std::string> shown;
        for (const std::string& file : c.files) shown.push_back(names.Shown(file, file));
        EXPECT_EQ(shown, c.shown);
        // The output is not in the list, so its name follows the file's: where the first file
        // shows as castle/wall.tex, its output keeps castle/ too.
        EXPECT_EQ(names.Shown(c.files.front(), c.output), c.outputShown);
    }
}

}  // namespace
