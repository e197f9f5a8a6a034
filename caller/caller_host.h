// The host for a caller of a board: the POSIX host's process, signals and
// files, with a terminal that may be the caller's connection (standard
// input and output, or a socket a board handed over), spoken to in telnet
// and in the charset the caller's terminal speaks, with idle and time
// limits, and a line for the sysop's log at the end.
#pragma once

#include "caller/caller_setup.h"
#include "console/host.h"
#include "form/run_sequence.h"

Host caller_host(const CallerSettings& settings);

// The run's state, for the local run as for a caller's: kept in one record
// with the caller's own, so that a caller's process writes as few pages
// as it can.
FormRun& run_state();

// The log line of a caller whose run is refused before it starts: a drop
// file, an option or a spool that will not do, or a terminal that cannot
// show the form.
void log_caller_refusal(const CallerSettings& settings, const char* reason);
// The log line of a balancer's connect check, closed before its PROXY header.
void log_caller_probe(const CallerSettings& settings);

// Tells a caller whose terminal cannot show the form so, on the caller's
// own line.
void refuse_caller(const CallerSettings& settings);
