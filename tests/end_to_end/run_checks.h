// Small helpers for checking runs of the real program.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A number from the environment, for seeds and counts.
inline unsigned long setting(const char* name, unsigned long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtoul(value, nullptr, 10) : fallback;
}

// A regular file's bytes; anything else by what it is, never read (a
// link to /dev/full would give zeros without end).
inline std::string read_file(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return "";
    if (S_ISLNK(status.st_mode)) return "<a symbolic link>";
    if (S_ISDIR(status.st_mode)) return "<a directory>";
    if (!S_ISREG(status.st_mode)) return "<not a regular file>";
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// How many entries a directory holds: after a run, anything beyond
// "APPLI.TXT" is a file left behind.
inline int entries_in(const std::string& directory) {
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) {
        ++entries;
    }
    return entries;
}

// In a child before exec: drops root, whose permission checks would pass
// where a user's fail. An ordinary user stays as it is.
inline void run_as_nobody() {
    if (geteuid() != 0) return;
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0) {
        _exit(98);
    }
}
