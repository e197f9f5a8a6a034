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
// With a spool directory the file is
// DIR/APPLI-<yyyymmddThhmmssZ>-<node or pid>[-N].<machine>.TXT instead,
// mode 0600 (it holds names, addresses and numbers; 0640 where the
// directory's default ACL decides who reads it), renamed into place
// without replacing anything; a name taken gets -2, -3 and so on after the
// node or pid, so that a name reads back whole: the machine is all that
// stands between the first dot and ".TXT".
//
// A spool with a directory "new" in it has a notifier watching that
// directory: each application, once in place under its name, gets a second
// link of that name there, which the notifier removes when it has told the
// sysop. Only a finished file ever appears there.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include "posix/posix_host.h"
#include "posix/posix_state.h"

constinit PosixReplacement posix_replacement{};

namespace {

constexpr mode_t plain_create_mode = 0666;  // less the umask, as for any new file
constexpr int most_link_hops = 40;          // as the kernel allows
constexpr int most_name_tries = 100;

// The host's error numbers as the run-time error codes.
struct ErrnoCode {
    int error_number;
    IoCode code;
};

constexpr ErrnoCode errno_codes[] = {
    {ENOENT, 3},   {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},  // path not found
    {EMFILE, 4},   {ENFILE, 4},                                   // too many open files
    {EACCES, 5},   {EPERM, 5},    {EISDIR, 5},       {ETXTBSY, 5}, {EEXIST, 5},  // access denied
    {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101},                                  // disk full
    {EROFS, 150},                                                                // write-protected
    {ENXIO, 151},  {ENODEV, 151},                                                // no such unit
    {EBUSY, 152},  {EAGAIN, 152},                                                // not ready
    {EIO, 160},    {EPIPE, 160},                                                 // write fault
};
constexpr IoCode general_failure = 162;

IoCode code_for_errno(int error_number) {
    for (const ErrnoCode& entry : errno_codes) {
        if (entry.error_number == error_number) return entry.code;
    }
    return general_failure;
}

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

constexpr mode_t spool_file_mode = 0600;
// Where the spool's default ACL names who may read (the package's readers'
// group), the file lets its group bits through as that ACL's mask: the
// ACL's own group entries then decide, not the file's group.
constexpr mode_t spool_file_mode_under_acl = 0640;

bool spool_has_default_acl(const char* directory) {
    return getxattr(directory, "system.posix_acl_default", nullptr, 0) > 0;
}
constexpr int most_spool_suffixes = 100;

// DIR/APPLI-<time>-<caller>.<machine>.TXT, with -N after the caller for the
// Nth try.
bool make_spool_name(const struct tm& time, int attempt) {
    PosixReplacement& file = posix_replacement;
    char suffix[16] = "";
    if (attempt > 1) snprintf(suffix, sizeof suffix, "-%d", attempt);
    const int length = snprintf(
        file.final_path, sizeof file.final_path, "%s/APPLI-%04d%02d%02dT%02d%02d%02dZ-%s%s.%s.TXT",
        file.spool_directory, time.tm_year + 1900, time.tm_mon + 1, time.tm_mday, time.tm_hour,
        time.tm_min, time.tm_sec, file.spool_caller, suffix, file.spool_machine);
    return length > 0 && static_cast<size_t>(length) < sizeof file.final_path;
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

// Renames the temporary file to a spool name no other file has.
bool rename_without_replacing(int* error_number) {
    struct tm now {};
    const time_t seconds = time(nullptr);
    gmtime_r(&seconds, &now);
    for (int attempt = 1; attempt <= most_spool_suffixes; ++attempt) {
        if (!make_spool_name(now, attempt)) {
            *error_number = ENAMETOOLONG;
            return false;
        }
        if (renameat2(AT_FDCWD, posix_replacement.temporary_path, AT_FDCWD,
                      posix_replacement.final_path, RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the flag: a new link fails where the
            // name is taken, just the same.
            if (link(posix_replacement.temporary_path, posix_replacement.final_path) == 0) {
                unlink(posix_replacement.temporary_path);
                return true;
            }
        }
        if (errno != EEXIST) {
            *error_number = errno;
            return false;
        }
    }
    *error_number = EEXIST;
    return false;
}

// The notice's queue entry: a second link to the file just put in place.
// A spool without the queue has no notifier; any other failure costs the
// caller nothing, and the log says which application will not be told.
void queue_for_notice() {
    PosixReplacement& file = posix_replacement;
    const char* name = file.final_path + directory_length(file.final_path);
    char queued[PATH_MAX + 80];
    const int length = snprintf(queued, sizeof queued, "%s/new/%s", file.spool_directory, name);
    int error_number = ENAMETOOLONG;
    if (length > 0 && static_cast<size_t>(length) < sizeof queued) {
        if (link(file.final_path, queued) == 0) {
            queued[length - static_cast<int>(strlen(name)) - 1] = '\0';
            const int directory = open(queued, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (directory >= 0) {
                [[maybe_unused]] const int synced = fsync(directory);
                close(directory);
            }
            return;
        }
        error_number = errno;
        if (error_number == ENOENT) return;
    }
    char line[256];
    const int line_length = snprintf(line, sizeof line, "no notice queued for %s in new/: %s", name,
                                     strerror(error_number));
    if (line_length > 0) {
        posix_log(line,
                  static_cast<size_t>(line_length) < sizeof line ? static_cast<size_t>(line_length)
                                                                 : sizeof line - 1,
                  true, LogPriority::warning);
    }
}

IoCode rename_into_place() {
    const sigset_t previous = block_all_signals();
    int error_number = 0;
    bool renamed = false;
    if (posix_replacement.spool_directory[0] != '\0') {
        renamed = rename_without_replacing(&error_number);
    } else {
        renamed = rename(posix_replacement.temporary_path, posix_replacement.final_path) == 0;
        error_number = errno;
    }
    if (renamed) {
        posix_replacement.temporary_exists = 0;
        posix_replacement.committed = 1;
    }
    unblock_signals(previous);
    if (!renamed) {
        remove_temporary_file();
        return code_for_errno(error_number);
    }
    const IoCode synced = sync_directory();
    if (posix_replacement.spool_directory[0] != '\0') queue_for_notice();
    return synced;
}

}  // namespace

void remove_temporary_file() {
    if (posix_replacement.temporary_exists) {
        unlink(posix_replacement.temporary_path);
        posix_replacement.temporary_exists = 0;
    }
}

IoCode create_in_spool(int* handle) {
    PosixReplacement& file = posix_replacement;
    // The temporary name is made from the final one's directory.
    if (!copy_path(file.final_path, sizeof file.final_path, 0, file.spool_directory) ||
        !copy_path(file.final_path, sizeof file.final_path, strlen(file.final_path), "/APPLI")) {
        return code_for_errno(ENAMETOOLONG);
    }
    int fd = -1;
    const int error_number = open_temporary(&fd);
    if (error_number != 0) return code_for_errno(error_number);
    const mode_t mode =
        spool_has_default_acl(file.spool_directory) ? spool_file_mode_under_acl : spool_file_mode;
    [[maybe_unused]] const int private_mode = fchmod(fd, mode);
    *handle = fd;
    return 0;
}

IoCode posix_create_file(void*, const char* name, int* handle) {
    PosixReplacement& file = posix_replacement;
    file.in_place = false;
    file.committed = 0;
    if (file.spool_directory[0] != '\0') return create_in_spool(handle);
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

void posix_set_spool(const char* directory, const char* caller, const char* machine) {
    snprintf(posix_replacement.spool_directory, sizeof posix_replacement.spool_directory, "%s",
             directory);
    snprintf(posix_replacement.spool_caller, sizeof posix_replacement.spool_caller, "%s", caller);
    snprintf(posix_replacement.spool_machine, sizeof posix_replacement.spool_machine, "%s",
             machine);
}
