/* The floor for the start-to-form time: a program that does nothing but
 * open the terminal, set raw mode and write bytes recorded from appform,
 * then wait for a key. */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

static char recorded[16384];

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    int file = open(argv[1], O_RDONLY);
    if (file < 0) return 1;
    ssize_t count = read(file, recorded, sizeof recorded);
    close(file);
    int terminal = open("/dev/tty", O_RDWR);
    if (terminal < 0 || count < 0) return 1;
    struct termios found, raw;
    tcgetattr(terminal, &found);
    raw = found;
    cfmakeraw(&raw);
    tcsetattr(terminal, TCSANOW, &raw);
    if (write(terminal, recorded, (size_t)count) != count) return 1;
    char key;
    if (read(terminal, &key, 1) < 0) return 1;
    tcsetattr(terminal, TCSANOW, &found);
    return 0;
}
