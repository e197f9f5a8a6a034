/*
 * Stands in for the operating system in tests: input comes from a script of events, and terminal
 * output, standard output, files and the exit status are kept in one MemoryHost. A test adds
 * events with type_keys, pause_typing, resize_window and hang_up; the program then uses up the
 * script through wait_for_input and read_input, by way of the operation table that memory_host
 * hands out. A created file is built in a pending slot and joins the stored files only when it is
 * closed with keep and no fault. Fault fields in MemoryHost make chosen operations fail, and
 * counters record what was asked for.
 */
#include "tests/support/memory_host.h"

#include <cstdlib>
#include <cstring>

namespace {

// The one handle create_file gives out; write_file aborts the test on any other, which catches
// writes without a successful create.
constexpr int pending_handle = 10;

// The context is the MemoryHost address that memory_host put into the Host.
MemoryHost& from(void* context) {
    return *static_cast<MemoryHost*>(context);
}

// The bytes of all events lie one after another in script_bytes, and each event keeps its offset
// and length. Typing "ab" and then "c" into an empty script gives offsets 0 and 2.
void add_event(MemoryHost& memory, ScriptStep step, std::string_view bytes) {
    ScriptEvent& event = memory.script[memory.script_length++];
    event = {step, memory.script_bytes_used, static_cast<uint32_t>(bytes.size())};
    // An empty view may hold a null pointer, which memcpy must not be given even for a count of 0.
    if (!bytes.empty()) {
        std::memcpy(memory.script_bytes + memory.script_bytes_used, bytes.data(), bytes.size());
    }
    memory.script_bytes_used += static_cast<uint32_t>(bytes.size());
}

bool at_bytes(const MemoryHost& memory) {
    return memory.script_next < memory.script_length &&
           memory.script[memory.script_next].step == ScriptStep::bytes;
}

// Moves past byte events that have been read to the end, and past empty ones. Without this a wait
// would report input where read_input has nothing left to give.
void skip_finished_bytes(MemoryHost& memory) {
    while (at_bytes(memory) && memory.script_position >= memory.script[memory.script_next].length) {
        ++memory.script_next;
        memory.script_position = 0;
    }
}

void start_process(void* context) {
    from(context).process_started = true;
}

TerminalOpen open_terminal(void* context, TerminalTraits* keys, int* error_number) {
    MemoryHost& memory = from(context);
    *error_number = memory.terminal_refusal;
    // Without a terminal, a refusal number other than 0 means that opening failed with that error;
    // 0 means that there is none to open.
    if (!memory.has_terminal) {
        return memory.terminal_refusal != 0 ? TerminalOpen::failed : TerminalOpen::no_terminal;
    }
    memory.terminal_open = true;
    *keys = memory.keys;
    return TerminalOpen::opened;
}

TerminalWait wait_for_input(void* context, int timeout_ms) {
    MemoryHost& memory = from(context);
    // Runs before the script is looked at, so a test's hook can check the state or add events that
    // this same wait will see.
    if (memory.on_wait != nullptr) memory.on_wait(memory.on_wait_user);
    for (;;) {
        skip_finished_bytes(memory);
        // The end of the script counts as a lost terminal, so a program that wants more input than
        // was scripted gets an answer instead of waiting for ever.
        if (memory.script_next >= memory.script_length) return TerminalWait::hung_up;
        const ScriptEvent& event = memory.script[memory.script_next];
        switch (event.step) {
            case ScriptStep::bytes:
                // The bytes stay in the script; read_input is what uses them up.
                return TerminalWait::input;
            case ScriptStep::pause:
                // A pause is used up either way. With a timeout of 0 or more it ends the wait;
                // with a negative one the loop goes on to the next event.
                ++memory.script_next;
                if (timeout_ms >= 0) return TerminalWait::timed_out;
                break;  // nobody waits for a pause without a timeout
            case ScriptStep::resize:
                // A resize event keeps its columns in offset and its rows in length. With 0
                // columns the size stays as it is, but the wait still reports a resize.
                if (event.offset != 0) {
                    memory.size = {static_cast<int>(event.offset), static_cast<int>(event.length)};
                }
                ++memory.script_next;
                // Marks where the output stood at the resize, so a test can look at just what was
                // written after it.
                memory.output_at_resize = memory.terminal_output_length;
                return TerminalWait::resized;
            case ScriptStep::hang_up:
                // The event isn't passed over, so every later wait hangs up as well.
                return TerminalWait::hung_up;
        }
    }
}

TerminalSize terminal_size(void* context) {
    return from(context).size;
}

bool charset_changed(void* context, TerminalCharset* now) {
    MemoryHost& memory = from(context);
    // A change is reported once: the flag is cleared before the new charset is handed over.
    if (!memory.charset_change_pending) return false;
    memory.charset_change_pending = false;
    *now = memory.changed_charset;
    return true;
}

std::size_t read_input(void* context, uint8_t* buffer, std::size_t capacity) {
    MemoryHost& memory = from(context);
    skip_finished_bytes(memory);
    // A pause, resize or hang-up stands next, or the script is over: nothing has arrived to read.
    if (!at_bytes(memory)) return 0;
    const ScriptEvent& event = memory.script[memory.script_next];
    // Gives the least of what is left, the caller's room and read_chunk. Five typed bytes with a
    // read_chunk of 2 arrive as 2, 2 and 1, which lets a test split a key sequence over several
    // reads.
    std::size_t count = event.length - memory.script_position;
    if (count > capacity) count = capacity;
    if (count > memory.read_chunk) count = memory.read_chunk;
    std::memcpy(buffer, memory.script_bytes + event.offset + memory.script_position, count);
    memory.script_position += static_cast<uint32_t>(count);
    return count;
}

void discard_input(void* context) {
    MemoryHost& memory = from(context);
    ++memory.discards;
    // Only what has already arrived goes: the bytes up to the next pause.
    while (at_bytes(memory)) {
        ++memory.script_next;
        // A partly read event is dropped whole, so the position must go back to 0 or the next byte
        // event would start in its middle.
        memory.script_position = 0;
    }
}

void write_terminal(void* context, const uint8_t* bytes, std::size_t count) {
    MemoryHost& memory = from(context);
    // Sizes are kept for the first 512 writes only, while the count goes on.
    if (memory.terminal_writes < 512) memory.terminal_write_sizes[memory.terminal_writes] = count;
    ++memory.terminal_writes;
    if (count == 0) ++memory.empty_terminal_writes;
    const std::size_t room = sizeof memory.terminal_output - memory.terminal_output_length;
    // Output beyond the buffer is dropped without an error, so terminal_output_length stays within
    // it.
    const std::size_t kept = count < room ? count : room;
    if (kept > 0) std::memcpy(memory.terminal_output + memory.terminal_output_length, bytes, kept);
    memory.terminal_output_length += kept;
}

void restore_terminal(void* context) {
    MemoryHost& memory = from(context);
    memory.terminal_restored = true;
    memory.terminal_open = false;
}

// Shared by both standard streams; what doesn't fit is cut off.
void append_text(char* buffer, std::size_t capacity, std::size_t& length, const char* bytes,
                 std::size_t count) {
    for (std::size_t i = 0; i < count && length < capacity; ++i)
        buffer[length++] = bytes[i];
}

void write_standard_output(void* context, const char* bytes, std::size_t count) {
    MemoryHost& memory = from(context);
    append_text(memory.standard_output, sizeof memory.standard_output,
                memory.standard_output_length, bytes, count);
}

void write_standard_error(void* context, const char* bytes, std::size_t count) {
    MemoryHost& memory = from(context);
    append_text(memory.standard_error, sizeof memory.standard_error, memory.standard_error_length,
                bytes, count);
}

IoCode create_file(void* context, const char* name, int* handle) {
    MemoryHost& memory = from(context);
    ++memory.creations;
    // Creations are counted before this, so failed attempts are included. A set fault comes ahead
    // of the check on the existing file.
    if (memory.create_fault != 0) return memory.create_fault;
    const MemoryFile* earlier = find_file(memory, name);
    if (earlier != nullptr && (earlier->is_directory || earlier->read_only)) return 5;
    // The earlier file of this name stays untouched here; only a kept close replaces it. Clearing
    // the slot also supplies the zero that ends the name copied next.
    memory.pending = {};
    std::memcpy(memory.pending.name, name, std::strlen(name));
    memory.open_handle = pending_handle;
    *handle = pending_handle;
    return 0;
}

IoCode write_file(void* context, int handle, const uint8_t* bytes, std::size_t count,
                  std::size_t* written) {
    MemoryHost& memory = from(context);
    const int request = ++memory.write_requests;
    if (request <= 64) memory.write_request_sizes[request - 1] = count;
    if (handle != pending_handle) std::abort();  // a handle never given out
    MemoryFile& file = memory.pending;
    std::size_t taken = count;
    IoCode code = 0;
    // Requests count from 1. With write_fault_taken 3 and a request of 10 bytes, 3 bytes reach the
    // pending file; if write_fault is set, the caller gets that code and a written count of 0. If
    // write_fault is 0, the same settings make a short write that reports 3.
    if (request == memory.write_fault_request) {
        taken = memory.write_fault_taken < count ? memory.write_fault_taken : count;
        code = memory.write_fault;
    }
    if (taken > 0) std::memcpy(file.bytes + file.length, bytes, taken);
    file.length += taken;
    *written = code == 0 ? taken : 0;
    return code;
}

IoCode close_file(void* context, int, bool keep) {
    MemoryHost& memory = from(context);
    ++memory.closes;
    memory.open_handle = -1;
    // After a failed close, or one without keep, the earlier file remains as it was and the
    // pending bytes are dropped.
    if (keep && memory.close_fault == 0) {
        ++memory.closes_kept;
        // Must come before the pending slot is cleared, because the name and content passed here
        // point into it.
        put_file(memory, memory.pending.name, file_content(memory.pending));
    }
    memory.pending = {};
    return memory.close_fault;
}

const char* error_text(void*, int error_number) {
    return error_number == 24 ? "Too many open files" : "Some other error";
}

void field_reached(void* context, int entry) {
    MemoryHost& memory = from(context);
    if (memory.fields_reached_count < 32)
        memory.fields_reached[memory.fields_reached_count++] = entry;
}

// Unlike a real exit this returns, so the test can go on to look at the recorded status.
void exit_process(void* context, uint8_t status) {
    MemoryHost& memory = from(context);
    memory.exited = true;
    memory.exit_status = status;
    memory.pending = {};  // an ending before the close leaves the earlier file
}

// Designated initialisers must follow the order in which HostOperations declares its members. The
// table lasts for the whole run, so a Host can keep its address.
constexpr HostOperations memory_operations = {
    .start_process = start_process,
    .open_terminal = open_terminal,
    .error_text = error_text,
    .wait_for_input = wait_for_input,
    .read_input = read_input,
    .terminal_size = terminal_size,
    .charset_changed = charset_changed,
    .discard_input = discard_input,
    .write_terminal = write_terminal,
    .restore_terminal = restore_terminal,
    .write_standard_output = write_standard_output,
    .write_standard_error = write_standard_error,
    .create_file = create_file,
    .write_file = write_file,
    .close_file = close_file,
    .field_reached = field_reached,
    .exit_process = exit_process,
};

}  // namespace

// The Host only points at memory, which must outlive every use of it.
Host memory_host(MemoryHost& memory) {
    return {&memory_operations, &memory};
}

void type_keys(MemoryHost& memory, std::string_view bytes) {
    add_event(memory, ScriptStep::bytes, bytes);
}
void pause_typing(MemoryHost& memory) {
    add_event(memory, ScriptStep::pause, {});
}
void resize_window(MemoryHost& memory, int columns, int rows) {
    // Written directly and not through add_event, which would put a script offset where the
    // columns belong.
    memory.script[memory.script_length++] = {ScriptStep::resize, static_cast<uint32_t>(columns),
                                             static_cast<uint32_t>(rows)};
}
void hang_up(MemoryHost& memory) {
    add_event(memory, ScriptStep::hang_up, {});
}

// The view covers what has been written so far and points into memory; after more output, ask
// again.
std::string_view terminal_output(const MemoryHost& memory) {
    return {reinterpret_cast<const char*>(memory.terminal_output), memory.terminal_output_length};
}
std::string_view standard_output(const MemoryHost& memory) {
    return {memory.standard_output, memory.standard_output_length};
}
std::string_view standard_error(const MemoryHost& memory) {
    return {memory.standard_error, memory.standard_error_length};
}

// Names must match exactly, including case. Returns null when no existing file has the name.
MemoryFile* find_file(MemoryHost& memory, std::string_view name) {
    for (MemoryFile& file : memory.files) {
        if (file.exists && name == file.name) return &file;
    }
    return nullptr;
}

// Replaces the file of that name or takes the first free slot. The slot is cleared before the
// copy, so name and content must not point into the file being replaced.
MemoryFile& put_file(MemoryHost& memory, std::string_view name, std::string_view content) {
    MemoryFile* file = find_file(memory, name);
    if (file == nullptr) {
        for (MemoryFile& candidate : memory.files) {
            if (!candidate.exists) {
                file = &candidate;
                break;
            }
        }
    }
    if (file == nullptr) std::abort();  // a test asked for more files than there are
    *file = {};
    file->exists = true;
    // The cleared slot supplies the ending zero that find_file's comparison needs, so the name
    // must be shorter than its array.
    std::memcpy(file->name, name.data(), name.size());
    if (!content.empty()) std::memcpy(file->bytes, content.data(), content.size());
    file->length = content.size();
    return *file;
}

std::string_view file_content(const MemoryFile& file) {
    return {reinterpret_cast<const char*>(file.bytes), file.length};
}
