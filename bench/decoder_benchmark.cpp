// Decoding a full 80x25 screen image of mixed codes, beside a plain fill
// of the 2,000 cells as the floor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "screens/screen_image.h"

namespace {

// Each row: characters in several colours, a blank run, a character run of
// dots, a blink toggle and single characters: 80 cells, then a row advance.
std::vector<uint8_t> mixed_image() {
    std::vector<uint8_t> image = {0x0F, 0x10};
    for (int row = 0; row < screen_rows; ++row) {
        image.push_back(0x0A);
        image.push_back(0xB3);
        for (const char* c = "Handle [ "; *c != '\0'; ++c)
            image.push_back(static_cast<uint8_t>(*c));
        image.push_back(0x08);
        image.insert(image.end(), {0x1A, 29, '.'});  // 30 dots
        image.push_back(0x0E);
        image.insert(image.end(), {']', ' '});
        image.insert(image.end(), {0x19, 9});  // 10 blanks
        image.push_back(0x1B);
        for (int i = 0; i < 20; ++i)
            image.push_back(static_cast<uint8_t>('A' + i));
        image.push_back(0x1B);
        image.insert(image.end(), {0x19, 5});  // 6 blanks
        image.push_back(0x02);
        image.push_back(0xB3);
        image.push_back(0x18);
    }
    return image;
}

void DecodeMixedImage(benchmark::State& state) {
    const std::vector<uint8_t> image = mixed_image();
    static ScreenBuffer screen;
    for (auto _ : state) {
        decode_screen_image({image.data(), static_cast<uint16_t>(image.size())}, screen, 1, 1);
        benchmark::DoNotOptimize(screen.cells);
        benchmark::ClobberMemory();
    }
    state.counters["image_bytes"] = static_cast<double>(image.size());
    state.SetItemsProcessed(state.iterations() * screen_cell_count);
}
BENCHMARK(DecodeMixedImage);

void FillAllCells(benchmark::State& state) {
    static ScreenBuffer screen;
    uint8_t character = 'a';
    for (auto _ : state) {
        const ScreenCell cell = {character, 0x07};
        for (ScreenCell& c : screen.cells)
            c = cell;
        benchmark::DoNotOptimize(screen.cells);
        benchmark::ClobberMemory();
        ++character;
    }
    state.SetItemsProcessed(state.iterations() * screen_cell_count);
}
BENCHMARK(FillAllCells);

}  // namespace

BENCHMARK_MAIN();
