// Everything the program needs of its host: the terminal, standard output
// and error, the application file, the process end. The program reaches
// the host only through this record of operations, so the console, the
// form run and the file logic run unchanged against an in-memory host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/key_decoder.h"

enum class TerminalOpen : uint8_t { opened, no_terminal };

enum class TerminalWait : uint8_t {
    input,      // bytes are waiting
    resized,    // the window changed size, or the screen must be redrawn
    timed_out,  // nothing came within the timeout
    hung_up,    // the terminal is gone
};

// File results are the run-time error codes: 0 for success.
using IoCode = uint16_t;

struct HostOperations {
    // Makes sure standard input, output and error are open, and takes over
    // the break signals, crash signals and arithmetic faults.
    void (*start_process)(void* context);

    // Opens the controlling terminal, saves its modes and puts it into
    // raw mode without discarding keys typed ahead.
    TerminalOpen (*open_terminal)(void* context, KeySettings* keys);
    // Waits up to timeout_ms (negative: without limit) for something to read.
    TerminalWait (*wait_for_input)(void* context, int timeout_ms);
    // Reads what is waiting, without blocking; 0 when nothing is.
    std::size_t (*read_input)(void* context, uint8_t* buffer, std::size_t capacity);
    // Throws away every key still waiting unread.
    void (*discard_input)(void* context);
    // Sends the bytes whole, however many requests the terminal needs.
    void (*write_terminal)(void* context, const uint8_t* bytes, std::size_t count);
    // Resets the colours and gives the terminal back its modes as found.
    void (*restore_terminal)(void* context);

    void (*write_standard_output)(void* context, const char* bytes, std::size_t count);
    void (*write_standard_error)(void* context, const char* bytes, std::size_t count);

    // Creates the named file in the current directory, or empties it.
    IoCode (*create_file)(void* context, const char* name, int* handle);
    // One write request; *written tells how many bytes the host took.
    IoCode (*write_file)(void* context, int handle, const uint8_t* bytes, std::size_t count,
                         std::size_t* written);
    IoCode (*close_file)(void* context, int handle);

    // Gives back what start_process took over, then ends the process with
    // the status. Does not return on the real host.
    void (*exit_process)(void* context, uint8_t status);
};

struct Host {
    const HostOperations* operations;
    void* context;
};

// The host this program runs on: the POSIX terminal and file system.
Host posix_host();
