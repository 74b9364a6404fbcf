// The names of a --files-from list.
#pragma once

#include <string>
#include <vector>

// The names in the list at source ("-": standard input), one per line, or
// each ending with NUL when nullSeparated; empty entries are passed over, and
// every other byte is kept, blanks included. Raises the Exception of the file
// layer when the list cannot be opened or read.
std::vector<std::string> ReadFileList(const std::string& source, bool nullSeparated);
