// Little-endian fields of the binary formats, read from and written to bytes.
#pragma once

#include <bit>
#include <cstdint>

inline std::uint16_t GetLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t GetLE32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void PutLE16(std::uint8_t* p, std::uint16_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutLE32(std::uint8_t* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A 16-bit word between the host's order and little-endian storage order, for
// buffers of words read from or written to a file whole. Nothing to do on a
// little-endian host; the same swap serves both directions on a big-endian one.
constexpr std::uint16_t LittleEndianWord(std::uint16_t word)
{
    if constexpr (std::endian::native == std::endian::little) {
        return word;
    } else {
        return static_cast<std::uint16_t>((word >> 8) | (word << 8));
    }
}
