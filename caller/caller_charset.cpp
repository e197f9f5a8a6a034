// How a caller's charset is settled: sshd's locale, the probe, or, while it
// is only guessed, a UTF-8 character the caller types.
#include <stdlib.h>
#include <string.h>

#include "caller/caller_line.h"
#include "caller/charset_probe.h"
#include "console/utf8.h"
#include "posix/posix_host.h"

// Under sshd, the client's locale as sshd passed it (AcceptEnv LANG LC_*)
// tells a UTF-8 terminal before any probe; elsewhere the locale is the
// board's or the system's, not the caller's.
bool client_locale_is_utf8() {
    if (posix_environment("SSH_CLIENT") == nullptr) return false;
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* value = posix_environment(name);
        if (value == nullptr || value[0] == '\0') continue;
        return strcasestr(value, "utf-8") != nullptr || strcasestr(value, "utf8") != nullptr;
    }
    return false;
}

namespace {

// Whether the bytes hold a whole UTF-8 character of more than one byte;
// *unfinished tells where a character begun at their end starts, if one is.
bool holds_utf8_character(const uint8_t* bytes, std::size_t count, std::size_t* unfinished) {
    Utf8Decoder decoder{};
    std::size_t begun = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (!utf8_in_character(decoder)) begun = i;
        const Utf8Step step = utf8_feed(decoder, bytes[i]);
        if (step.result == Utf8Result::complete && step.code_point >= 0x80) return true;
        if (step.result == Utf8Result::interrupted) begun = i;
    }
    *unfinished = utf8_in_character(decoder) ? begun : count;
    return false;
}

// The probe itself: the question, and what the answer says.
TerminalCharset ask_the_terminal() {
    send_text(charset_probe);
    ProbeScanner scanner{};
    struct timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started);
    for (;;) {
        const long left = charset_probe_wait_ms - milliseconds_since(started);
        if (left <= 0 || scanner.answered) break;
        const TerminalWait wait = posix_wait_for_input(nullptr, static_cast<int>(left));
        if (wait == TerminalWait::hung_up || wait == TerminalWait::timed_out) break;
        if (wait != TerminalWait::input) continue;
        uint8_t bytes[256];
        const std::size_t count = receive_from_caller(bytes, sizeof bytes);
        for (std::size_t i = 0; i < count; ++i) {
            const ProbeStep step = probe_feed(scanner, bytes[i]);
            keep_as_typed(step.keys, step.key_count);
        }
    }
    keep_as_typed(scanner.held, scanner.held_length);
    send_text(charset_probe_erase);
    current_call.charset_by = scanner.answered ? CharsetDecision::probe : CharsetDecision::guessed;
    return probed_charset(scanner);
}

}  // namespace

TerminalCharset probe_charset() {
    const TerminalCharset probed = ask_the_terminal();
    // Keys typed while the probe waited tell as much as keys typed later.
    std::size_t unfinished = 0;
    if (current_call.charset_by == CharsetDecision::guessed && !current_call.settings.door &&
        holds_utf8_character(caller_pending.bytes + current_call.pending_next,
                             current_call.pending_end - current_call.pending_next, &unfinished)) {
        current_call.charset_by = CharsetDecision::typed;
        return TerminalCharset::utf8;
    }
    return probed;
}

// A charset only guessed: the keys that come are read ahead, and a whole
// UTF-8 character among them shows the caller's terminal speaks UTF-8.
// A character begun at the end of a read waits for the rest.
TerminalWait read_ahead_while_guessing(void* context, int timeout_ms) {
    for (;;) {
        const TerminalWait wait = posix_wait_for_input(context, timeout_ms);
        if (wait == TerminalWait::timed_out && current_call.held_length > 0) {
            keep_as_typed(current_call.held, current_call.held_length);  // the rest never came
            current_call.held_length = 0;
            return TerminalWait::input;
        }
        if (wait != TerminalWait::input) return wait;
        uint8_t bytes[telnet_read_most + sizeof current_call.held];
        memcpy(bytes, current_call.held, current_call.held_length);
        const std::size_t count =
            current_call.held_length +
            receive_from_caller(bytes + current_call.held_length, telnet_read_most);
        current_call.held_length = 0;
        std::size_t unfinished = count;
        if (holds_utf8_character(bytes, count, &unfinished)) {
            keep_as_typed(bytes, count);
            current_call.charset = TerminalCharset::utf8;
            current_call.charset_by = CharsetDecision::typed;
            current_call.charset_switched = true;
            return TerminalWait::resized;
        }
        keep_as_typed(bytes, unfinished);
        current_call.held_length = count - unfinished;
        memcpy(current_call.held, bytes + unfinished, current_call.held_length);
        // A window report among them (or alone) redraws now, not at the next key.
        if (current_call.resize_pending) {
            current_call.resize_pending = false;
            return TerminalWait::resized;
        }
        if (current_call.pending_next < current_call.pending_end) return TerminalWait::input;
    }
}
