// The POSIX host: the table of its operations, and standard output and
// error. Only the files of this folder, and the caller's host built on
// them, touch termios, the tty, signals, POSIX file calls and errno.
#include "posix/posix_host.h"

#include <string.h>
#include <unistd.h>

#include "console/host.h"
#include "posix/posix_state.h"

void posix_write_standard_output(void*, const char* bytes, size_t count) {
    write_all(STDOUT_FILENO, bytes, count);
}

void posix_write_standard_error(void*, const char* bytes, size_t count) {
    write_all(STDERR_FILENO, bytes, count);
}

const char* posix_error_text(void*, int error_number) {
    return strerror(error_number);
}

namespace {

void posix_field_reached(void*, int) {}  // the local terminal keeps no log

bool posix_charset_changed(void*, TerminalCharset*) {
    return false;  // the local terminal speaks what it was set to speak
}

constexpr HostOperations posix_operations = {
    .start_process = posix_start_process,
    .open_terminal = posix_open_terminal,
    .error_text = posix_error_text,
    .wait_for_input = posix_wait_for_input,
    .read_input = posix_read_input,
    .terminal_size = posix_terminal_size,
    .charset_changed = posix_charset_changed,
    .discard_input = posix_discard_input,
    .write_terminal = posix_write_terminal,
    .restore_terminal = posix_restore_terminal,
    .write_standard_output = posix_write_standard_output,
    .write_standard_error = posix_write_standard_error,
    .create_file = posix_create_file,
    .write_file = posix_write_file,
    .close_file = posix_close_file,
    .field_reached = posix_field_reached,
    .exit_process = posix_exit_process,
};

}  // namespace

Host posix_host() {
    return {&posix_operations, nullptr};
}

PosixOutcome posix_outcome() {
    return {posix_terminal.reason, posix_replacement.committed != 0, posix_replacement.final_path};
}
