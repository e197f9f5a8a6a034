// The rules of a caller's session that need no host: which road a drop
// file names, which window report asks for a redraw, how a run ended. The
// caller's host follows them; the unit tests check them in tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "caller/caller_log.h"
#include "caller/door32.h"
#include "console/fixed_string.h"
#include "console/line_facts.h"
#include "console/terminal_traits.h"

enum class CallerTransport : uint8_t { local_terminal, standard_io, descriptor };
enum class TelnetFraming : uint8_t { none, negotiate, framing_only };

struct CallerRoad {
    bool usable;  // false: a serial handle that is no open terminal
    CallerTransport transport;
    TelnetFraming telnet;
};

// The terminal a drop file names: the local one, the serial tty on line
// 2, the board's socket on line 2 (the board has negotiated on it), or,
// where that handle is no open socket, standard input and output (the
// board has done telnet for them as well).
CallerRoad road_for_drop_file(CommType comm_type, bool handle_is_terminal, bool handle_is_socket);

// Whether a telnet client's window report is news: the first one only
// where the window does not fit the 80x25 assumed until then, a later one
// whenever the size changes. known is {0, 0} before the first.
bool window_report_is_news(TerminalSize known, TerminalSize reported);

// What a caller's terminal is sent last, so that nothing the program sends
// ever scrolls the screen: with rows (as the line reported them; 0 where
// it did not, taken as 25) of 25 or fewer, the words (nullptr for none) on
// the row before the last, in the colours as they are, erased to the
// row's end, and the cursor at column 1 of the last row, with no line
// feed; on a taller terminal, below the screen on rows of their own, each
// ended by CR LF. Cut to the capacity; returns the length.
std::size_t last_words_text(int rows, const char* words, char* text, std::size_t capacity);

// The most bytes one caller's line may bring in a run: a whole application
// typed is some 500 bytes, and with every key edited, pasted answers and a
// terminal's reports, a few thousand; a caller's junk of a mebibyte before
// the answers is still served. Past 4 MiB it is a flood, and the run ends
// (each byte costs some 70 ns of decoding: at most some 0.3 s a caller).
inline constexpr unsigned long caller_input_budget = 4 * 1024 * 1024;

// The machine's name as a spool file's name carries it, so that spools of
// several machines gathered in one place never share a name: letters,
// digits, '-' and '_' kept, a '.' kept but at the start, any other byte
// (a '/' or ':' above all) '_'; cut to the part's capacity; "localhost"
// for a machine with no name.
inline constexpr int spool_host_capacity = 63;
void spool_host_part(const char* host, std::size_t length, FixedString<spool_host_capacity>* part);

// The balancers whose connections begin with a PROXY header: from them
// alone is a header read, so no caller can give an address of its own.
inline constexpr int balancer_capacity = 8;
struct BalancerList {
    int count;
    NetworkAddress addresses[balancer_capacity];
};
// An IPv4 or IPv6 address as text (length bytes of it), as bytes.
bool read_network_address(const char* text, std::size_t length, NetworkAddress* address);
bool is_balancer(const BalancerList& balancers, const NetworkAddress& peer);

// How a caller's run ended, from why its line ended, whether the
// application was saved, the exit status, and whether any byte came from
// the caller: a line closed before any is a probe (a balancer's health
// check that reads the greeting), not a caller who hung up.
CallerEnding caller_ending(HangUpReason hang_up, bool saved, uint8_t status, bool anything_came);
