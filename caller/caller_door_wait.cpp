// A door's wait after its closing screen, so that the caller reads it
// before the board redraws.
#include "caller/caller_line.h"
#include "caller/telnet_filter.h"

// A board clears its screen the moment its door ends, and some stop
// carrying what the door wrote last: a door's run whose application is
// saved stays until the caller has read the closing screen, for one key
// or the wait at most. Whatever ends the wait, the run is whole.
void wait_for_the_caller_to_read() {
    const CallerSettings& settings = current_call.settings;
    const LineOperations& below = current_call.below;
    if (!settings.door || settings.door_wait_seconds <= 0 ||
        !below.application_saved(below.context))
        return;
    current_call.waited_for_reader = true;
    below.set_limits(below.context, 0, 0);  // the wait is a limit of its own
    say_on_last_words_row("Press any key to go back to the board.");
    const long started = below.clock_ms(below.context);
    for (;;) {
        const long left =
            settings.door_wait_seconds * 1000L - (below.clock_ms(below.context) - started);
        if (left <= 0) break;
        const TerminalWait wait = below.wait_for_input(below.context, static_cast<int>(left));
        if (wait == TerminalWait::hung_up) return;
        if (wait == TerminalWait::timed_out) break;
        if (wait != TerminalWait::input) continue;
        uint8_t bytes[telnet_read_most];
        if (receive_from_caller(bytes, sizeof bytes) > 0)
            break;  // telnet's own commands are no key
    }
    say_on_last_words_row("");  // the hint is gone: the closing screen is left as it was
}
