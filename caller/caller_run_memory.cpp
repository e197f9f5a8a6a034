// Where a caller's run keeps its state: the caller's and the run's in one
// record, laid out so that a caller's process writes as few pages as it can.
#include "caller/caller_host.h"
#include "caller/caller_line.h"

namespace {

// A caller's state and the run's in one record, in the order a run writes
// them: what every run writes first, then the run's output buffer, whose
// unused end is never touched, and the caller's seldom used buffer last.
struct RunMemory {
    CallerState call;
    FormRun run;
    CallerPending pending;
};

constinit RunMemory run_memory{};

}  // namespace

constinit CallerState& current_call = run_memory.call;
constinit CallerPending& caller_pending = run_memory.pending;

FormRun& run_state() {
    return run_memory.run;
}
