#!/bin/bash
# The shipped HAProxy example in front of three machines, as far as one
# machine can stand for several: each "machine" is a network namespace of
# its own, joined to this one by a veth pair on loopback-range addresses
# (127.1.N.1 here, 127.1.N.2 there), with a host name of its own (a UTS
# namespace), running systemd-socket-activate and appform as the socket
# unit does, with a spool of its own; HAProxy (Debian's) listens on
# 127.0.0.1 with the example's backend, checks and PROXY v2 headers, its
# addresses made the test's.
#   balancer_test.sh PROGRAM WORK_DIR
# Checks: callers through the balancer (PROXY v2, then v1) all get their
# files, byte-exact, spread over the machines, the names carrying each
# machine's (a header not read, or read wrong, would refuse the run or type
# itself into the form); a machine that dies is marked down (how soon is
# printed) and no caller is lost meanwhile; a drained machine takes no new
# caller. A machine gone silent (its link down: connections time out) is
# marked down too. Exits 77, saying
# why, where it cannot run (not root, no haproxy). Nothing leaves loopback.
# shellcheck disable=SC2015,SC2012 # "test && test || fail" fails on either; ls lists names this test made
set -euo pipefail
program=$(realpath "$1")
work=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
started=$(date +%s.%N)

skip() {
    echo "SKIP: balancer test: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || skip "needs root (a network namespace for each machine)"
for tool in haproxy systemd-socket-activate unshare python3 ip; do
    command -v "$tool" >/dev/null || skip "no $tool"
done

seconds_between() {  # FROM TO, from date +%s.%N
    python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" "$1" "$2"
}
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
machines="a b c"
number_of() { case "$1" in a) echo 1 ;; b) echo 2 ;; c) echo 3 ;; esac; }
address_of() { echo "127.1.$(number_of "$1").2"; }  # the machine's, in its namespace
port=$(free_port)      # every machine's, each on its own address
frontend=$(free_port)  # the balancer's
tag="apf$$"

pids=()
old_route_localnet=$(sysctl -n net.ipv4.conf.all.route_localnet)
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    for machine in $machines; do
        ip netns del "$tag-$machine" 2>/dev/null || true
        ip link del "$tag$machine" 2>/dev/null || true
    done
    sysctl -qw net.ipv4.conf.all.route_localnet="$old_route_localnet" || true
}
trap cleanup EXIT

# Loopback-range addresses between namespaces are routed only where
# route_localnet says so; nothing can leave the machine on them.
sysctl -qw net.ipv4.conf.all.route_localnet=1 || skip "cannot route loopback-range addresses"
start_machine() {  # NAME
    local n namespace
    n=$(number_of "$1")
    namespace="$tag-$1"
    ip netns add "$namespace" || skip "cannot make a network namespace"
    ip link add "$tag$1" type veth peer name "${tag}x$1"
    ip link set "${tag}x$1" netns "$namespace"
    sysctl -qw "net.ipv4.conf.$tag$1.route_localnet=1"
    ip addr add "127.1.$n.1/30" dev "$tag$1"
    ip link set "$tag$1" up
    ip netns exec "$namespace" sh -c "sysctl -qw net.ipv4.conf.all.route_localnet=1 &&
        sysctl -qw net.ipv4.conf.${tag}x$1.route_localnet=1 &&
        ip addr add 127.1.$n.2/30 dev ${tag}x$1 && ip link set ${tag}x$1 up && ip link set lo up"
    mkdir -p "$work/spool-$1"
    # The machine's system log is a socket of the test's: a /dev of its own
    # (a mount namespace) with the socket bound on /dev/log.
    python3 - "$work/log-$1.sock" "$work/syslog-$1.txt" <<'PYTHON' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
with open(sys.argv[2], "ab", buffering=0) as out:
    while True:
        out.write(s.recv(4096).replace(b"\n", b" ") + b"\n")
PYTHON
    pids+=($!)
    for _ in $(seq 50); do [ -S "$work/log-$1.sock" ] && break; sleep 0.05; done
    # The balancer, as the machine sees it, is this end of the pair.
    ip netns exec "$namespace" unshare --uts --mount sh -c "hostname board-$1 &&
        mount -t tmpfs -o mode=0755 none /dev && mknod -m 666 /dev/null c 1 3 &&
        touch /dev/log && mount --bind $work/log-$1.sock /dev/log && exec \
        systemd-socket-activate -l $(address_of "$1"):$port -a --inetd \
        $program --telnet --spool=$work/spool-$1 --proxy-protocol=127.1.$n.1 --idle=30" \
        >"$work/machine-$1.log" 2>&1 &
    pids+=($!)
}
rm -rf "$work"/spool-* "$work"/*.log "$work"/*.json "$work"/log-*.sock "$work"/syslog-*.txt
for machine in $machines; do start_machine "$machine"; done

# The shipped example with the test's addresses: the balancer on
# 127.0.0.1, the three machines, the runtime socket in the work folder;
# all the test's callers come from one address, so its per-address limit
# is lifted.
sed -e "s|^    stats socket .*|    stats socket $work/admin.sock mode 600 level admin|" \
    -e "s|^    log /dev/log local0|    # no log|" \
    -e "s|^    bind :2323|    bind 127.0.0.1:$frontend|" \
    -e "s|sc0_conn_cur gt 8|sc0_conn_cur gt 1000|" \
    -e "s|^    server board-a .*|    server board-a $(address_of a):$port|" \
    -e "s|^    server board-b .*|    server board-b $(address_of b):$port|" \
    -e "s|^    server board-c .*|    server board-c $(address_of c):$port|" \
    "$here/../../deploy/haproxy.cfg.appform" >"$work/haproxy.cfg"
haproxy -c -q -f "$work/haproxy.cfg" || fail "the example does not pass haproxy -c"
haproxy -db -f "$work/haproxy.cfg" >"$work/haproxy.log" 2>&1 &
pids+=($!)

admin() {  # COMMAND: the balancer's runtime API
    python3 - "$work/admin.sock" "$1" <<'PYTHON'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode() + b"\n")
out = b""
while chunk := s.recv(65536):
    out += chunk
print(out.decode(), end="")
PYTHON
}
server_state() {  # NAME: UP, DOWN, ... as the balancer sees it now
    admin "show stat" | awk -F, -v name="$1" '$1 == "appform" && $2 == name { print $18 }'
}
for _ in $(seq 100); do
    [ -S "$work/admin.sock" ] && [ "$(server_state board-a)$(server_state board-b)$(server_state board-c)" = UPUPUP ] && break
    sleep 0.1
done
[ "$(server_state board-a)$(server_state board-b)$(server_state board-c)" = UPUPUP ] ||
    fail "the machines are not all up in the balancer: $(admin 'show stat' | cut -d, -f1,2,18)"

# Checks every caller of a run got the file it typed, in the spools, and
# prints how many landed on each machine.
check_callers() {  # JSON FIRST_NUMBER
    python3 - "$1" "$work" <<'PYTHON' || fail "the callers' applications ($1)"
import collections, json, os, sys
callers = [json.loads(line) for line in open(sys.argv[1])]
work = sys.argv[2]
assert callers and all(c["painted"] and c["closed_by_server"] for c in callers), \
    [c for c in callers if not (c["painted"] and c["closed_by_server"])][:3]
wanted = {bytes.fromhex(c["file"]) for c in callers}
found = collections.Counter()
names = set()
for machine in "abc":
    spool = f"{work}/spool-{machine}"
    for name in os.listdir(spool):
        assert name.startswith("APPLI-") and name.endswith(f".board-{machine}.TXT"), name
        names.add(name)
        if open(os.path.join(spool, name), "rb").read() in wanted:
            found[machine] += 1
assert sum(found.values()) == len(wanted), f"{sum(found.values())} of {len(wanted)} byte-exact"
print(" ".join(f"board-{m} {found[m]}" for m in "abc"))
PYTHON
}

# 1. Callers spread over the three machines.
python3 "$here/telnet_callers.py" "$frontend" finish:60 --first 1 --limit 60 >"$work/spread.json"
spread=$(check_callers "$work/spread.json")
echo "60 callers through the balancer, byte-exact: $spread"
for machine in $machines; do
    count=$(ls "$work/spool-$machine" | wc -l)
    [ "$count" -gt 0 ] || fail "board-$machine took no caller ($spread)"
done

# 1b. The same through a balancer that sends version 1 headers.
frontend_v1=$(free_port)
sed -e "s|send-proxy-v2|send-proxy|" -e "s|127.0.0.1:$frontend|127.0.0.1:$frontend_v1|" \
    -e "s|$work/admin.sock|$work/admin-v1.sock|" "$work/haproxy.cfg" >"$work/haproxy-v1.cfg"
haproxy -db -f "$work/haproxy-v1.cfg" >"$work/haproxy-v1.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$work/admin-v1.sock" ] && break; sleep 0.1; done
sleep 0.5  # its first checks
python3 "$here/telnet_callers.py" "$frontend_v1" finish:15 --first 61 --limit 60 >"$work/v1.json"
echo "15 callers through a balancer sending PROXY v1, byte-exact: $(check_callers "$work/v1.json")"

# 2. A machine goes silent (its link down: nothing answers, connections
#    time out): the balancer marks it down, and callers meanwhile are sent
#    to the others (redispatch), none lost.
before_c=$(ls "$work/spool-c" | wc -l)
ip netns exec "$tag-c" ip link set "${tag}xc" down
silent=$(date +%s.%N)
python3 "$here/telnet_callers.py" "$frontend" finish:30 --first 101 --limit 60 >"$work/silent.json" &
callers=$!
for _ in $(seq 200); do
    [ "$(server_state board-c)" = DOWN ] && break
    sleep 0.05
done
down=$(date +%s.%N)
[ "$(server_state board-c)" = DOWN ] || fail "board-c is '$(server_state board-c)', not DOWN"
wait "$callers"
survived=$(check_callers "$work/silent.json")
[ "$(ls "$work/spool-c" | wc -l)" -eq "$before_c" ] || fail "a silent machine took a file"
echo "board-c silent: marked down after $(seconds_between "$silent" "$down") s; 30 callers meanwhile, byte-exact: $survived"

# 3. Draining a machine: no new caller goes to it.
admin "set server appform/board-a state drain" >/dev/null
before_a=$(ls "$work/spool-a" | wc -l)
python3 "$here/telnet_callers.py" "$frontend" finish:20 --first 201 --limit 60 >"$work/drain.json"
drained=$(check_callers "$work/drain.json")
[ "$(ls "$work/spool-a" | wc -l)" -eq "$before_a" ] || fail "a drained machine took a caller"
echo "board-a drained: 20 callers, byte-exact: $drained"

# 4. The balancer's connect checks, as the example sets them, each start a
#    run (the kernel completes the handshake before any engine accepts) and
#    each is logged as a probe, at debug priority, below the callers: never
#    as a refusal or a hang-up.
checked=$(seconds_between "$started" "$(date +%s.%N)")
python3 - "$work" "$checked" <<'PYTHON' || fail "the checks' log lines"
import re, sys
work, seconds = sys.argv[1], float(sys.argv[2])
probes = 0
for machine in "abc":
    for line in open(f"{work}/syslog-{machine}.txt", errors="replace"):
        ending = re.search(r"ending=(\S+)", line).group(1)
        if ending == "probe":
            assert line.startswith("<15>"), line
            probes += 1
        else:
            assert ending in ("saved",), line
print(f"{probes} probes logged at debug priority in {seconds:.0f} s over 3 machines, "
      "none refused")
assert probes >= 3, "no check logged"
PYTHON
echo "balancer test: all checks pass ($(seconds_between "$started" "$(date +%s.%N)") s)"
