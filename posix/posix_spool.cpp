// The POSIX host's spool: each application a new file in the directory,
// DIR/APPLI-<yyyymmddThhmmssZ>-<node or pid>[-N].<machine>.TXT, mode 0600
// (it holds names, addresses and numbers; 0640 where the directory's
// default ACL decides who reads it), never replacing another; a name taken
// gets -2, -3 and so on after the node or pid, so that a name reads back
// whole: the machine is all that stands between the first dot and ".TXT".
//
// The directory is opened once, when the run starts, and every step is
// taken through that descriptor, so a spool swapped for a symbolic link
// while a run is on cannot send the file elsewhere. No name outlives its
// run, and none is ever torn:
//
//   create   an unnamed file in the spool (O_TMPFILE), where the kernel
//            allows one and /proc can name it for linking
//   close    fdatasync, link it into place under a free name (through
//            /proc/self/fd: linking by the descriptor itself needs a
//            capability before Linux 6.10), fsync the spool
//   ending   nothing to remove: the kernel frees an unnamed file
//
// Where either is missing (overlayfs before Linux 6.6 refuses O_TMPFILE; a
// door's chroot has no /proc) the file is ".APPLI-<caller>.XXXXXX", locked
// while its run lives, renamed into place once whole and synced. A run
// killed before the rename leaves it behind: the next run in the spool
// takes over each such file whose lock is free and that is older than a
// few seconds (it may have been made a moment before its lock), puts a
// whole application in place under the time it was written, with a log
// line that says so, and removes a torn one.
//
// A spool with a directory "new" in it has a notifier watching that
// directory: each application, once in place under its name, gets a second
// link of that name there, which the notifier removes when it has told the
// sysop. Only a finished file ever appears there.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include "form/application_answers.h"
#include "form/application_reader.h"
#include "posix/posix_host.h"
#include "posix/posix_state.h"

namespace {

constexpr mode_t spool_file_mode = 0600;
// Where the spool's default ACL names who may read (the package's readers'
// group), the file lets its group bits through as that ACL's mask: the
// ACL's own group entries then decide, not the file's group.
constexpr mode_t spool_file_mode_under_acl = 0640;
constexpr int most_spool_suffixes = 100;
constexpr int most_temporary_tries = 100;
// A temporary file younger than this may belong to a run between its
// create and its lock.
constexpr time_t abandoned_after_seconds = 10;
constexpr char temporary_prefix[] = ".APPLI";

char proc_path[32];  // /proc/self/fd/N of the unnamed file

void log_warning(const char* text, int length) {
    if (length <= 0) return;
    const size_t size = static_cast<size_t>(length);
    posix_log(text, size < 256 ? size : 255, true, LogPriority::warning);
}

// The name within the spool of a path made by spool_path.
const char* name_in_spool(const char* path) {
    return path + strlen(posix_replacement.spool_directory) + 1;
}

// DIR/APPLI-<time>-<caller>.<machine>.TXT, with -N after the caller for
// the Nth try.
bool spool_path(char* into, size_t capacity, const struct tm& time, const char* caller,
                int attempt) {
    const PosixReplacement& file = posix_replacement;
    char suffix[16] = "";
    if (attempt > 1) snprintf(suffix, sizeof suffix, "-%d", attempt);
    const int length =
        snprintf(into, capacity, "%s/APPLI-%04d%02d%02dT%02d%02d%02dZ-%s%s.%s.TXT",
                 file.spool_directory, time.tm_year + 1900, time.tm_mon + 1, time.tm_mday,
                 time.tm_hour, time.tm_min, time.tm_sec, caller, suffix, file.spool_machine);
    return length > 0 && static_cast<size_t>(length) < capacity;
}

int spool() {
    return posix_replacement.spool_descriptor;
}

// 0, or the error number where the spool's entries could not be made
// durable (a file system that cannot sync a directory is no error).
int sync_spool() {
    return fsync(spool()) == 0 || errno == EINVAL ? 0 : errno;
}

// The notice's queue entry: a second link to the file just put in place.
// A spool without the queue has no notifier; any other failure costs the
// caller nothing, and the log says which application will not be told.
void queue_for_notice(const char* name) {
    char queued[PATH_MAX];
    const int length = snprintf(queued, sizeof queued, "new/%s", name);
    int error_number = ENAMETOOLONG;
    if (length > 0 && static_cast<size_t>(length) < sizeof queued) {
        if (linkat(spool(), name, spool(), queued, 0) == 0) {
            const int queue = openat(spool(), "new", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (queue >= 0) {
                [[maybe_unused]] const int synced = fsync(queue);
                close(queue);
            }
            return;
        }
        error_number = errno;
        if (error_number == ENOENT) return;
    }
    char line[256];
    log_warning(line, snprintf(line, sizeof line, "no notice queued for %s in new/: %s", name,
                               posix_error_text(nullptr, error_number)));
}

// Gives the file a free name for the time and caller, by the step given:
// 0, or the error number. The name lands in into.
template <typename Step>
int place_under_free_name(char* into, size_t capacity, const struct tm& time, const char* caller,
                          Step step) {
    for (int attempt = 1; attempt <= most_spool_suffixes; ++attempt) {
        if (!spool_path(into, capacity, time, caller, attempt)) return ENAMETOOLONG;
        const int error_number = step(name_in_spool(into));
        if (error_number != EEXIST) return error_number;
    }
    return EEXIST;
}

// Links an abandoned temporary file, or renames ours, without replacing.
int rename_without_replacing(const char* from, const char* to) {
    if (renameat2(spool(), from, spool(), to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a new link fails where the name is
    // taken, just the same.
    if (linkat(spool(), from, spool(), to, 0) != 0) return errno;
    unlinkat(spool(), from, 0);
    return 0;
}

// The caller of a temporary name: .APPLI-<caller>.XXXXXX; 0 for one of an
// earlier version (.APPLI.XXXXXX).
void caller_of_temporary(const char* name, char* caller, size_t capacity) {
    snprintf(caller, capacity, "0");
    const char* start = name + sizeof temporary_prefix - 1;
    const char* end = strrchr(name, '.');
    if (*start != '-' || end == nullptr || end <= start + 1) return;
    ++start;
    const size_t length = static_cast<size_t>(end - start);
    if (length >= capacity) return;
    for (const char* c = start; c < end; ++c) {
        if (*c < '0' || *c > '9') return;
    }
    memcpy(caller, start, length);
    caller[length] = '\0';
}

// One temporary file a run left: if its run has ended, it is put in place
// when whole and removed when torn.
void take_over_temporary(const char* name, time_t now) {
    const int fd = openat(spool(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat status {};
    struct stat named {};
    // Its run lives while the lock is held; another run sweeping took it
    // where the name no longer leads to it.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        now - status.st_mtime < abandoned_after_seconds || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        fstatat(spool(), name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != status.st_ino ||
        named.st_dev != status.st_dev) {
        close(fd);
        return;
    }
    // One byte more than an application holds, to see a longer file.
    uint8_t bytes[longest_application_file + 1];
    size_t count = 0;
    bool read_whole = true;
    while (count < sizeof bytes) {
        const ssize_t got = read(fd, bytes + count, sizeof bytes - count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) read_whole = false;
        if (got <= 0) break;
        count += static_cast<size_t>(got);
    }
    ApplicationAnswers answers{};
    char line[256];
    if (read_whole && count < sizeof bytes && read_application(bytes, count, &answers).read &&
        fdatasync(fd) == 0) {
        char caller[16];
        caller_of_temporary(name, caller, sizeof caller);
        struct tm written {};
        gmtime_r(&status.st_mtime, &written);
        char path[PATH_MAX + 64];
        const int error_number = place_under_free_name(
            path, sizeof path, written, caller,
            [&](const char* final_name) { return rename_without_replacing(name, final_name); });
        if (error_number == 0 && sync_spool() == 0) {
            queue_for_notice(name_in_spool(path));
            log_warning(line, snprintf(line, sizeof line,
                                       "put in place the whole application a killed run left: %s",
                                       name_in_spool(path)));
        }
    } else if (unlinkat(spool(), name, 0) == 0) {
        log_warning(line,
                    snprintf(line, sizeof line,
                             "removed the torn application a killed run left (%zu bytes)", count));
    }
    close(fd);
}

void sweep_abandoned_temporaries() {
    const int listing = openat(spool(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* directory = fdopendir(listing);
    if (directory == nullptr) {
        close(listing);
        return;
    }
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(directory)) {
        if (strncmp(entry->d_name, temporary_prefix, sizeof temporary_prefix - 1) == 0 &&
            (entry->d_name[sizeof temporary_prefix - 1] == '-' ||
             entry->d_name[sizeof temporary_prefix - 1] == '.')) {
            take_over_temporary(entry->d_name, now);
        }
    }
    closedir(directory);
}

// An unnamed file in the spool that /proc can name for the link; -1 where
// either is not to be had.
int open_unnamed() {
    const int fd = openat(spool(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, plain_create_mode);
    if (fd < 0) return -1;
    snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    struct stat through_proc {};
    struct stat own {};
    if (stat(proc_path, &through_proc) != 0 || fstat(fd, &own) != 0 ||
        through_proc.st_ino != own.st_ino || through_proc.st_dev != own.st_dev) {
        close(fd);
        return -1;
    }
    return fd;
}

// .APPLI-<caller>.XXXXXX, locked from the moment it exists; 0 and the
// descriptor, or the error number.
int open_locked_temporary(int* fd) {
    PosixReplacement& file = posix_replacement;
    for (int attempt = 0; attempt < most_temporary_tries; ++attempt) {
        char suffix[8];
        random_suffix(suffix);
        snprintf(file.temporary_path, sizeof file.temporary_path, "%s-%.15s.%.6s", temporary_prefix,
                 file.spool_caller, suffix);
        // The handlers must know of the file from the moment it exists.
        const sigset_t previous = block_all_signals();
        *fd = openat(spool(), file.temporary_path,
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                     plain_create_mode);
        const int error_number = errno;
        if (*fd >= 0) {
            file.temporary_in_spool = true;
            file.temporary_exists = 1;
            [[maybe_unused]] const int locked = flock(*fd, LOCK_EX | LOCK_NB);
        }
        unblock_signals(previous);
        if (*fd >= 0) return 0;
        if (error_number != EEXIST && error_number != EINTR) return error_number;
    }
    return EEXIST;
}

// Links or renames our file into place, with its descriptor (and the
// lock) still held.
int put_in_place() {
    PosixReplacement& file = posix_replacement;
    struct tm now {};
    const time_t seconds = time(nullptr);
    gmtime_r(&seconds, &now);
    return place_under_free_name(
        file.final_path, sizeof file.final_path, now, file.spool_caller, [&](const char* name) {
            const sigset_t previous = block_all_signals();
            const int error_number =
                file.unnamed
                    ? (linkat(AT_FDCWD, proc_path, spool(), name, AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                          : errno)
                    : rename_without_replacing(file.temporary_path, name);
            if (error_number == 0) {
                file.temporary_exists = 0;
                file.committed = 1;
            }
            unblock_signals(previous);
            return error_number;
        });
}

}  // namespace

IoCode create_in_spool(int* handle) {
    PosixReplacement& file = posix_replacement;
    file.unnamed = false;
    if (!file.spool_opened) return code_for_errno(file.spool_open_error);
    sweep_abandoned_temporaries();
    int fd = open_unnamed();
    if (fd >= 0) {
        file.unnamed = true;
    } else {
        const int error_number = open_locked_temporary(&fd);
        if (error_number != 0) return code_for_errno(error_number);
    }
    const bool under_acl = fgetxattr(spool(), "system.posix_acl_default", nullptr, 0) > 0;
    [[maybe_unused]] const int private_mode =
        fchmod(fd, under_acl ? spool_file_mode_under_acl : spool_file_mode);
    *handle = fd;
    return 0;
}

IoCode close_in_spool(int handle, bool keep) {
    IoCode code = 0;
    if (keep && fdatasync(handle) < 0 && errno != EINVAL) code = code_for_errno(errno);
    if (keep && code == 0) {
        const int error_number = put_in_place();
        if (error_number != 0) code = code_for_errno(error_number);
    }
    // Linux releases the descriptor even when close reports EINTR; the
    // data is synced and in place already.
    close(handle);
    if (code != 0 || !keep) {
        remove_temporary_file();
        return code;
    }
    const int error_number = sync_spool();
    if (error_number != 0) return code_for_errno(error_number);
    queue_for_notice(name_in_spool(posix_replacement.final_path));
    return 0;
}

void posix_set_spool(const char* directory, const char* caller, const char* machine) {
    PosixReplacement& file = posix_replacement;
    snprintf(file.spool_directory, sizeof file.spool_directory, "%s", directory);
    snprintf(file.spool_caller, sizeof file.spool_caller, "%s", caller);
    snprintf(file.spool_machine, sizeof file.spool_machine, "%s", machine);
    const int descriptor = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    file.spool_opened = descriptor >= 0;
    file.spool_descriptor = descriptor;
    file.spool_open_error = descriptor < 0 ? errno : 0;
}
