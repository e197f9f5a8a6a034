// The name a caller's application gets in the spool: the node or the
// process, then the machine, made safe for a file name.
#include <stdio.h>
#include <string.h>

#include "caller/caller_line.h"
#include "caller/caller_rules.h"
#include "posix/posix_host.h"

void set_caller_spool(const CallerSettings& settings) {
    if (settings.spool_directory != nullptr) {
        // The node or the process, then the machine: unique across the
        // machines of a board whose spools are gathered in one place.
        char host[256] = "";
        posix_machine_name(host, sizeof host);
        FixedString<spool_host_capacity> host_part{};
        spool_host_part(host, strlen(host), &host_part);
        char who[16];
        snprintf(who, sizeof who, "%d", settings.node >= 0 ? settings.node : posix_process_id());
        char machine[spool_host_capacity + 1];
        snprintf(machine, sizeof machine, "%.*s", static_cast<int>(host_part.length),
                 host_part.bytes);
        posix_set_spool(settings.spool_directory, who, machine);
    }
}
