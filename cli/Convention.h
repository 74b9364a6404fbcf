// How blokconv's messages spell the picture names that carry a texture's.
#pragma once

#include <string_view>

inline constexpr std::string_view ConventionPattern = "<texture name>$<param1>$<param2>.bmp or .png";
