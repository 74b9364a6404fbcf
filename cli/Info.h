// blokconv info: what a texture or a picture holds.
#pragma once

#include <string>
#include <vector>

class TConsole;

enum class TInfoFormat {
    Text,  // aligned labels, a blank line between files
    Json,  // one JSON array of objects, one per file
};

// Describes each file on standard output: a texture's size, parameters,
// payload and bit-15 pixels; a picture's size, BMP or PNG form, what its
// name says and its inexact pixels; a BMP's rows, a PNG's alpha and the
// bit-15 pixels it gives. A file that cannot be described is reported on
// standard error (and, in JSON, as an object with "file" and "error").
// Returns the exit status: 0 when every file was described, 1 otherwise.
// Raises TStdoutError when standard output cannot be written.
int RunInfo(const std::vector<std::string>& files, TInfoFormat format, const TConsole& console);
