/*
 * Lines gather in the file's buffer and reach the host when it fills or at the close. The first
 * failure stays in io's pending code and stops further writing. The close then discards the output
 * instead of keeping it, so the caller must check that code between operations.
 */
#include "console/text_file.h"

#include <cstring>

namespace {

// The first code wins: a later failure is often only its consequence.
void fail(IoState& io, IoCode code) {
    if (io.pending_io_code == 0) io.pending_io_code = code;
}

void send_buffer(Host host, IoState& io, TextFile& file) {
    // Emptied before the write, so a failed block is never sent twice.
    const std::size_t count = file.buffered;
    file.buffered = 0;
    if (count == 0) return;
    std::size_t written = 0;
    const IoCode code =
        host.operations->write_file(host.context, file.handle, file.buffer, count, &written);
    if (code != 0) {
        fail(io, code);
    } else if (written < count) {
        fail(io, code_disk_write_error);
    }
}

void put_byte(Host host, IoState& io, TextFile& file, uint8_t byte) {
    // Sending at 128 keeps the index in range for the next byte. From an empty buffer, a
    // 130-character line sends 128 bytes and leaves 4, CR LF included.
    file.buffer[file.buffered++] = byte;
    if (file.buffered == text_file_buffer_size) send_buffer(host, io, file);
}

}  // namespace

void create_text_file(Host host, IoState& io, TextFile& file, const char* name) {
    store_bytes(file.name.slot(), name, std::strlen(name));
    // The close uses the handle, so the new name stored above does not disturb it.
    if (file.state == TextFileState::open_for_writing) close_text_file(host, io, file);
    file.state = TextFileState::closed;
    if (io.pending_io_code != 0) return;
    if (file.name.length == 0) {
        fail(io, code_file_not_bound);
        return;
    }
    // Room for the name's 79 characters and the NUL the host needs.
    char bound_name[80];
    std::memcpy(bound_name, file.name.bytes, file.name.length);
    bound_name[file.name.length] = '\0';
    int handle = -1;
    const IoCode code = host.operations->create_file(host.context, bound_name, &handle);
    if (code != 0) {
        fail(io, code);
        return;
    }
    file.handle = handle;
    file.buffered = 0;
    file.state = TextFileState::open_for_writing;
}

void write_text_line(Host host, IoState& io, TextFile& file, const char* text, std::size_t length) {
    if (io.pending_io_code != 0) return;
    if (file.state != TextFileState::open_for_writing) {
        fail(io, code_file_not_open_for_writing);
        return;
    }
    for (std::size_t i = 0; i < length && io.pending_io_code == 0; ++i) {
        put_byte(host, io, file, static_cast<uint8_t>(text[i]));
    }
    if (io.pending_io_code == 0) put_byte(host, io, file, '\r');
    if (io.pending_io_code == 0) put_byte(host, io, file, '\n');
}

void close_text_file(Host host, IoState& io, TextFile& file) {
    if (file.state != TextFileState::open_for_writing) {
        fail(io, code_file_not_open);
        return;
    }
    // After a failure the buffered bytes are dropped, but the handle is still closed below.
    if (io.pending_io_code == 0) send_buffer(host, io, file);
    file.buffered = 0;
    file.state = TextFileState::closed;
    // Only a file written whole takes the place of the earlier one.
    const bool keep = io.pending_io_code == 0;
    const IoCode code = host.operations->close_file(host.context, file.handle, keep);
    // The close's own failure replaces a failed write's.
    if (code != 0) io.pending_io_code = code;
}
