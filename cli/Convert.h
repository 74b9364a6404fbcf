// blokconv's batches: unpack, pack, and each file by its content.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "texture/Batch.h"

class TConsole;

struct TConvertOptions {
    TBatchOperation Operation = TBatchOperation::ByContent;
    TPictureFormat PictureFormat = TPictureFormat::Bmp;  // what unpacking writes
    // The files and folders, in the order given: the FILE operands, then the
    // names of a --files-from list.
    std::vector<std::string> Paths;
    std::string OutputDir;   // empty: each output beside its input
    bool Recursive = false;  // walk folders (always so by content)
    bool NoClobber = false;  // keep every existing output
    bool Force = false;      // also replace outputs not of the kind written
    bool Backup = false;     // keep each replaced output as NAME~
    bool DryRun = false;     // say what would be written, write nothing
    bool KeepGoing = false;  // go on after a file's error
    bool Verbose = false;    // a summary line on stderr at the end
    unsigned Jobs = 1;       // files converted at once (TBatchSettings::Jobs)
    std::int64_t MemoryBudget = 0;  // --memory: what they may hold together; 0: the default
    bool NoSync = false;            // --no-sync: leave the outputs' file systems unsynced at the end
};

// Runs the batch over every file, or up to the first error without
// KeepGoing. Each line a file reports goes to the console's standard output
// (none when it is quiet); warnings and errors go to its standard error,
// each starting with the file it concerns. A write error on standard output
// ends the batch with its own line. Returns the exit status: 0 when every
// file was done, 1 when a file failed or standard output could not be written.
int RunConvert(const TConvertOptions& options, const TConsole& console);

// Packs one picture as `blokconv pack` does, for blokconv watch: the
// texture's line on standard output, the warnings and an error on standard
// error. True when the texture was written. Raises TStdoutError when
// standard output cannot take the line.
bool PackSavedPicture(const TBatchFile& picture, const TConsole& console);
