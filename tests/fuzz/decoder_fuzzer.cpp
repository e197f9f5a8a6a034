// Decodes arbitrary bytes at arbitrary origins. The image sits in a buffer
// of exactly its length, so the sanitizer sees any read past it, and the
// screen lies between guard cells that must never change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "screens/screen_image.h"

namespace {

struct GuardedScreen {
    ScreenCell before[256];
    ScreenBuffer screen;
    ScreenCell after[256];
};

constexpr ScreenCell guard = {0xEE, 0xEE};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2 || size - 2 > 0xFFFF) return 0;
    const int column = data[0] % screen_columns + 1;
    const int row = data[1] % screen_rows + 1;
    const std::size_t length = size - 2;
    std::unique_ptr<uint8_t[]> image(new uint8_t[length > 0 ? length : 1]);
    if (length > 0) std::memcpy(image.get(), data + 2, length);

    static GuardedScreen guarded;
    for (ScreenCell& cell : guarded.before)
        cell = guard;
    for (ScreenCell& cell : guarded.after)
        cell = guard;
    for (ScreenCell& cell : guarded.screen.cells)
        cell = {'#', 0x5A};

    decode_screen_image({image.get(), static_cast<uint16_t>(length)}, guarded.screen, column, row);

    for (const ScreenCell& cell : guarded.before) {
        if (cell.character != guard.character || cell.attribute != guard.attribute) std::abort();
    }
    for (const ScreenCell& cell : guarded.after) {
        if (cell.character != guard.character || cell.attribute != guard.attribute) std::abort();
    }
    // Nothing before the origin is painted.
    const int origin = cell_index(column, row);
    for (int i = 0; i < origin; ++i) {
        if (guarded.screen.cells[i].character != '#' || guarded.screen.cells[i].attribute != 0x5A) {
            std::abort();
        }
    }
    return 0;
}
