#include <cstdlib>

#include "form/form_run.h"

void run_form() {
    static FormRun run;
    const uint8_t status = run_form_on(posix_host(), run);
    std::_Exit(status);  // the host has ended the process already
}
