#include "program/read_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/decimal.h"
#include "form/application_reader.h"
#include "program/application_report.h"

namespace {

// The names of one directory's applications, gathered to be sorted. A
// spool kept for years holds any number, so this is the one place the
// program takes memory from the heap (the sysop's tool, never a caller's
// run): the names' text in one block and an offset into it per name, each
// block doubled when full. At 100,000 names that is about the names' own
// length and 4 bytes more a name.
constexpr std::size_t longest_name = 127;

struct DirectoryNames {
    char* text;
    std::size_t text_used;
    std::size_t text_capacity;
    uint32_t* offsets;
    std::size_t count;
    std::size_t capacity;
    bool out_of_memory;
};

// Everything else a reading holds, on the stack of the one call that
// reads: a few KiB, so that it runs on the smallest stack a system gives.
struct Reading {
    uint8_t bytes[longest_application_file + 1];
    ApplicationAnswers answers;
    Report report;
    char file[4096 + longest_name + 2];
};

// Doubles *block (of *capacity items of size bytes) until it holds needed:
// false, the block unchanged, where the system has no more memory or the
// offsets would not fit their 32 bits.
bool make_room(void** block, std::size_t* capacity, std::size_t needed, std::size_t size) {
    if (needed <= *capacity) return true;
    std::size_t grown = *capacity == 0 ? 1024 : *capacity;
    while (grown < needed)
        grown *= 2;
    if (grown > UINT32_MAX) return false;
    void* moved = std::realloc(*block, grown * size);
    if (moved == nullptr) return false;
    *block = moved;
    *capacity = grown;
    return true;
}

void forget_names(DirectoryNames* names) {
    std::free(names->text);
    std::free(names->offsets);
    *names = DirectoryNames{};
}

bool names_an_application(const char* name) {
    const std::size_t length = std::strlen(name);
    SpoolName parts{};
    return std::strcmp(name, "APPLI.TXT") == 0 || read_spool_name(name, length, &parts);
}

void keep_name(void* state, const char* name) {
    auto* names = static_cast<DirectoryNames*>(state);
    const std::size_t length = std::strlen(name);
    if (names->out_of_memory || length > longest_name || !names_an_application(name)) return;
    void* text = names->text;
    void* offsets = names->offsets;
    if (!make_room(&text, &names->text_capacity, names->text_used + length + 1, 1) ||
        !make_room(&offsets, &names->capacity, names->count + 1, sizeof(uint32_t))) {
        names->out_of_memory = true;
        names->text = static_cast<char*>(text);
        names->offsets = static_cast<uint32_t*>(offsets);
        return;
    }
    names->text = static_cast<char*>(text);
    names->offsets = static_cast<uint32_t*>(offsets);
    std::memcpy(names->text + names->text_used, name, length + 1);
    names->offsets[names->count++] = static_cast<uint32_t>(names->text_used);
    names->text_used += length + 1;
}

void say(const ReaderHost& host, const char* path, const char* what, const char* detail) {
    const char* parts[] = {"appform: ",
                           path,
                           ": ",
                           what,
                           detail != nullptr ? " (" : "",
                           detail != nullptr ? detail : "",
                           detail != nullptr ? ")" : "",
                           "\n"};
    for (const char* part : parts)
        host.write_error(host.context, part, std::strlen(part));
}

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

enum class Shape : uint8_t { whole, listing, json };

// One file: read, checked as an application, printed in the shape asked.
bool read_one(const ReaderHost& host, const char* path, Shape shape, Reading& state) {
    uint8_t* bytes = state.bytes;
    ApplicationAnswers& answers = state.answers;
    Report& report = state.report;
    std::size_t count = 0;
    const int error = host.read_file(host.context, path, bytes, sizeof state.bytes, &count);
    if (error != 0) {
        say(host, path, host.error_text(host.context, error), nullptr);
        return false;
    }
    const ApplicationReading reading = read_application(bytes, count, &answers);
    if (!reading.read) {
        char line[16] = "line ";
        const DecimalDigits number = decimal_digits(reading.bad_line);
        std::memcpy(line + 5, number.digits, number.count);
        line[5 + number.count] = '\0';
        std::strcat(line, ": ");
        char detail[96];
        std::strcpy(detail, line);
        std::strncat(detail, reading.why, sizeof detail - std::strlen(detail) - 1);
        say(host, path, "not an application", detail);
        return false;
    }
    const char* name = base_name(path);
    SpoolName spool{};
    const bool from_spool = read_spool_name(name, std::strlen(name), &spool);
    switch (shape) {
        case Shape::whole:
            application_text(bytes, count, &report);
            break;
        case Shape::listing:
            application_listing(from_spool ? &spool : nullptr, answers, &report);
            break;
        case Shape::json:
            application_json(name, std::strlen(name), from_spool ? &spool : nullptr, answers,
                             &report);
            break;
    }
    host.write_output(host.context, report.text, report.length);
    return true;
}

bool read_directory(const ReaderHost& host, const char* path, bool json, Reading& state) {
    DirectoryNames listed{};
    const int error = host.list_directory(host.context, path, keep_name, &listed);
    if (error != 0 || listed.out_of_memory) {
        say(host, path,
            error != 0 ? host.error_text(host.context, error) : "too many names to sort",
            listed.out_of_memory ? "out of memory" : nullptr);
        forget_names(&listed);
        return false;
    }
    // Spool names begin with the time: in name order they are in time order.
    const char* text = listed.text;
    std::sort(listed.offsets, listed.offsets + listed.count,
              [text](uint32_t a, uint32_t b) { return std::strcmp(text + a, text + b) < 0; });
    const std::size_t length = std::strlen(path);
    const bool fits = length + 1 + longest_name < sizeof state.file;
    if (!fits) say(host, path, host.error_text(host.context, ENAMETOOLONG), nullptr);
    bool all = fits;
    for (std::size_t i = 0; fits && i < listed.count; ++i) {
        char* file = state.file;
        const char* name = text + listed.offsets[i];
        std::memcpy(file, path, length);
        file[length] = '/';
        std::strcpy(file + length + 1, name);
        all = read_one(host, file, json ? Shape::json : Shape::listing, state) && all;
    }
    forget_names(&listed);
    return all;
}

}  // namespace

int read_applications(const ReaderHost& host, const char* const* paths, int count, bool json) {
    Reading state;
    bool all = true;
    for (int i = 0; i < count; ++i) {
        int error = 0;
        switch (host.kind_of(host.context, paths[i], &error)) {
            case PathKind::missing:
                say(host, paths[i], host.error_text(host.context, error), nullptr);
                all = false;
                break;
            case PathKind::file:
                all = read_one(host, paths[i], json ? Shape::json : Shape::whole, state) && all;
                break;
            case PathKind::directory:
                all = read_directory(host, paths[i], json, state) && all;
                break;
        }
    }
    return all ? 0 : 1;
}
