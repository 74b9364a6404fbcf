// Throughput of the two conversions, of their pixel loops and of the BMP
// reader and writer, in pixels per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/PixelBuffer.h"
#include "texture/Blok.h"
#include "texture/Fbmp.h"
#include "BmpBuilder.h"
#include "TestBytes.h"

namespace {

using test_support::Bytes;
using test_support::ScratchDir;

// Call it after the timed loop, when iterations() holds the final count. With side 4096 each
// iteration counts 16,777,216 pixels, which the library divides by the measured time to give items
// per second.
void CountPixels(benchmark::State& state, std::int64_t pixels)
{
    state.SetItemsProcessed(state.iterations() * pixels);
}

// The fixed seed gives each run the same pixels, so figures from two runs can be compared. The
// parameters 7 and -2 are carried into the name of the picture that unpacking makes.
std::string WriteTexture(const ScratchDir& folder, int side)
{
    const auto header = EncodeBlokHeader(MakeBlokHeader(side, side, 7, -2));
    Bytes file(header.begin(), header.end());
    // The cast comes first so that the product is worked out in std::size_t rather than int. A
    // side of 256 adds 131,072 payload bytes, two for each pixel.
    file.resize(file.size() + static_cast<std::size_t>(side) * side * 2);
    std::mt19937 random(1);
    // Filling starts past the header, which must stay as encoded for the converter to know the
    // size.
    for (auto byte = file.begin() + BlokHeaderSize; byte != file.end(); ++byte) *byte = static_cast<std::uint8_t>(random());
    const std::string path = folder / (std::to_string(side) + ".tex");
    test_support::WriteFile(path, file);
    return path;
}

// A BMP file with a 40-byte header, a colour table of that many entries and
// the stored rows.
Bytes BmpFile(int side, int bitCount, std::uint32_t compression, int tableEntries, const Bytes& rows)
{
    std::vector<std::uint32_t> table;
    // Gives every index its own colour: entry 1 is 0x010203, entry 2 is 0x020406. With no entries
    // the table stays empty, as the 16-bit and 32-bit benchmarks want it.
    for (int i = 0; i < tableEntries; ++i) table.push_back(static_cast<std::uint32_t>(i * 0x010203));
    return test_support::BuildBmp({.Width = side,
                                   .Height = side,
                                   .BitCount = static_cast<std::uint16_t>(bitCount),
                                   .Compression = compression,
                                   .Palette = std::move(table),
                                   .Pixels = rows});
}

Bytes RandomRows(int side, int bitCount)
{
    // Sized by whole scan lines, so any padding at the end of a row is present and filled with
    // random bytes too.
    Bytes rows(static_cast<std::size_t>(BytesPerScanLine(side, bitCount) * side));
    std::mt19937 random(2);
    for (auto& byte : rows) byte = static_cast<std::uint8_t>(random());
    return rows;
}

// RLE8 as paint programs write it: runs of up to 255 pixels, an end of line
// after each row, an end of bitmap at the close.
Bytes Rle8Rows(int side)
{
    Bytes rows;
    for (int y = 0; y < side; ++y) {
        // Each run covers 16 pixels, or what is left of the row: a side of 40 gives runs of 16, 16
        // and 8. A row of 4096 pixels takes 256 runs, 512 bytes before its end mark.
        for (int x = 0; x < side; x += 16) {
            rows.push_back(static_cast<std::uint8_t>(std::min(16, side - x)));
            // The cast keeps the low eight bits of the sum, so the index stays within a table of
            // 256 entries; neighbouring runs differ in colour.
            rows.push_back(static_cast<std::uint8_t>(x + y));
        }
        rows.insert(rows.end(), {0, 0});
    }
    rows.insert(rows.end(), {0, 1});
    return rows;
}

void BM_Unpack(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    ScratchDir folder;
    const std::string texture = WriteTexture(folder, side);
    TBlokConverter converter;
    TStringList lines;
    for (auto _ : state) {
        converter.Unpack(texture, lines);
        // Emptied on each pass so that the list cannot grow with the number of iterations.
        lines.Clear();
    }
    CountPixels(state, std::int64_t{side} * side);
}

void BM_Pack(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    ScratchDir folder;
    const std::string texture = WriteTexture(folder, side);
    TBlokConverter converter;
    TStringList lines;
    // One unpacking before the timed loop makes the picture to pack, and its first line is that
    // picture's bare name. The path is kept in a string of its own, because the loop clears the
    // list.
    converter.Unpack(texture, lines);
    const std::string picture = folder / lines.Get(0);
    for (auto _ : state) {
        converter.Pack(picture, lines);
        lines.Clear();
    }
    CountPixels(state, std::int64_t{side} * side);
}

// Returns the picture it was given, so that a call can be chained onto it. It sets size and format
// only and draws nothing.
TFBitmap& Sized(TFBitmap& picture, int side)
{
    picture.SetWidth(side);
    picture.SetHeight(side);
    picture.SetPixelFormat(pf24bit);
    return picture;
}

// Unpacking's pixel loop alone: Rgb555ToColor and WritePixel along the rows.
void BM_WritePixelSweep(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    TFBitmap picture;
    Sized(picture, side);
    const Bytes rows = RandomRows(side, 16);
    TPayloadWords payload(static_cast<std::size_t>(side) * side);
    // The copy fits only while a 16-bit row needs no padding, that is for an even side. At 4096
    // both buffers hold 33,554,432 bytes.
    std::memcpy(payload.data(), rows.data(), rows.size());
    for (auto _ : state) {
        PayloadToPicture(payload.data(), picture);
        // Nothing else reads the picture, so without this the compiler could drop the work being
        // measured.
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
    CountPixels(state, std::int64_t{side} * side);
}

// Packing's pixel loop alone: ReadPixel and ColorToRgb555 along the rows.
void BM_ReadPixelSweep(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    TFBitmap picture;
    Sized(picture, side);
    TPayloadWords payload(static_cast<std::size_t>(side) * side);
    for (auto _ : state) {
        // The picture is never drawn on, so each pass converts the same pixels it had after
        // sizing.
        PictureToPayload(picture, payload.data());
        benchmark::DoNotOptimize(payload.data());
    }
    CountPixels(state, std::int64_t{side} * side);
}

void BM_SaveToFile24(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    ScratchDir folder;
    TFBitmap picture;
    Sized(picture, side);
    // Every pass saves to the same name, so only one file is left in the scratch folder however
    // many iterations run.
    for (auto _ : state) picture.SaveToFile(folder / "p.bmp");
    CountPixels(state, std::int64_t{side} * side);
}

void BM_LoadFromFile24(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    ScratchDir folder;
    {
        // The inner block destroys the source picture before timing starts, so its pixels do not
        // take up memory during the loads.
        TFBitmap picture;
        Sized(picture, side).SaveToFile(folder / "p.bmp");
    }
    for (auto _ : state) {
        // A new bitmap for each pass makes its construction and destruction part of the measured
        // time.
        TBitmap loaded;
        loaded.LoadFromFile(folder / "p.bmp");
        benchmark::DoNotOptimize(loaded.Width());
    }
    CountPixels(state, std::int64_t{side} * side);
}

// Loading from memory, so that the figure is the decoder's alone. Each
// stream's copy of the file is made outside the timed part.
void LoadFromMemory(benchmark::State& state, const Bytes& file, int side)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Loading uses up the stream, so each pass needs a new one. It is destroyed at the end of
        // the pass, when the clock is running again.
        TMemoryStream stream(file);
        state.ResumeTiming();
        TBitmap loaded;
        loaded.LoadFromStream(stream);
        benchmark::DoNotOptimize(loaded.Width());
    }
    CountPixels(state, std::int64_t{side} * side);
}

void BM_Load8(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    // 256 table entries cover every value a random byte can have, so no index falls outside the
    // table.
    LoadFromMemory(state, BmpFile(side, 8, 0, 256, RandomRows(side, 8)), side);
}

void BM_Load16(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    // Compression 0 with no colour table: each pixel's two bytes hold the colour itself.
    LoadFromMemory(state, BmpFile(side, 16, 0, 0, RandomRows(side, 16)), side);
}

void BM_Load32(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    LoadFromMemory(state, BmpFile(side, 32, 0, 0, RandomRows(side, 32)), side);
}

void BM_LoadRle8(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    // Compression 1 marks the rows as RLE8, so they must come from Rle8Rows; random bytes would
    // not form valid runs.
    LoadFromMemory(state, BmpFile(side, 8, 1, 256, Rle8Rows(side)), side);
}

}  // namespace

// The argument is the side in pixels. The whole conversions run at 256 and at 4096, a 256-fold
// step in pixels, which shows how the cost per pixel changes with size.
BENCHMARK(BM_Unpack)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePixelSweep)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPixelSweep)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveToFile24)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromFile24)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load8)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load16)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load32)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRle8)->Arg(4096)->Unit(benchmark::kMillisecond);
