// The POSIX host's application file. It is written under a temporary name
// beside the file it replaces and renamed over it once whole, so an ending
// at any moment leaves either the earlier file or the complete new one:
//
//   create   follow "APPLI.TXT" where it is a symbolic link, as opening it
//            would; check that the file there may be written, as opening it
//            would; then make ".NAME.XXXXXX" in the same directory, created
//            exclusively, with the permissions the plain create gives
//   close    fdatasync, close, rename over the file, fsync the directory
//   any other ending before the rename removes the temporary file
//
// A device, a FIFO or a directory of that name, or a directory that takes
// no new file, keeps the plain create: the file is written in place.
//
// With a spool directory, posix_spool.cpp makes each application a new
// file there instead.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "console/text_file.h"
#include "posix/posix_host.h"
#include "posix/posix_state.h"

constinit PosixReplacement posix_replacement{};

namespace {

constexpr int most_link_hops = 40;  // as the kernel allows
constexpr int most_name_tries = 100;

// The host's error numbers as the run-time error codes.
struct ErrnoCode {
    int error_number;
    IoCode code;
};

constexpr ErrnoCode errno_codes[] = {
    {ENOENT, code_path_not_found},       {ENOTDIR, code_path_not_found},
    {ENAMETOOLONG, code_path_not_found}, {ELOOP, code_path_not_found},
    {EMFILE, code_too_many_open_files},  {ENFILE, code_too_many_open_files},
    {EACCES, code_access_denied},        {EPERM, code_access_denied},
    {EISDIR, code_access_denied},        {ETXTBSY, code_access_denied},
    {EEXIST, code_access_denied},        {ENOSPC, code_disk_write_error},
    {EDQUOT, code_disk_write_error},     {EFBIG, code_disk_write_error},
    {EROFS, code_disk_write_protected},  {ENXIO, code_unknown_unit},
    {ENODEV, code_unknown_unit},         {EBUSY, code_drive_not_ready},
    {EAGAIN, code_drive_not_ready},      {EIO, code_write_fault},
    {EPIPE, code_write_fault},
};

}  // namespace

IoCode code_for_errno(int error_number) {
    for (const ErrnoCode& entry : errno_codes) {
        if (entry.error_number == error_number) return entry.code;
    }
    return code_general_failure;
}

namespace {

bool copy_path(char* into, size_t capacity, size_t at, const char* from) {
    const size_t length = strlen(from);
    if (at + length + 1 > capacity) return false;
    memcpy(into + at, from, length + 1);
    return true;
}

// Where the last '/' ends: the length of the directory part, 0 for none.
size_t directory_length(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

// Follows symbolic links from the name to the file they lead to, which
// may not exist yet: a link to nowhere is where the plain create would
// make the file.
IoCode follow_links(const char* name, char* path, struct stat* status, bool* exists) {
    if (!copy_path(path, PATH_MAX, 0, name)) return code_for_errno(ENAMETOOLONG);
    for (int hop = 0; hop <= most_link_hops; ++hop) {
        if (lstat(path, status) != 0) {
            if (errno != ENOENT) return code_for_errno(errno);
            *exists = false;
            return 0;
        }
        if (!S_ISLNK(status->st_mode)) {
            *exists = true;
            return 0;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(path, target, sizeof target - 1);
        if (length < 0) return code_for_errno(errno);
        target[length] = '\0';
        const size_t kept = target[0] == '/' ? 0 : directory_length(path);
        if (!copy_path(path, PATH_MAX, kept, target)) return code_for_errno(ENAMETOOLONG);
    }
    return code_for_errno(ELOOP);
}

bool make_temporary_path() {
    PosixReplacement& file = posix_replacement;
    const size_t directory = directory_length(file.final_path);
    char name[PATH_MAX + 16] = ".";
    char suffix[8];
    random_suffix(suffix);
    if (!copy_path(name, sizeof name, 1, file.final_path + directory)) return false;
    const size_t length = strlen(name);
    name[length] = '.';
    if (!copy_path(name, sizeof name, length + 1, suffix)) return false;
    memcpy(file.temporary_path, file.final_path, directory);
    return copy_path(file.temporary_path, sizeof file.temporary_path, directory, name);
}

IoCode create_in_place(const char* name, int* handle) {
    int fd;
    do {
        fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                  plain_create_mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return code_for_errno(errno);
    // Opened without blocking so a FIFO without a reader cannot hang the
    // run; the writes themselves block as usual.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    posix_replacement.in_place = true;
    *handle = fd;
    return 0;
}

// Opening the file for writing is the check the plain create would make:
// a read-only earlier file stays, and is access denied.
IoCode check_writable(const char* path) {
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return code_for_errno(errno);
    close(fd);
    return 0;
}

// The earlier file's owner and permissions, as the plain create would
// have kept them; where the owner cannot be given, the new file is ours.
void take_over_attributes(int fd, const struct stat& earlier) {
    if (fchown(fd, earlier.st_uid, earlier.st_gid) != 0) {
        [[maybe_unused]] const int only_group = fchown(fd, static_cast<uid_t>(-1), earlier.st_gid);
    }
    [[maybe_unused]] const int ignored = fchmod(fd, earlier.st_mode & 0777);
}

// 0 and the descriptor, or the error number.
int open_temporary(int* fd) {
    for (int attempt = 0; attempt < most_name_tries; ++attempt) {
        if (!make_temporary_path()) return ENAMETOOLONG;
        // The handlers must know of the file from the moment it exists.
        const sigset_t previous = block_all_signals();
        *fd = open(posix_replacement.temporary_path,
                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                   plain_create_mode);
        const int error_number = errno;
        if (*fd >= 0) posix_replacement.temporary_exists = 1;
        unblock_signals(previous);
        if (*fd >= 0) return 0;
        if (error_number != EEXIST && error_number != EINTR) return error_number;
    }
    return EEXIST;
}

IoCode sync_directory() {
    char directory[PATH_MAX] = ".";
    const size_t length = directory_length(posix_replacement.final_path);
    if (length > 0) {
        memcpy(directory, posix_replacement.final_path, length);
        directory[length] = '\0';
    }
    // A directory that may be written but not read cannot be synced; the
    // file is in place all the same.
    const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int result = fsync(fd);
    const int error_number = errno;
    close(fd);
    return result < 0 && error_number != EINVAL ? code_for_errno(error_number) : 0;
}

IoCode rename_into_place() {
    const sigset_t previous = block_all_signals();
    const bool renamed =
        rename(posix_replacement.temporary_path, posix_replacement.final_path) == 0;
    const int error_number = errno;
    if (renamed) {
        posix_replacement.temporary_exists = 0;
        posix_replacement.committed = 1;
    }
    unblock_signals(previous);
    if (!renamed) {
        remove_temporary_file();
        return code_for_errno(error_number);
    }
    return sync_directory();
}

}  // namespace

// Six letters or digits, from the system's random source or, failing
// that, from the clock and the process.
void random_suffix(char* suffix) {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint32_t fallback = 0;
    uint8_t noise[6];
    if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        fallback = fallback * 1664525u + static_cast<uint32_t>(now.tv_nsec) +
                   static_cast<uint32_t>(getpid()) + 1013904223u;
        for (size_t i = 0; i < sizeof noise; ++i)
            noise[i] = static_cast<uint8_t>(fallback >> (4 * i));
    }
    for (size_t i = 0; i < sizeof noise; ++i)
        suffix[i] = letters[noise[i] % (sizeof letters - 1)];
    suffix[sizeof noise] = '\0';
}

void remove_temporary_file() {
    if (posix_replacement.temporary_exists) {
        const PosixReplacement& file = posix_replacement;
        unlinkat(file.temporary_in_spool ? file.spool_descriptor : AT_FDCWD, file.temporary_path,
                 0);
        posix_replacement.temporary_exists = 0;
    }
}

IoCode posix_create_file(void*, const char* name, int* handle) {
    PosixReplacement& file = posix_replacement;
    file.in_place = false;
    file.committed = 0;
    if (file.spool_directory[0] != '\0') return create_in_spool(handle);
    file.temporary_in_spool = false;
    struct stat earlier {};
    bool exists = false;
    const IoCode code = follow_links(name, file.final_path, &earlier, &exists);
    if (code != 0) return code;
    if (exists && !S_ISREG(earlier.st_mode)) return create_in_place(name, handle);
    if (exists) {
        const IoCode refused = check_writable(file.final_path);
        if (refused != 0) return refused;
    }
    int fd = -1;
    const int error_number = open_temporary(&fd);
    if (error_number == EACCES || error_number == EPERM) return create_in_place(name, handle);
    if (error_number != 0) return code_for_errno(error_number);
    if (exists) take_over_attributes(fd, earlier);
    *handle = fd;
    return 0;
}

IoCode posix_write_file(void*, int handle, const uint8_t* bytes, size_t count, size_t* written) {
    *written = 0;
    ssize_t result;
    do {
        result = write(handle, bytes, count);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return code_for_errno(errno);
    *written = static_cast<size_t>(result);
    return 0;
}

IoCode posix_close_file(void*, int handle, bool keep) {
    if (posix_replacement.spool_directory[0] != '\0') return close_in_spool(handle, keep);
    IoCode code = 0;
    if (keep && !posix_replacement.in_place && fdatasync(handle) < 0 && errno != EINVAL) {
        code = code_for_errno(errno);
    }
    // Linux releases the descriptor even when close reports EINTR.
    if (close(handle) < 0 && errno != EINTR) code = code_for_errno(errno);
    if (posix_replacement.in_place) return code;
    if (!keep || code != 0) {
        remove_temporary_file();
        return code;
    }
    return rename_into_place();
}

int posix_read_small_file(const char* path, void* into, size_t capacity, size_t* count,
                          bool whole) {
    *count = 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    int error = 0;
    if (whole) {
        struct stat status {};
        if (fstat(fd, &status) != 0) {
            error = errno;
        } else if (!S_ISREG(status.st_mode)) {
            error = EINVAL;
        } else if (static_cast<size_t>(status.st_size) >= capacity) {
            error = EFBIG;
        }
    }
    auto* bytes = static_cast<char*>(into);
    while (error == 0 && *count < capacity) {
        const ssize_t got = read(fd, bytes + *count, capacity - *count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        *count += static_cast<size_t>(got);
        if (whole && *count == capacity) error = EFBIG;  // grown while read
    }
    close(fd);
    return error;
}
