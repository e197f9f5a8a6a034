// The caller's log line: what is known of the call, made when the run
// ends, or in a signal handler when a signal ends it; and the line of a
// refused run.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "caller/caller_host.h"
#include "caller/caller_line.h"
#include "caller/caller_rules.h"
#include "console/exit_status.h"
#include "posix/posix_host.h"

namespace {

// Async-signal-safe: what is known of the call now.
CallerLogFacts facts_now(CallerEnding ending) {
    CallerLogFacts facts{};
    facts.ending = ending;
    facts.peer = current_call.peer[0] != '\0' ? current_call.peer : nullptr;
    facts.node = current_call.settings.node;
    facts.alias = &current_call.settings.alias;
    facts.terminal_type = &current_call.terminal_type;
    facts.charset_known = current_call.opened;
    facts.charset = current_call.charset;
    facts.charset_by = current_call.charset_by;
    facts.columns = current_call.window.columns;
    facts.rows = current_call.window.rows;
    facts.field = current_call.field;
    facts.seconds = milliseconds_since(current_call.started) / 1000;
    const PosixOutcome outcome = posix_outcome();
    facts.saved_as = outcome.saved ? outcome.saved_as : nullptr;
    return facts;
}

struct SignalName {
    int number;
    const char* name;
};

constexpr SignalName signal_names[] = {
    {SIGINT, "INT"},   {SIGTERM, "TERM"}, {SIGHUP, "HUP"},       {SIGQUIT, "QUIT"},
    {SIGSEGV, "SEGV"}, {SIGBUS, "BUS"},   {SIGILL, "ILL"},       {SIGABRT, "ABRT"},
    {SIGTRAP, "TRAP"}, {SIGSYS, "SYS"},   {SIGUSR1, "USR1"},     {SIGUSR2, "USR2"},
    {SIGALRM, "ALRM"}, {SIGXCPU, "XCPU"}, {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"},
    {SIGIO, "IO"},     {SIGPWR, "PWR"},   {SIGSTKFLT, "STKFLT"}, {SIGFPE, "FPE"},
};

const char* name_of_signal(int number) {
    for (const SignalName& entry : signal_names) {
        if (entry.number == number) return entry.name;
    }
    return "unknown";
}

// The line goes out; a signal handler has a buffer of its own, as it may
// cut into the program's own line, and does not wait on a full log.
void log_facts(const CallerLogFacts& facts, bool in_handler) {
    static char program_line[1024];
    static char handler_line[1024];
    char* line = in_handler ? handler_line : program_line;
    // Probes come every few seconds from a balancer: below the callers.
    const LogPriority priority =
        facts.ending == CallerEnding::probe ? LogPriority::debug : LogPriority::info;
    posix_log(line, format_caller_log(facts, line, sizeof program_line), !in_handler, priority);
}

}  // namespace

// Said in the signal handler: only what is safe there (no allocation, no
// stdio, a send without waiting).
void caller_last_words(int signal_number, int status) {
    const bool arithmetic = status == arithmetic_fault_exit_status;
    // A signal once the application is in place (a board ending its door
    // while the caller reads the closing screen) ends a whole run.
    const bool whole = status == complete_exit_status && posix_outcome().saved;
    CallerLogFacts facts = facts_now(whole        ? CallerEnding::saved
                                     : arithmetic ? CallerEnding::run_time_error
                                                  : CallerEnding::signal);
    facts.signal_name = name_of_signal(signal_number);
    facts.code = status;
    log_facts(facts, true);
}

void log_call_end(uint8_t status) {
    const PosixOutcome outcome = posix_outcome();
    // A probe is a balancer's or a monitor's check, which reaches only a
    // listener's line: on a door's, nothing from the caller is a hang-up.
    const bool caller_was_there = current_call.anything_came || current_call.settings.door;
    // Whatever ends a door's wait after the closing screen, the run was whole.
    const HangUpReason hang_up =
        current_call.waited_for_reader ? HangUpReason::none : outcome.hang_up;
    CallerLogFacts facts =
        facts_now(caller_ending(hang_up, outcome.saved, status, caller_was_there));
    facts.code = status;
    log_facts(facts, false);
}

namespace {

// Where the caller is: the socket's peer, or what sshd says of it.
void find_peer(const CallerSettings& settings) {
    if (settings.proxied_peer[0] != '\0') {
        snprintf(current_call.peer, sizeof current_call.peer, "%s", settings.proxied_peer);
        return;
    }
    const int line = caller_input(settings);
    if (posix_peer_of(line, current_call.peer, sizeof current_call.peer)) return;
    current_call.peer[0] = '\0';
    const char* ssh = posix_environment("SSH_CLIENT");  // "address port local-port"
    if (ssh == nullptr) return;
    std::size_t address = 0;
    while (ssh[address] != '\0' && strchr("0123456789abcdefABCDEF.:", ssh[address]) != nullptr)
        ++address;
    if (ssh[address] != ' ') return;
    std::size_t port = address + 1;
    while (ssh[port] >= '0' && ssh[port] <= '9')
        ++port;
    // Only a well-formed address and port: the variable comes from outside.
    if (address == 0 || address > 45 || port == address + 1 || port - address > 6) return;
    const bool six = memchr(ssh, ':', address) != nullptr;
    snprintf(current_call.peer, sizeof current_call.peer, six ? "[%.*s]:%.*s" : "%.*s:%.*s",
             static_cast<int>(address), ssh, static_cast<int>(port - address - 1),
             ssh + address + 1);
}

}  // namespace

void begin_call(const CallerSettings& settings) {
    current_call.settings = settings;
    current_call.terminal_type = settings.terminal_type;
    clock_gettime(CLOCK_MONOTONIC, &current_call.started);
    posix_open_log();
    find_peer(settings);
}

void log_caller_refusal(const CallerSettings& settings, const char* reason) {
    begin_call(settings);
    CallerLogFacts facts = facts_now(CallerEnding::refused);
    facts.reason = reason;
    log_facts(facts, false);
}

void log_caller_probe(const CallerSettings& settings) {
    begin_call(settings);
    log_facts(facts_now(CallerEnding::probe), false);
}
