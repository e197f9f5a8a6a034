#!/bin/sh
# The shipped systemd units pass systemd's own check, with the program
# where this build has it, and the service's sandbox rates 2.0 or safer.
#   systemd_units_test.sh DEPLOY_DIR PROGRAM
set -eu
deploy="$1"
program="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|/usr/bin/appform|$program|" "$deploy/appform@.service" >"$work/appform@.service"
cp "$deploy/appform.socket" "$work/"
cd "$work"
output=$(systemd-analyze verify --man=no ./appform.socket ./appform@.service 2>&1)
test -z "$output" || { echo "verify: $output"; exit 1; }
report=$(systemd-analyze security --offline=yes --no-pager ./appform@.service 2>&1)
score=$(printf '%s\n' "$report" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
test -n "$score" || { echo "no score in: $report"; exit 1; }
echo "exposure $score"
awk -v score="$score" 'BEGIN { exit !(score <= 2.0) }' || {
    printf '%s\n' "$report" | grep '✗'
    echo "exposure $score is over 2.0"
    exit 1
}
