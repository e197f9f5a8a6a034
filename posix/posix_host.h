// The POSIX host's operations, one file for each part of the host:
//   posix_signals.cpp    the start and the end of the process, the signals
//   posix_terminal.cpp   /dev/tty: raw mode, waits, reads, writes, restore
//   posix_files.cpp      the application file, replaced in one step
//   host_posix.cpp       the table of operations, standard output and error
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "console/host.h"

void posix_start_process(void* context);
void posix_exit_process(void* context, uint8_t status);

TerminalOpen posix_open_terminal(void* context, KeySettings* keys, int* error_number);
TerminalWait posix_wait_for_input(void* context, int timeout_ms);
size_t posix_read_input(void* context, uint8_t* buffer, size_t capacity);
TerminalSize posix_terminal_size(void* context);
void posix_discard_input(void* context);
void posix_write_terminal(void* context, const uint8_t* bytes, size_t count);
void posix_restore_terminal(void* context);

IoCode posix_create_file(void* context, const char* name, int* handle);
IoCode posix_write_file(void* context, int handle, const uint8_t* bytes, size_t count,
                        size_t* written);
IoCode posix_close_file(void* context, int handle, bool keep);
