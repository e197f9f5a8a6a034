// Everything the program needs of its host: the terminal, standard output
// and error, the application file, the process end. The program reaches
// the host only through this record of operations, so the console, the
// form run and the file logic run unchanged against an in-memory host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/io_state.h"
#include "console/terminal_traits.h"

enum class TerminalOpen : uint8_t {
    opened,
    no_terminal,  // there is none to run on, or it cannot move the cursor
    failed,       // there is one, but the system refused it: see the error number
};

enum class TerminalWait : uint8_t {
    input,      // bytes are waiting
    resized,    // the window changed size, or the program was stopped and
                // continued: the whole screen must be redrawn
    timed_out,  // nothing came within the timeout
    hung_up,    // the terminal is gone
};

struct HostOperations {
    // Makes sure standard input, output and error are open, and takes over
    // the break signals, crash signals and arithmetic faults.
    void (*start_process)(void* context);

    // Opens the terminal (the controlling one, or a caller's connection),
    // saves its modes and puts it into raw mode without discarding keys
    // typed ahead, and tells what it is: its editing keys, its charset, how
    // it erases. On failure the system's error number is left in
    // *error_number.
    TerminalOpen (*open_terminal)(void* context, TerminalTraits* traits, int* error_number);
    // The system's text for an error number, for messages.
    const char* (*error_text)(void* context, int error_number);
    // Waits up to timeout_ms (negative: without limit) for something to read.
    TerminalWait (*wait_for_input)(void* context, int timeout_ms);
    // Reads what is waiting, without blocking; 0 when nothing is. A
    // terminal found gone here is reported by the next wait.
    std::size_t (*read_input)(void* context, uint8_t* buffer, std::size_t capacity);
    // The terminal's size as it is now; asked at the start and after each
    // resized wait.
    TerminalSize (*terminal_size)(void* context);
    // Whether the terminal turned out to speak another charset than it was
    // taken to (a caller's terminal guessed to be code page 437 that types
    // UTF-8), and which; asked after each resized wait, and true once for
    // each change. The whole screen is then sent anew in it.
    bool (*charset_changed)(void* context, TerminalCharset* now);
    // Throws away every key still waiting unread.
    void (*discard_input)(void* context);
    // Sends the bytes whole, however many requests the terminal needs.
    void (*write_terminal)(void* context, const uint8_t* bytes, std::size_t count);
    // Resets the colours and gives the terminal back its modes as found.
    void (*restore_terminal)(void* context);

    void (*write_standard_output)(void* context, const char* bytes, std::size_t count);
    void (*write_standard_error)(void* context, const char* bytes, std::size_t count);

    // Starts the named file of the current directory anew. What is written
    // replaces an earlier file of that name only when it is closed with
    // keep; until then the earlier file stays as it was. (A device, a FIFO,
    // or a file whose directory takes no new file is written in place.)
    IoCode (*create_file)(void* context, const char* name, int* handle);
    // One write request; *written tells how many bytes the host took.
    IoCode (*write_file)(void* context, int handle, const uint8_t* bytes, std::size_t count,
                         std::size_t* written);
    // Closes the file; with keep, what was written takes the place of the
    // earlier file, in one step. Without keep, or at an exit before the
    // close, what was written is thrown away.
    IoCode (*close_file)(void* context, int handle, bool keep);

    // Told which field (1-25) is being asked, for a host that keeps a log.
    void (*field_reached)(void* context, int entry);

    // Gives back what start_process took over, then ends the process with
    // the status. Does not return on the real host.
    void (*exit_process)(void* context, uint8_t status);
};

struct Host {
    const HostOperations* operations;
    void* context;
};
