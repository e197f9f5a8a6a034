#include <cstdlib>

#include "form/form_run.h"

namespace {
// The run's state lives for the whole process: in static storage, never
// on the heap, and without a guard for a function's static.
FormRun the_run;
}  // namespace

void run_form() {
    const uint8_t status = run_form_on(posix_host(), the_run);
    std::_Exit(status);  // the host has ended the process already
}
