// The names of a --files-from list.
#pragma once

#include <string>
#include <vector>

// The names in the list at source ("-": standard input), one per line, or
// each ending with NUL when nullSeparated; empty entries are passed over, and
// every other byte is kept, blanks included. source is any file that can be
// read to its end: a regular file, a pipe, a process substitution's /dev/fd
// name, a /proc file. Raises EFOpenError when it cannot be opened (a folder
// cannot) and EReadError when reading it fails.
std::vector<std::string> ReadFileList(const std::string& source, bool nullSeparated);
