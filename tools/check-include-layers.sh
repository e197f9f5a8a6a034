#!/bin/sh
# The layers of the README's Layout, checked: every #include "ROOM/..." of
# the program's own sources runs down, to its own room or one below it,
# and the pure caller's road (all of caller/ but the caller's host, the
# files caller_setup, caller_host, caller_line, caller_farewell,
# caller_door_wait, caller_spool_name, caller_run_memory, caller_charset
# and caller_record) does not reach the POSIX host. Prints each include that runs up, and fails.
#   check-include-layers.sh SOURCE_DIR
# From the bottom up:
#   console  screens  form  posix  caller  program  main.cpp
set -eu
cd "$1"
# shellcheck disable=SC2016 # the awk program is its own, not the shell's
git ls-files 'console/*' 'screens/*' 'form/*' 'posix/*' 'caller/*' 'program/*' main.cpp |
    grep -E '\.(cpp|h)$' |
    xargs awk '
BEGIN {
    split("console screens form posix caller program", order, " ")
    for (i in order) rank[order[i]] = i
    rank["main.cpp"] = 7
    bad = 0
}
FNR == 1 {
    room = FILENAME
    sub(/\/.*/, "", room)
    host_of_caller = FILENAME ~ /^caller\/caller_(setup|host|line|farewell|door_wait|spool_name|run_memory|charset|record)\./
}
/^[ \t]*#[ \t]*include[ \t]*"/ {
    included = $0
    sub(/^[^"]*"/, "", included)
    sub(/".*/, "", included)
    target = included
    if (sub(/\/.*/, "", target) == 0 || !(target in rank)) next
    if (rank[target] > rank[room]) {
        printf "%s:%d: includes %s: %s/ is above %s/\n", FILENAME, FNR, included, target, room
        bad = 1
    } else if (room == "caller" && target == "posix" && !host_of_caller) {
        printf "%s:%d: includes %s: the pure caller road reaches the POSIX host\n", FILENAME, FNR, included
        bad = 1
    }
}
END { exit bad }'
