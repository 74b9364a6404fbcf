// Throughput of the two conversions and of the BMP reader and writer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "texture/Blok.h"
#include "texture/Fbmp.h"

namespace {

std::string ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "blok-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern + "/";
}

std::string WriteTexture(const std::string& folder, int side)
{
    TBlokHeader header;
    header.Magic = BlokMagic;
    header.Version = BlokVersion;
    header.Width = side;
    header.Height = side;
    header.Param1 = 7;
    header.Param2 = -2;
    const auto headerBytes = EncodeBlokHeader(header);
    std::vector<char> payload(static_cast<std::size_t>(side) * side * 2);
    std::mt19937 random(1);
    for (auto& byte : payload) byte = static_cast<char>(random());
    const std::string path = folder + "t" + std::to_string(side) + ".tex";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(headerBytes.data()), headerBytes.size());
    out.write(payload.data(), static_cast<std::streamsize>(payload.size()));
    return path;
}

void SetPixelCounters(benchmark::State& state, std::int64_t side)
{
    state.SetItemsProcessed(state.iterations() * side * side);
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(side * side) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Unpack(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const std::string folder = ScratchFolder();
    const std::string texture = WriteTexture(folder, side);
    TBlokConverter converter;
    TStringList lines;
    for (auto _ : state) {
        converter.Unpack(texture, lines);
        lines.Clear();
    }
    SetPixelCounters(state, side);
    std::filesystem::remove_all(folder);
}

void BM_Pack(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const std::string folder = ScratchFolder();
    const std::string texture = WriteTexture(folder, side);
    TBlokConverter converter;
    TStringList lines;
    converter.Unpack(texture, lines);
    const std::string picture = folder + lines.Get(0);
    for (auto _ : state) {
        converter.Pack(picture, lines);
        lines.Clear();
    }
    SetPixelCounters(state, side);
    std::filesystem::remove_all(folder);
}

// The pixel loops alone, without any file: what the conversions cost per pixel.
void BM_WritePixelSweep(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    TFBitmap picture;
    picture.SetWidth(side);
    picture.SetHeight(side);
    picture.SetPixelFormat(pf24bit);
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(side) * side * 2, 0x5A);
    for (auto _ : state) {
        const std::uint8_t* word = payload.data();
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x, word += 2) {
                picture.WritePixel(x, y, Rgb555ToColor(static_cast<std::int16_t>(word[0] | (word[1] << 8))));
            }
        }
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
    SetPixelCounters(state, side);
}

void BM_LoadBmp24(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    TBitmap picture;
    picture.SetWidth(side);
    picture.SetHeight(side);
    picture.SetPixelFormat(pf24bit);
    TMemoryStream file;
    picture.SaveToStream(file);
    for (auto _ : state) {
        TMemoryStream input(file.Bytes());
        TBitmap loaded;
        loaded.LoadFromStream(input);
        benchmark::DoNotOptimize(loaded.Width());
    }
    SetPixelCounters(state, side);
}

}  // namespace

BENCHMARK(BM_Unpack)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePixelSweep)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBmp24)->Arg(2048)->Unit(benchmark::kMillisecond);
