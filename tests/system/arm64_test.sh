#!/bin/sh
# The arm64 build, on this amd64 machine under qemu-user (called
# explicitly: binfmt_misc need not be mounted): the unit tests the cross
# build made, then the arm64 package's own program serving telnet callers
# through systemd-socket-activate on this machine, each application
# byte-exact. The arm64 libraries are the cross toolchain's
# (/usr/aarch64-linux-gnu, qemu's -L) and the multiarch ones beside them.
#   arm64_test.sh CROSS_OUTDIR WORK_DIR
# CROSS_OUTDIR is what tools/build-package-cross.sh made (its tree and the
# .deb). Exits 77 (skipped, saying why) where qemu-user is missing.
set -eu
cross=$(cd "$1" && pwd)
work=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
qemu=$(command -v qemu-aarch64-static || true)
[ -n "$qemu" ] || { echo "SKIP: arm64 test: no qemu-aarch64-static (apt-get install qemu-user-static)"; exit 77; }
run_arm64() {
    "$qemu" -L /usr/aarch64-linux-gnu "$@"
}

# The unit tests, as the package build made them (it runs none of them).
tests="$cross/tree/obj-aarch64-linux-gnu/tests/unit_tests"
[ -x "$tests" ] || fail "no arm64 unit tests in $cross/tree"
run_arm64 "$tests" --gtest_brief=1 >"$work/unit.log" 2>&1 || { tail -n 30 "$work/unit.log"; fail "the arm64 unit tests"; }
grep -E '^\[  PASSED  \]' "$work/unit.log"

# The package's program, as apt would install it.
# shellcheck disable=SC2012 # the one package the cross build made
deb=$(ls "$cross"/appform_*_arm64.deb | head -n 1)
rm -rf "$work/root" "$work/spool"
mkdir -p "$work/root" "$work/spool"
dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/appform"
file_type=$(od -A n -t x1 -j 18 -N 2 "$program" | tr -d ' ')
[ "$file_type" = b700 ] || fail "$program is no arm64 program (e_machine $file_type)"
run_arm64 "$program" --version | grep -q '^appform ' || fail "the arm64 program's --version"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
systemd-socket-activate -l "127.0.0.1:$port" -a --inetd \
    "$qemu" -L /usr/aarch64-linux-gnu "$program" --telnet --spool="$work/spool" \
    >"$work/listener.log" 2>&1 &
listener=$!
trap 'kill "$listener" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port)).close()" 2>/dev/null && break
    sleep 0.1
done
# The probe connection above is a caller that closed before a byte.
sleep 0.5
started=$(date +%s.%N)
python3 "$here/telnet_callers.py" "$port" finish:3 --limit 60 >"$work/callers.json" ||
    fail "the telnet callers"
ended=$(date +%s.%N)
BENCH="$here/../../bench" python3 - "$work/callers.json" "$work/spool" "$started" "$ended" <<'PYTHON' || fail "the arm64 program's applications"
import collections, json, os, sys
callers = [json.loads(line) for line in open(sys.argv[1])]
spool = sys.argv[2]
assert len(callers) == 3 and all(c["painted"] and c["closed_by_server"] for c in callers), callers
wanted = collections.Counter(bytes.fromhex(c["file"]) for c in callers)
names = sorted(n for n in os.listdir(spool) if n.startswith("APPLI-"))
got = collections.Counter(open(os.path.join(spool, n), "rb").read() for n in names)
assert got == wanted, f"{len(names)} files, {sum((got & wanted).values())} of 3 byte-exact"
print(f"arm64 under qemu: 3 telnet callers, 3 applications byte-exact, "
      f"{float(sys.argv[4]) - float(sys.argv[3]):.1f} s for the three")
PYTHON
