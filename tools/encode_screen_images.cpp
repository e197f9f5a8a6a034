// Writes the source file of the two stored screen images, crunched from
// their layouts: build/tools/encode_screen_images > screens/stored_images.cpp
// A test keeps the stored bytes in step with the layouts.
#include <cstdint>
#include <cstdio>

#include "screens/screen_layout.h"

namespace {

bool print_image(const char* name, const ScreenLayout& layout) {
    uint8_t image[4096];
    const std::size_t length = encode_screen_layout(layout, image, sizeof image);
    // A length of 0 means the layout could not be encoded. The message goes to stderr because
    // stdout is the source file being made.
    if (length == 0) {
        std::fprintf(stderr, "%s: the layout is not well formed\n", name);
        return false;
    }
    std::printf("\nconst uint8_t %s_bytes[%zu] = {", name, length);
    for (std::size_t i = 0; i < length; ++i) {
        // Starts a new line at bytes 0, 12, 24 and so on, so each full line holds twelve.
        std::printf("%s0x%02X,", i % 12 == 0 ? "\n    " : " ", image[i]);
    }
    std::printf("\n};\n");
    return true;
}

}  // namespace

int main() {
    std::printf(
        "// Made by tools/encode_screen_images from screens/screen_layouts.cpp;\n"
        "// change the layouts, not these bytes.\n"
        "#include \"screens/form_screens.h\"\n\nnamespace {\n\n// clang-format off");
    // Text already printed stays in the output when this fails, so only the exit status 1 tells
    // that the file is incomplete.
    if (!print_image("form_screen_image", form_screen_layout)) return 1;
    if (!print_image("closing_screen_image", closing_screen_layout)) return 1;
    // The two images are defined after the unnamed namespace closes, and their names must match
    // the "_bytes" arrays that print_image wrote.
    std::printf(
        "// clang-format on\n\n}  // namespace\n\n"
        "const ScreenImage form_screen_image = {form_screen_image_bytes, sizeof "
        "form_screen_image_bytes};\n"
        "const ScreenImage closing_screen_image = {closing_screen_image_bytes,\n"
        "                                          sizeof closing_screen_image_bytes};\n");
    return 0;
}
