#include "program/read_command.h"

#include <algorithm>
#include <cstring>

#include "console/decimal.h"
#include "form/application_reader.h"
#include "program/application_report.h"

namespace {

// The names of one directory's applications, kept in place to be sorted:
// a spool gathered over years holds many; more than this, and the sysop
// reads it in parts.
constexpr int most_names = 8192;
constexpr std::size_t longest_name = 127;

struct DirectoryNames {
    int count;
    bool too_many;
    char names[most_names][longest_name + 1];
    uint16_t order[most_names];
};

// Everything a reading holds, on the stack of the one call that reads: the
// program's static memory, which every caller's run touches, stays as
// small and as packed as it is.
struct Reading {
    DirectoryNames listed;
    uint8_t bytes[longest_application_file + 1];
    ApplicationAnswers answers;
    Report report;
    char file[4096 + longest_name + 2];
};

bool names_an_application(const char* name) {
    const std::size_t length = std::strlen(name);
    SpoolName parts{};
    return std::strcmp(name, "APPLI.TXT") == 0 || read_spool_name(name, length, &parts);
}

void keep_name(void* state, const char* name) {
    auto* names = static_cast<DirectoryNames*>(state);
    if (!names_an_application(name) || std::strlen(name) > longest_name) return;
    if (names->count == most_names) {
        names->too_many = true;
        return;
    }
    std::strcpy(names->names[names->count++], name);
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
    DirectoryNames& listed = state.listed;
    listed.count = 0;
    listed.too_many = false;
    const int error = host.list_directory(host.context, path, keep_name, &listed);
    if (error != 0) {
        say(host, path, host.error_text(host.context, error), nullptr);
        return false;
    }
    if (listed.too_many) {
        say(host, path, "more applications than are read at once", "name the files in parts");
        return false;
    }
    // Spool names begin with the time: in name order they are in time order.
    for (int i = 0; i < listed.count; ++i)
        listed.order[i] = static_cast<uint16_t>(i);
    std::sort(listed.order, listed.order + listed.count, [&listed](uint16_t a, uint16_t b) {
        return std::strcmp(listed.names[a], listed.names[b]) < 0;
    });
    bool all = true;
    for (int i = 0; i < listed.count; ++i) {
        char* file = state.file;
        const std::size_t length = std::strlen(path);
        const char* name = listed.names[listed.order[i]];
        if (length + 1 + std::strlen(name) >= sizeof state.file) return false;
        std::memcpy(file, path, length);
        file[length] = '/';
        std::strcpy(file + length + 1, name);
        all = read_one(host, file, json ? Shape::json : Shape::listing, state) && all;
    }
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
