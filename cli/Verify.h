// blokconv verify: does each picture pack to exactly the texture its name names?
#pragma once

#include <string>
#include <vector>

class TConsole;

// Packs each picture in memory, writes nothing, and prints on standard
// output whether the result is identical to the texture beside the picture
// that its name names, or how the two differ. A picture whose name does not
// follow the convention, or that cannot be read, is reported on standard
// error. Returns the exit status: 0 when every picture is identical, 1
// otherwise. Raises TStdoutError when standard output cannot be written.
int RunVerify(const std::vector<std::string>& pictures, const TConsole& console);
