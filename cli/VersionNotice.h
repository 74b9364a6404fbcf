// What the programs' --version prints below their name and version, as GNU
// programs do: the copyright and the licence. The version itself comes from
// the project's one version number (CMakeLists.txt) as BLOK_VERSION. The
// last line has no line end, for CLI11's version flag, which adds one.
#pragma once

inline constexpr char VersionNotice[] =
    "Copyright (C) 2026 the BLOK Packer developers.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";
