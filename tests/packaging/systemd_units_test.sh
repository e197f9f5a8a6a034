#!/bin/sh
# The shipped systemd units pass systemd's own check, with the program
# where this build has it, and each service's sandbox but the notifier's
# rates 2.0 or safer (the web bridge's 1.3).
#   systemd_units_test.sh DEPLOY_DIR PROGRAM
set -eu
deploy="$1"
program="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for unit in appform@.service appform-web-caller@.service appform-web.service \
    appform-notify.service appform-expire.service; do
    sed "s|/usr/bin/appform|$program|; s|/usr/libexec/appform|$deploy|" "$deploy/$unit" >"$work/$unit"
done
cp "$deploy/appform.socket" "$deploy/appform-web.socket" "$deploy/appform-web-caller.socket" \
    "$deploy/appform-notify.path" "$deploy/appform-notify.timer" "$deploy/appform-expire.timer" "$work/"
# The door server's example, its service made as its head says.
cp "$deploy/appform-rlogin.socket" "$work/"
sed 's/--telnet/--rlogin/' "$work/appform@.service" >"$work/appform-rlogin@.service"
cd "$work"
output=$(systemd-analyze verify --man=no ./appform.socket ./appform@.service \
    ./appform-web-caller.socket ./appform-web-caller@.service \
    ./appform-web.socket ./appform-web.service ./appform-notify.path ./appform-notify.service \
    ./appform-notify.timer \
    ./appform-expire.timer ./appform-expire.service ./appform-rlogin.socket \
    ./appform-rlogin@.service 2>&1) || true
test -z "$output" || { echo "verify: $output"; exit 1; }
# The notifier is left out: the MTA's sendmail runs set-user-ID within it
# (see its head), which no tight sandbox allows.
for unit in appform@.service appform-web-caller@.service appform-web.service \
    appform-expire.service; do
    most=2.0
    # The bridge serves the world: held to what websockify's unit had.
    [ "$unit" != appform-web.service ] || most=1.3
    report=$(systemd-analyze security --offline=yes --no-pager "./$unit" 2>&1)
    score=$(printf '%s\n' "$report" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    test -n "$score" || { echo "no score for $unit in: $report"; exit 1; }
    echo "$unit exposure $score"
    awk -v score="$score" -v most="$most" 'BEGIN { exit !(score <= most) }' || {
        printf '%s\n' "$report" | grep '✗'
        echo "$unit: exposure $score is over $most"
        exit 1
    }
done
