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

// Guards the run never meets: the file was never bound, is not open, or
// is not open for writing.
inline constexpr IoCode code_file_not_bound = 102;
inline constexpr IoCode code_file_not_open = 103;
inline constexpr IoCode code_file_not_open_for_writing = 105;
// A write request that took fewer bytes than given: the disk is full.
inline constexpr IoCode code_disk_write_error = 101;
// What the host's file operations report, as the codes of the platform the
// form was drawn for.
inline constexpr IoCode code_path_not_found = 3;
inline constexpr IoCode code_too_many_open_files = 4;
inline constexpr IoCode code_access_denied = 5;
inline constexpr IoCode code_disk_write_protected = 150;
inline constexpr IoCode code_unknown_unit = 151;
inline constexpr IoCode code_drive_not_ready = 152;
inline constexpr IoCode code_write_fault = 160;
inline constexpr IoCode code_general_failure = 162;

// Binds the name, then creates the file, or empties it, for writing.
void create_text_file(Host host, IoState& io, TextFile& file, const char* name);

// Appends the text and CR LF; a full buffer goes to the file at once.
void write_text_line(Host host, IoState& io, TextFile& file, const char* text, std::size_t length);

// Sends what the buffer holds, then closes the file.
void close_text_file(Host host, IoState& io, TextFile& file);
