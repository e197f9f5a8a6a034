/* The floor for appform's costs: a program that does nothing but write
 * bytes recorded from appform, then wait. It is linked as appform is, so
 * the two differ only in what appform does.
 *
 *     replay_output FILE       on /dev/tty in raw mode, until a key
 *     replay_output FILE -     on standard input and output, as a caller's
 *                              socket, until the line closes */
#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static char recorded[16384];

static int write_all(int descriptor, const char* bytes, ssize_t count) {
    while (count > 0) {
        ssize_t written = write(descriptor, bytes, (size_t)count);
        if (written < 0) return 1;
        bytes += written;
        count -= written;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) return 2;
    int file = open(argv[1], O_RDONLY);
    if (file < 0) return 1;
    ssize_t count = read(file, recorded, sizeof recorded);
    close(file);
    if (count < 0) return 1;
    char key[256];
    if (argc == 3 && strcmp(argv[2], "-") == 0) {
        if (write_all(1, recorded, count) != 0) return 1;
        while (read(0, key, sizeof key) > 0) {
        }
        return 0;
    }
    int terminal = open("/dev/tty", O_RDWR);
    if (terminal < 0) return 1;
    struct termios found, raw;
    tcgetattr(terminal, &found);
    raw = found;
    cfmakeraw(&raw);
    tcsetattr(terminal, TCSANOW, &raw);
    if (write_all(terminal, recorded, count) != 0) return 1;
    if (read(terminal, key, 1) < 0) return 1;
    tcsetattr(terminal, TCSANOW, &found);
    return 0;
}
