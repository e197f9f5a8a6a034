// An in-memory host: a scripted terminal and a small file system, with
// fixed buffers only, so a whole run can be watched without the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/host.h"

enum class ScriptStep : uint8_t { bytes, pause, resize, hang_up };

struct ScriptEvent {
    ScriptStep step;
    uint32_t offset;  // into MemoryHost::script_bytes; a resize's new columns
    uint32_t length;  // a resize's new rows
};

struct MemoryFile {
    char name[80];
    bool exists;
    bool is_directory;
    bool read_only;
    uint8_t bytes[8192];
    std::size_t length;
};

struct MemoryHost {
    // The terminal.
    bool has_terminal = true;
    int terminal_refusal = 0;  // with no terminal: the error number it was refused with
    TerminalTraits keys = {
        .erase_character = 127, .interrupt_character = 3, .erases_in_colour = true};
    TerminalSize size = {0, 0};  // as the terminal reports it; 0 for not known
    // Reported once, at the next resized wait, as the charset the terminal
    // turned out to speak.
    bool charset_change_pending = false;
    TerminalCharset changed_charset = TerminalCharset::utf8;
    ScriptEvent script[1024];
    std::size_t script_length = 0;
    std::size_t script_next = 0;
    uint32_t script_position = 0;  // within script[script_next]
    uint8_t script_bytes[65536];
    uint32_t script_bytes_used = 0;
    std::size_t read_chunk = 4096;  // the most one read returns
    uint8_t terminal_output[262144];
    std::size_t terminal_output_length = 0;
    int terminal_writes = 0;
    std::size_t terminal_write_sizes[512];  // of the first 512 writes
    int empty_terminal_writes = 0;
    bool terminal_open = false;
    bool terminal_restored = false;
    int discards = 0;
    std::size_t output_at_resize = 0;  // terminal output length at the last resize
    // Called each time the program waits for the terminal: between keys
    // when they come one at a time.
    void (*on_wait)(void* user) = nullptr;
    void* on_wait_user = nullptr;

    // Standard streams and the end.
    char standard_output[256];
    std::size_t standard_output_length = 0;
    char standard_error[256];
    std::size_t standard_error_length = 0;
    bool process_started = false;
    bool exited = false;
    int fields_reached[32];  // the fields asked, in the order they were
    int fields_reached_count = 0;
    uint8_t exit_status = 0;

    // Files, and the faults to inject into them. A created file is written
    // as `pending` and takes its name's place only at a close with keep.
    MemoryFile files[2];
    MemoryFile pending;
    IoCode create_fault = 0;
    int write_fault_request = 0;  // the 1-based write request that fails
    IoCode write_fault = 0;
    std::size_t write_fault_taken = 0;  // bytes that failing request still takes
    IoCode close_fault = 0;
    int write_requests = 0;
    std::size_t write_request_sizes[64];
    int creations = 0;
    int closes = 0;
    int closes_kept = 0;
    int open_handle = -1;
};

Host memory_host(MemoryHost& memory);

// Adds to the terminal's script.
void type_keys(MemoryHost& memory, std::string_view bytes);
void pause_typing(MemoryHost& memory);
// The terminal reports a new size; 0, 0 leaves the size as it was (a stop
// and continue also asks for a redraw).
void resize_window(MemoryHost& memory, int columns = 0, int rows = 0);
void hang_up(MemoryHost& memory);

std::string_view terminal_output(const MemoryHost& memory);
std::string_view standard_output(const MemoryHost& memory);
std::string_view standard_error(const MemoryHost& memory);

MemoryFile* find_file(MemoryHost& memory, std::string_view name);
MemoryFile& put_file(MemoryHost& memory, std::string_view name, std::string_view content);
std::string_view file_content(const MemoryFile& file);
