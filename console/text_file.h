// A text file written line by line through a 128-byte buffer. Every
// operation leaves its result in the pending result code, for check_io.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/fixed_string.h"
#include "console/host.h"
#include "console/io_state.h"

inline constexpr std::size_t text_file_buffer_size = 128;

enum class TextFileState : uint8_t { unbound, closed, open_for_writing };

struct TextFile {
    FixedString<79> name;
    TextFileState state;
    int handle;
    uint8_t buffer[text_file_buffer_size];
    std::size_t buffered;  // 0 to 127 between operations
};

// Binds the name, then creates the file, or empties it, for writing.
void create_text_file(Host host, IoState& io, TextFile& file, const char* name);

// Appends the text and CR LF; a full buffer goes to the file at once.
void write_text_line(Host host, IoState& io, TextFile& file, const char* text, std::size_t length);

// Sends what the buffer holds, then closes the file.
void close_text_file(Host host, IoState& io, TextFile& file);
