#!/bin/bash
# The package under a real systemd: a Debian root booted with systemd-nspawn,
# the built .deb installed in it as a sysop would, the socket enabled, and
# telnet callers from outside over 127.0.0.1.
#   systemd_container_test.sh DEB_DIR WORK_DIR [BUILD_DIR]
#   UPGRADE_FROM=PREVIOUS_DEB_DIR systemd_container_test.sh DEB_DIR WORK_DIR
# Checks: nothing listens on install; the user and the spool are made; 50
# callers at once (40 finish, 10 hang up or go idle) leave no failed unit,
# one journal line each and every application byte-exact, mode 0600, in the
# spool; stopping the socket and then the running instances ends them
# cleanly; a refused start still fails; the shipped xinetd and sshd
# examples work as their steps say; the readers' group reads and changes
# nothing; the notifier mails each application once through Debian's exim4,
# none twice after its units restart, with callers one at a time and in a
# burst, beside entries that are no application's, and after a refused
# address is mended; the retention removes a told
# application past its days and nothing else; with appform-web's .deb beside it and
# BUILD_DIR (a build with the page's tests, for the browser), the web units
# the package brings serve a browser's whole application, directly, behind
# nginx over https and with the bridge's own TLS, only the named ports
# listen, a foreign origin and a visitor past the limit are refused at
# once, and purging appform-web leaves the applications and the sysop's
# settings; purging appform keeps the applications too. Both
# packages are installed with apt, as a sysop would. With UPGRADE_FROM,
# the package is installed over the previous release instead, on a live
# system with applications queued (see that part). Exits 77
# (skipped, with the reason) where no container can start; the Debian root
# is built once and kept in WORK_DIR as a tarball.
# shellcheck disable=SC2015,SC2012,SC2010,SC2016 # "test && test || fail" fails on either; ls lists the spool's names; single-quoted scripts run in the container
set -euo pipefail
deb_dir=$(cd "$1" && pwd)
work=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
build_dir=${3:+$(cd "$3" && pwd)}
started=$(date +%s)

skip() {
    echo "SKIP: systemd container test: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || skip "needs root"
for tool in systemd-nspawn mmdebstrap nsenter python3; do
    command -v "$tool" >/dev/null || skip "no $tool (apt-get install systemd-container mmdebstrap)"
done
deb=$(ls "$deb_dir"/appform_*_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no appform .deb in $deb_dir"
web_deb=$(ls "$deb_dir"/appform-web_*_all.deb 2>/dev/null | head -n 1 || true)

# The root: minimal Debian with systemd, from the mirror apt already uses.
packages=systemd,systemd-sysv,dbus,libnss-systemd,xinetd,openssh-server,lighttpd,lighttpd-mod-openssl,nginx-light,openssl,exim4-daemon-light,iproute2
tarball="$work/root-$(printf '%s' "$packages" | sha256sum | cut -c1-12).tar"
if [ ! -s "$tarball" ]; then
    rm -f "$work"/root*.tar
    mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
    [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
    # shellcheck source=/dev/null # the host's own
    suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    mmdebstrap --quiet --variant=minbase --include="$packages" \
        --aptopt='Acquire::Check-Valid-Until "false"' "$suite" "$work/root-building.tar" ${mirror:+"$mirror"} \
        >"$work/mmdebstrap.log" 2>&1 || { tail -n 20 "$work/mmdebstrap.log"; rm -f "$work/root-building.tar"; \
        skip "mmdebstrap could not build a root (log: $work/mmdebstrap.log)"; }
    mv "$work/root-building.tar" "$tarball"
fi
root="$work/root"
rm -rf "$root" "$work/ssh-input"
mkdir -p "$root"
tar -C "$root" -xf "$tarball"
cp "$deb" "$root/appform.deb"
# apt takes local packages from a directory below the root, not from / itself.
mkdir -p "$root/var/tmp/debs"
cp "$deb" "$root/var/tmp/debs/appform.deb"
[ -z "$web_deb" ] || cp "$web_deb" "$root/var/tmp/debs/appform-web.deb"
# The container shares this machine's network: nothing of its own may
# listen until the test has said where.
rm -f "$root"/etc/systemd/system/*.wants/ssh.service "$root"/etc/systemd/system/sshd.service \
    "$root"/etc/systemd/system/*.wants/ssh.socket "$root"/etc/rc?.d/S*ssh \
    "$root"/etc/rc?.d/S*xinetd "$root"/etc/systemd/system/*.wants/xinetd.service \
    "$root"/etc/rc?.d/S*exim4 "$root"/etc/systemd/system/*.wants/exim4.service \
    "$root"/etc/rc?.d/S*lighttpd "$root"/etc/systemd/system/*.wants/lighttpd.service \
    "$root"/etc/rc?.d/S*nginx "$root"/etc/systemd/system/*.wants/nginx.service \
    "$root"/etc/nginx/sites-enabled/default

# A cgroup of this run's own: the container's systemd takes over the cgroup
# it starts in (--keep-unit), and must not share it with anything else.
name="appform-test-$$"
for hierarchy in systemd unified; do
    if [ -d "/sys/fs/cgroup/$hierarchy" ]; then
        mkdir -p "/sys/fs/cgroup/$hierarchy/$name" &&
            echo $$ >"/sys/fs/cgroup/$hierarchy/$name/cgroup.procs" || true
    fi
done

nspawn_pid=""
state=""
leader=""
cleanup() {
    if [ -n "$leader" ] && kill -0 "$leader" 2>/dev/null; then
        nsenter -t "$leader" -a systemctl poweroff >/dev/null 2>&1 || true
    fi
    if [ -n "$nspawn_pid" ]; then
        for _ in $(seq 100); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$nspawn_pid" 2>/dev/null || true
    fi
    rm -rf "$root" "$work/ssh-input"
    for hierarchy in systemd unified; do
        if [ -d "/sys/fs/cgroup/$hierarchy/$name" ]; then
            echo $$ >"/sys/fs/cgroup/$hierarchy/cgroup.procs" 2>/dev/null || true
            find "/sys/fs/cgroup/$hierarchy/$name" -depth -type d -exec rmdir {} + 2>/dev/null || true
        fi
    done
}
trap cleanup EXIT

setsid systemd-nspawn --quiet -D "$root" --boot --register=no --keep-unit --machine="$name" \
    </dev/null >"$work/nspawn.log" 2>&1 &
nspawn_pid=$!
in_container() {
    nsenter -t "$leader" -a "$@"
}
for _ in $(seq 300); do
    leader=$(pgrep -P "$nspawn_pid" | head -n 1 || true)
    if [ -n "$leader" ]; then
        state=$(in_container systemctl is-system-running 2>/dev/null || true)
        [ "$state" = running ] || [ "$state" = degraded ] && break
    fi
    kill -0 "$nspawn_pid" 2>/dev/null || { tail -n 20 "$work/nspawn.log"; skip "the container did not start"; }
    sleep 0.1
done
[ "$state" = running ] || [ "$state" = degraded ] ||
    { tail -n 20 "$work/nspawn.log"; skip "the container's systemd did not come up ($state)"; }
booted=$(date +%s)
# The machine's own name resolves locally, as Debian's installer writes it:
# otherwise each mail waits on a DNS lookup of it by exim.
in_container sh -c 'grep -qw "$(hostname)" /etc/hosts || echo "127.0.1.1 $(hostname)" >>/etc/hosts'

# The notifier's wait for the queue to empty, and its check of the sysop's
# mailbox: each application in the spool one mail, the reader's text.
applications() {
    ls "$root/var/lib/appform" | grep -c '^APPLI-' || true
}
wait_until_told() {
    for _ in $(seq 600); do
        if [ -z "$(ls "$root/var/lib/appform/new")" ] &&
            ! in_container systemctl is-active --quiet appform-notify.service; then
            return 0
        fi
        sleep 0.1
    done
    in_container journalctl -t appform-notify -n 20 --no-pager
    fail "the queue still holds $(ls "$root/var/lib/appform/new" | wc -l) after 60 s"
}
check_mails() {  # WHEN
    wait_until_told
    LEADER="$leader" python3 - "$root/var/mail/sysop" "$root/var/lib/appform" "$1" <<'PYTHON' ||
import collections, mailbox, os, subprocess, sys
box, spool, when = sys.argv[1:]
names = sorted(n for n in os.listdir(spool) if n.startswith("APPLI-"))
messages = list(mailbox.mbox(box)) if os.path.exists(box) else []
subjects = collections.Counter(m["Subject"] for m in messages)
assert len(messages) == len(names), f"{when}: {len(messages)} mails for {len(names)} applications"
for name in names:
    told = [m for m in messages if m["Subject"] == f"New application: {name}"]
    assert len(told) == 1, f"{when}: {len(told)} mails for {name}"
    body = told[0].get_payload(decode=True).decode("utf-8")
    shown = subprocess.run(["nsenter", "-t", os.environ["LEADER"], "-a", "setpriv", "--reuid=sysop",
                            "--regid=sysop", "--init-groups", "appform", "--read",
                            f"/var/lib/appform/{name}"], capture_output=True, text=True,
                           check=True).stdout
    assert body.startswith(shown), f"{when}: the mail for {name} holds:\n{body}\nnot:\n{shown}"
    assert told[0].get_content_charset() == "utf-8", told[0]["Content-Type"]
last = messages[-1]
print(f"notifier {when}: {len(messages)} mails for {len(names)} applications, one each, "
      f"the reader's text; the last:")
for header in ("To", "Subject", "Content-Type"):
    print(f"  {header}: {last[header]}")
print("  " + "\n  ".join(last.get_payload(decode=True).decode("utf-8").splitlines()[:4]))
PYTHON
        { in_container journalctl -t appform-notify -n 20 --no-pager; fail "the mails $1"; }
}

# An upgrade on a live system (UPGRADE_FROM: a directory with the package
# as it was before): callers told, two more left queued with the path unit
# stopped, then the new package installed with apt over it. Nothing lost,
# nothing told twice, the units enabled as before. The test ends there.
if [ -n "${UPGRADE_FROM:-}" ]; then
    previous=$(ls "$UPGRADE_FROM"/appform_*_*.deb | head -n 1)
    cp "$previous" "$root/var/tmp/debs/previous.deb"
    in_container env DEBIAN_FRONTEND=noninteractive apt-get install -y /var/tmp/debs/previous.deb \
        >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "installing the previous package"; }
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    in_container sh -c "useradd -m -G appform-readers sysop &&
        mkdir -p /etc/systemd/system/appform-notify.service.d /etc/systemd/system/appform.socket.d &&
        printf '[Service]\nEnvironment=APPFORM_MAIL_TO=sysop\n' \
            >/etc/systemd/system/appform-notify.service.d/mail-to.conf &&
        printf '[Socket]\nListenStream=\nListenStream=127.0.0.1:$port\n' \
            >/etc/systemd/system/appform.socket.d/test-port.conf &&
        systemctl daemon-reload && systemctl enable --now appform.socket" >/dev/null 2>&1 ||
        fail "setting up the previous package"
    python3 "$here/telnet_callers.py" "$port" finish:3 --limit 30 >"$work/before-upgrade.json"
    check_mails "before the upgrade"
    in_container systemctl stop appform-notify.path
    python3 "$here/telnet_callers.py" "$port" finish:2 --first 11 --limit 30 >>"$work/before-upgrade.json"
    [ "$(ls "$root/var/lib/appform/new" | wc -l)" -eq 2 ] || fail "the queue does not hold the two callers"
    in_container env DEBIAN_FRONTEND=noninteractive apt-get install -y /var/tmp/debs/appform.deb \
        >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "upgrading to the new package"; }
    in_container dpkg-query -W -f '${Version}\n' appform >"$work/upgraded-version.txt"
    [ "$(applications)" -eq 5 ] || fail "$(applications) applications after the upgrade, not 5"
    check_mails "after the upgrade"
    for unit in appform.socket appform-notify.path appform-notify.timer appform-expire.timer; do
        in_container systemctl is-enabled --quiet "$unit" && in_container systemctl is-active --quiet "$unit" ||
            fail "$unit is not enabled and active after the upgrade"
    done
    in_container test -d /var/lib/appform/held || fail "the upgrade made no held/"
    failed=$(in_container systemctl --failed --no-legend --plain)
    [ -z "$failed" ] || fail "failed units after the upgrade: $failed"
    echo "upgrade from $(basename "$previous") to $(cat "$work/upgraded-version.txt"):" \
        "the 2 queued told after it, 5 applications 5 mails, the units enabled and active"
    exit 0
fi

# Installed as a sysop would, with apt (every dependency is in the root
# already: nothing is fetched). Nothing may listen yet.
debs=/var/tmp/debs/appform.deb
[ -z "$web_deb" ] || debs="$debs /var/tmp/debs/appform-web.deb"
# shellcheck disable=SC2086 # one package a word
in_container env DEBIAN_FRONTEND=noninteractive apt-get install -y $debs \
    >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "apt-get install $debs"; }
sockets=appform.socket
[ -z "$web_deb" ] || sockets="$sockets appform-web.socket appform-web-caller.socket"
for socket in $sockets; do
    enabled=$(in_container systemctl is-enabled "$socket" 2>&1 || true)
    [ "$enabled" = disabled ] || fail "$socket is '$enabled' on install, not disabled"
done
! in_container systemctl is-active --quiet appform.socket || fail "appform.socket active on install"
in_container getent passwd appform >/dev/null || fail "no user appform"
spool=$(in_container stat -c '%a %U %G' /var/lib/appform)
[ "$spool" = "770 appform appform" ] || fail "spool is '$spool'"
in_container test -x /usr/bin/appform || fail "no /usr/bin/appform"
for watcher in appform-notify.path appform-expire.timer; do
    in_container systemctl is-enabled --quiet "$watcher" && in_container systemctl is-active --quiet "$watcher" ||
        fail "$watcher is not enabled and active on install"
done
queue=$(in_container stat -c '%a %U %G' /var/lib/appform/new)
[ "$queue" = "770 appform appform" ] || fail "the notifier's queue is '$queue'"

# The sysop who reads the applications and gets the mail (exim4 delivers
# to /var/mail/sysop), and an account outside the readers' group.
in_container sh -c 'useradd -m -G appform-readers sysop && useradd -M outsider &&
    mkdir -p /etc/systemd/system/appform-notify.service.d &&
    printf "[Service]\nEnvironment=APPFORM_MAIL_TO=sysop\n" \
        >/etc/systemd/system/appform-notify.service.d/mail-to.conf && systemctl daemon-reload' ||
    fail "making the test's reader and outsider"

# The test's own port, room for all its callers from the one address
# 127.0.0.1 (the shipped limit is 8 from one address), and an idle limit of
# seconds rather than minutes; the rest is as shipped.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
socket_port=$port
shipped=$(in_container sed -n 's/^ExecStart=//p' /usr/lib/systemd/system/appform@.service)
in_container sh -c "mkdir -p /etc/systemd/system/appform.socket.d /etc/systemd/system/appform@.service.d
    printf '[Socket]\nListenStream=\nListenStream=127.0.0.1:$port\nMaxConnectionsPerSource=64\n' \
        >/etc/systemd/system/appform.socket.d/test-port.conf
    printf '[Service]\nExecStart=\nExecStart=$shipped --idle=4\n' \
        >/etc/systemd/system/appform@.service.d/test-idle.conf
    systemctl daemon-reload && systemctl enable --now appform.socket" >/dev/null 2>&1 ||
    fail "systemctl enable --now appform.socket"

running_instances() {
    in_container systemctl list-units --no-legend --plain --state=active,activating,deactivating \
        'appform@*.service' | wc -l
}
wait_for_instances() {  # COUNT SECONDS
    for _ in $(seq $(($2 * 10))); do
        [ "$(running_instances)" -eq "$1" ] && return 0
        sleep 0.1
    done
    fail "$(running_instances) instances running, not $1"
}

# 50 callers at once.
plan="finish:40,hangup=0:1,hangup=3:2,hangup=24:2,idle=0:1,idle=12:2,idle=24:2"
python3 "$here/telnet_callers.py" "$port" "$plan" --limit 60 >"$work/callers.json"
wait_for_instances 0 10
failed=$(in_container systemctl --failed --no-legend --plain)
[ -z "$failed" ] || fail "failed units: $failed"

LEADER="$leader" BENCH="$here/../../bench" python3 - "$work/callers.json" "$root/var/lib/appform" <<'PYTHON' || fail "the spool or the journal is not as the callers left them"
import collections, json, os, re, stat, subprocess, sys
callers = [json.loads(line) for line in open(sys.argv[1])]
spool = sys.argv[2]
assert len(callers) == 50 and all(c["painted"] for c in callers), "a caller never saw the form"
assert all(c["closed_by_server"] for c in callers if c["part"] != "hangup"), "a line left open"
wanted = collections.Counter(bytes.fromhex(c["file"]) for c in callers if c["part"] == "finish")
names = sorted(n for n in os.listdir(spool) if n not in ("new", "held"))
got = collections.Counter()
for name in names:
    path = os.path.join(spool, name)
    mode = stat.S_IMODE(os.stat(path).st_mode)
    assert name.startswith("APPLI-") and name.endswith(".TXT"), f"stray file {name}"
    assert mode == 0o640, f"{name} has mode {oct(mode)} (0640: the spool's ACL decides)"
    got[open(path, "rb").read()] += 1
assert got == wanted, f"{sum(got.values())} files, {sum((got & wanted).values())} of {sum(wanted.values())} byte-exact"
leader = os.environ["LEADER"]
journal = subprocess.run(["nsenter", "-t", leader, "-a", "journalctl", "-t", "appform", "-o", "cat",
                          "--no-pager"], capture_output=True, text=True, check=True).stdout.splitlines()
def value(line, key):
    found = re.search(r"(?:^| )" + key + r"=(\S+)", line)
    return found.group(1) if found else None
endings = collections.Counter(value(line, "ending") for line in journal)
ends = collections.Counter({"finish": "saved", "hangup": "hang-up", "idle": "idle"}[c["part"]]
                           for c in callers)
assert len(journal) == 50, f"{len(journal)} journal lines for 50 callers:\n" + "\n".join(journal)
assert endings == ends, f"journal endings {dict(endings)}, callers {dict(ends)}"
fields = sorted(int(value(line, "field")) for line in journal if value(line, "ending") != "saved")
assert fields == sorted(c["typed"] + 1 for c in callers if c["part"] != "finish"), fields
assert all((value(line, "peer") or "").startswith("127.0.0.1:") for line in journal), journal[0]
owners = subprocess.run(["nsenter", "-t", leader, "-a", "stat", "-c", "%U"] +
                        [f"/var/lib/appform/{n}" for n in names], capture_output=True, text=True,
                        check=True).stdout.split()
assert set(owners) == {"appform"}, owners
print(f"50 callers: {sum(wanted.values())} applications byte-exact, mode 0640, owner appform; "
      f"{len(journal)} journal lines")
PYTHON

# Stopping: the socket first (no new callers), then those still on.
python3 "$here/telnet_callers.py" "$port" hold:5 --first 51 --limit 30 >"$work/held.json" &
held=$!
wait_for_instances 5 10
sleep 0.5  # every one of them on the form
in_container systemctl stop appform.socket
! python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), timeout=2)" 2>/dev/null ||
    fail "a caller got through after the socket was stopped"
in_container systemctl stop 'appform@*.service'
wait "$held"
wait_for_instances 0 5
python3 -c "import json, sys; c = [json.loads(l) for l in open(sys.argv[1])]; \
assert len(c) == 5 and all(x['closed_by_server'] for x in c), c" "$work/held.json" ||
    fail "a held caller's line was not closed"
failed=$(in_container systemctl --failed --no-legend --plain)
[ -z "$failed" ] || fail "failed units after the stop: $failed"
in_container sh -c 'for process in /proc/[0-9]*; do
    [ "$(cat "$process/comm" 2>/dev/null)" != appform ] || exit 1; done' ||
    fail "appform still running after the stop"
[ "$(applications)" -eq 40 ] || fail "the stopped callers left files"
stopped=$(in_container journalctl -t appform -o cat --no-pager | grep -c '^ending=signal signal=TERM ' || true)
[ "$stopped" -eq 5 ] || fail "$stopped journal lines for the 5 callers the stop ended"

# A refused start is still a failure: here a spool that is not there.
in_container sh -c "printf '[Service]\nExecStart=\nExecStart=$shipped/missing\n' \
        >/etc/systemd/system/appform@.service.d/test-idle.conf
    systemctl daemon-reload && systemctl start appform.socket" || fail "restarting the socket"
python3 -c "import socket; s = socket.create_connection(('127.0.0.1', $port)); s.recv(1)" || true
wait_for_instances 0 5
refused=$(in_container systemctl list-units --failed --no-legend --plain 'appform@*.service' | wc -l)
[ "$refused" -eq 1 ] || fail "a refused start left $refused failed units, not 1"
status=$(in_container sh -c "systemctl show -P ExecMainStatus \
    \$(systemctl list-units --failed --no-legend --plain 'appform@*.service' | cut -d ' ' -f 1)")
[ "$status" = 2 ] || fail "the refused start ended with $status, not 2"
in_container systemctl stop appform.socket
in_container systemctl reset-failed

# xinetd with the shipped example, its port made the test's own.
examples=/usr/share/doc/appform/examples
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
in_container sh -c "sed 's/= 2323/= $port/; s/^{/{\n    bind = 127.0.0.1/' $examples/xinetd.appform \
        >/etc/xinetd.d/appform && systemctl start xinetd" || fail "starting xinetd"
listening() {  # PORT: taken, so someone listens there (a connection would start a run)
    ! python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', $1))" 2>/dev/null
}
for _ in $(seq 50); do listening "$port" && break; sleep 0.1; done
python3 "$here/telnet_callers.py" "$port" finish:1 --first 101 --limit 20 >"$work/xinetd.json"
in_container systemctl stop xinetd

# sshd with the shipped block, as its steps say: the user apply, no
# password, the block at the end of sshd_config; a caller without a pty
# (ssh -T) types the answers a line at a time.
ssh_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
in_container sh -c "install -D -m 0644 $examples/apply.sysusers /etc/sysusers.d/appform-apply.conf &&
    systemd-sysusers appform-apply.conf && passwd -q -d apply &&
    printf 'Port $ssh_port\nListenAddress 127.0.0.1\n' >/etc/ssh/sshd_config.d/test.conf &&
    systemctl start ssh && cat $examples/sshd_config.appform >>/etc/ssh/sshd_config &&
    sshd -t && systemctl reload ssh" >"$work/ssh-setup.log" 2>&1 || { cat "$work/ssh-setup.log"; fail "setting up sshd"; }
# The answers wait in a pipe held open, so the caller's input does not end.
mkfifo "$work/ssh-input"
exec 3<>"$work/ssh-input"
for n in $(seq 0 24); do echo "ssh$n"; done >&3
timeout 20 ssh -T -p "$ssh_port" -o BatchMode=yes \
    -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR \
    apply@127.0.0.1 <&3 >"$work/ssh-screen.bin" 2>"$work/ssh.log" ||
    { cat "$work/ssh.log"; in_container journalctl -n 20 --no-pager; fail "the SSH caller's run did not end with 0"; }
exec 3>&-

LEADER="$leader" BENCH="$here/../../bench" python3 - "$work/xinetd.json" "$root/var/lib/appform" <<'PYTHON' || fail "the xinetd or SSH caller's application"
import json, os, subprocess, sys
sys.path.insert(0, os.path.join(os.environ["BENCH"]))
from load_callers import expected_file
xinetd = json.loads(open(sys.argv[1]).readline())
assert xinetd["painted"] and xinetd["closed_by_server"], xinetd
spool = sys.argv[2]
wanted = {bytes.fromhex(xinetd["file"]): "appform",
          expected_file([f"ssh{n}" for n in range(25)]): "apply"}
found = {}
for name in (n for n in os.listdir(spool) if n.startswith("APPLI-")):
    content = open(os.path.join(spool, name), "rb").read()
    if content in wanted:
        owner = subprocess.run(["nsenter", "-t", os.environ["LEADER"], "-a", "stat", "-c", "%U %a",
                                f"/var/lib/appform/{name}"], capture_output=True, text=True,
                               check=True).stdout.split()
        found[content] = owner
assert len(found) == 2, f"{len(found)} of the 2 applications (xinetd, SSH) found byte-exact"
for content, (owner, mode) in found.items():
    assert owner == wanted[content] and mode == "640", (owner, mode)
print("xinetd and SSH callers: both applications byte-exact, owners appform and apply, mode 0640")
PYTHON

# The readers' group: a member reads every application and can delete
# none; an account outside it reads none; checked again after more callers.
check_readers() {  # WHEN
    local count readable deletable outsider
    count=$(applications)
    readable=$(in_container setpriv --reuid=sysop --regid=sysop --init-groups sh -c \
        'n=0; for f in /var/lib/appform/APPLI-*; do cat "$f" >/dev/null && n=$((n+1)); done; echo $n' 2>/dev/null)
    [ "$readable" = "$count" ] || fail "$1: the reader read $readable of $count applications"
    deletable=$(in_container setpriv --reuid=sysop --regid=sysop --init-groups sh -c \
        'n=0; for f in /var/lib/appform/APPLI-*; do rm -f "$f" 2>/dev/null && n=$((n+1)); (: >>"$f") 2>/dev/null && n=$((n+1)); done; echo $n')
    [ "$deletable" = 0 ] || fail "$1: the reader changed or deleted $deletable applications"
    outsider=$(in_container setpriv --reuid=outsider --regid=outsider --init-groups sh -c \
        'n=0; for f in /var/lib/appform/APPLI-*; do cat "$f" >/dev/null 2>&1 && n=$((n+1)); done; ls /var/lib/appform >/dev/null 2>&1 && n=$((n+1)); echo $n')
    [ "$outsider" = 0 ] || fail "$1: an account outside the readers' group read $outsider"
    [ "$(applications)" = "$count" ] || fail "$1: files went"
    echo "readers' group $1: a member read all $count applications and changed none; an outsider read none"
}
check_readers "after the socket's, xinetd's and sshd's callers"
# The reader, run by the sysop who is not root: a listing line and a JSON
# line for every application, the JSON read back by python3's parser.
in_container setpriv --reuid=sysop --regid=sysop --init-groups appform --read /var/lib/appform \
    >"$work/listing.txt" || fail "appform --read as a member of appform-readers"
in_container setpriv --reuid=sysop --regid=sysop --init-groups appform --read --json \
    /var/lib/appform >"$work/applications.jsonl" || fail "appform --read --json"
python3 - "$work/listing.txt" "$work/applications.jsonl" <<'PYTHON' || fail "the reader's output"
import json, sys
listing = open(sys.argv[1], encoding="utf-8").read().splitlines()
objects = [json.loads(line) for line in open(sys.argv[2], encoding="utf-8")]
assert len(listing) == len(objects) == 42, (len(listing), len(objects))
assert [o["time"] for o in objects] == sorted(o["time"] for o in objects)
assert all(len(o["answers"]) == 25 for o in objects)
print("the reader, as the sysop:", listing[0])
print("  and as JSON:", json.dumps(objects[0], ensure_ascii=False)[:400])
PYTHON

# Told: each application in one mail to the sysop, its text as the reader
# shows it, through exim4's set-user-ID sendmail from the notifier's
# sandbox; the queue emptied.
check_mails "after the socket's, xinetd's and sshd's callers"
# Restarted units tell nothing again; five more callers are five more mails.
in_container systemctl restart appform-notify.path || fail "restarting appform-notify.path"
in_container systemctl start appform-notify.service || fail "starting appform-notify.service by hand"
in_container sh -c "printf '[Service]\nExecStart=\nExecStart=$shipped --idle=4\n' \
        >/etc/systemd/system/appform@.service.d/test-idle.conf
    systemctl daemon-reload && systemctl start appform.socket" || fail "starting the socket again"
python3 "$here/telnet_callers.py" "$socket_port" finish:5 --first 201 --limit 30 >"$work/five.json"
wait_for_instances 0 10
in_container systemctl stop appform.socket
[ "$(applications)" -eq 47 ] || fail "$(applications) applications after five more callers, not 47"

check_mails "after a restart of its units and five more callers"

# Unattended: callers saving one at a time, a second or so apart, for
# longer than a start limit's window and more often than its burst, with a
# burst of 200 among them: each told once, the path unit active
# throughout. systemd's lines for each start are logged for this part
# alone, to count the starts.
in_container sh -c 'printf "[Service]\nLogLevelMax=info\n" \
        >/etc/systemd/system/appform-notify.service.d/test-count-starts.conf &&
    printf "[Socket]\nListenStream=\nListenStream=127.0.0.1:'"$socket_port"'\nMaxConnectionsPerSource=256\n" \
        >/etc/systemd/system/appform.socket.d/test-port.conf && systemctl daemon-reload'
path_since=$(in_container systemctl show -P ActiveEnterTimestampMonotonic appform-notify.path)
notifier_starts() {
    in_container journalctl -u appform-notify.service -o cat --no-pager | grep -c '^Starting appform-notify' || true
}
in_container systemctl start appform.socket || fail "starting the socket for the steady callers"
steady_started=$(date +%s.%N)
for n in $(seq 20); do
    python3 "$here/telnet_callers.py" "$socket_port" finish:1 --first $((300 + n)) --limit 60 >>"$work/steady.json"
    sleep 0.5
done &
steady=$!
sleep 8
python3 "$here/telnet_callers.py" "$socket_port" finish:200 --first 1001 --limit 120 >"$work/burst.json"
wait "$steady"
steady_ended=$(date +%s.%N)
wait_for_instances 0 10
[ "$(applications)" -eq 267 ] || fail "$(applications) applications after the steady callers and the burst, not 267"
wait_until_told
told_all=$(date +%s.%N)
check_mails "after 20 callers one at a time and a burst of 200 among them"
in_container systemctl is-active --quiet appform-notify.path &&
    [ "$(in_container systemctl show -P ActiveEnterTimestampMonotonic appform-notify.path)" = "$path_since" ] ||
    fail "appform-notify.path did not stay active: $(in_container systemctl status appform-notify.path --no-pager)"
seconds() {  # FROM TO
    awk -v from="$1" -v to="$2" 'BEGIN { printf "%.1f", to - from }'
}
echo "steady callers: 20 over $(seconds "$steady_started" "$steady_ended") s, 200 at once among them;" \
    "$(notifier_starts) notifier runs; the last told $(seconds "$steady_ended" "$told_all") s after the last caller ended"

# Entries that are no application's link: a directory the notifier cannot
# remove (root's, with a file in it), a link to root's unreadable file, a
# hard link to a file outside the spool. Each is dealt with once, the
# caller beside them is told, and the notifier does not run again for them.
in_container sh -c 'mkdir -p /var/lib/appform/new/stuck /srv && : >/var/lib/appform/new/stuck/inside &&
    cp /appform.deb /var/lib/appform/APPLI-20270101T000000Z-1.unreadable.TXT &&
    chmod 0600 /var/lib/appform/APPLI-20270101T000000Z-1.unreadable.TXT &&
    ln /var/lib/appform/APPLI-20270101T000000Z-1.unreadable.TXT /var/lib/appform/new/ &&
    echo outside >/srv/APPLI-20270101T000001Z-1.outside.TXT &&
    ln /srv/APPLI-20270101T000001Z-1.outside.TXT /var/lib/appform/new/' || fail "making the odd entries"
python3 "$here/telnet_callers.py" "$socket_port" finish:1 --first 501 --limit 30 >"$work/beside.json"
wait_for_instances 0 10
rm "$root/var/lib/appform/APPLI-20270101T000000Z-1.unreadable.TXT"
check_mails "beside a directory, an unreadable file and a link to a file outside the spool"
starts_then=$(notifier_starts)
sleep 5
[ "$(notifier_starts)" = "$starts_then" ] || fail "the notifier ran $(($(notifier_starts) - starts_then)) times more in 5 s for the odd entries"
left=$(ls -A "$root/var/lib/appform/new")
case $left in .left.*) ;; *) fail "the queue holds '$left', not the directory left aside" ;; esac
in_container journalctl -t appform-notify -o cat --no-pager >"$work/notify-journal.txt"
for why in "(a directory) cannot be removed; it is left as" \
    "APPLI-20270101T000000Z-1.unreadable.TXT was taken off /var/lib/appform/new, untold: " \
    "(APPLI-20270101T000001Z-1.outside.TXT, a link to a file outside the spool) was taken off it, untold"; do
    grep -qF "$why" "$work/notify-journal.txt" || fail "no journal line with: $why"
done
[ -f "$root/srv/APPLI-20270101T000001Z-1.outside.TXT" ] || fail "the file outside the spool went"
in_container rm -r "/var/lib/appform/new/$left"
echo "odd entries: each dealt with once, the caller beside them told, no run more in 5 s"

# A refused address: the applications wait in held/, the fault in the
# journal at error priority and in systemctl status, a run a minute; once
# a drop-in mends it and systemd reloads, each told within two minutes.
in_container sh -c 'printf "[Service]\nEnvironment=APPFORM_MAIL_TO=sysop,root\n" \
        >/etc/systemd/system/appform-notify.service.d/mail-to.conf && systemctl daemon-reload'
starts_then=$(notifier_starts)
python3 "$here/telnet_callers.py" "$socket_port" finish:3 --first 601 --limit 30 >"$work/refused.json"
wait_for_instances 0 10
for _ in $(seq 100); do
    [ "$(ls "$root/var/lib/appform/held" | wc -l)" -eq 3 ] && [ -z "$(ls -A "$root/var/lib/appform/new")" ] && break
    sleep 0.1
done
[ "$(ls "$root/var/lib/appform/held" | wc -l)" -eq 3 ] || fail "held/ holds $(ls "$root/var/lib/appform/held" | wc -l) of 3"
sleep 5
runs=$(($(notifier_starts) - starts_then))
[ "$runs" -le 4 ] || fail "$runs notifier runs in some 6 s with a refused address"
in_container journalctl -t appform-notify -p err -o cat --no-pager |
    grep -q "^APPFORM_MAIL_TO: 'sysop,root' is not a mail address; nothing is told: 3 applications wait in /var/lib/appform/held" ||
    fail "no error line for the refused address"
# (Between runs: the timer may be starting one just now.)
for _ in $(seq 100); do
    in_container systemctl status appform-notify.service --no-pager >"$work/refused-status.txt" 2>&1 || true
    grep -q "Active: failed" "$work/refused-status.txt" && break
    sleep 0.1
done
grep -q "Active: failed" "$work/refused-status.txt" && grep -q "is not a mail address" "$work/refused-status.txt" ||
    { cat "$work/refused-status.txt"; fail "systemctl status does not show the refused address"; }
in_container sh -c 'printf "[Service]\nEnvironment=APPFORM_MAIL_TO=sysop\n" \
        >/etc/systemd/system/appform-notify.service.d/mail-to.conf && systemctl daemon-reload'
mended=$(date +%s)
for _ in $(seq 150); do
    [ -z "$(ls "$root/var/lib/appform/held")" ] && break
    sleep 1
done
[ -z "$(ls "$root/var/lib/appform/held")" ] || fail "held/ still holds $(ls "$root/var/lib/appform/held") 150 s after the mend"
check_mails "once the refused address was mended"
echo "refused address: 3 applications held, $runs runs while it lasted, told $(($(date +%s) - mended)) s after the mend"
in_container systemctl stop appform.socket
in_container sh -c 'rm /etc/systemd/system/appform-notify.service.d/test-count-starts.conf && systemctl daemon-reload'
failed=$(in_container systemctl --failed --no-legend --plain)
[ -z "$failed" ] || fail "failed units after the notifier's tests: $failed"
told=$(applications)

# Web callers: the page and the four web units as appform-web brings them,
# the public socket on a port of the test's; a browser from outside types a
# whole application, which lands in the spool with the telnet callers'.
if [ -n "$web_deb" ] && [ -n "$build_dir" ]; then
    in_container test -f /usr/share/appform/web/index.html || fail "appform-web brought no page"
    web_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    in_container sh -c "mkdir -p /etc/systemd/system/appform-web.socket.d
        printf '[Socket]\nListenStream=\nListenStream=127.0.0.1:$web_port\n' \
            >/etc/systemd/system/appform-web.socket.d/test-port.conf
        systemctl daemon-reload &&
        systemctl enable --now appform-web-caller.socket appform-web.socket" >"$work/web-setup.log" 2>&1 ||
        { cat "$work/web-setup.log"; fail "systemctl enable --now the web sockets"; }
    # Only the ports this test named listen in the container: the web
    # socket's and sshd's; Debian's own lighttpd site (port 80) is off, as
    # README.Debian has the sysop turn it off. The network is the host's,
    # so a listener is the container's where ss names its process.
    in_container systemctl disable --now lighttpd.service >/dev/null 2>&1 || true
    listening=$(in_container ss -ltnpH | grep 'users:' | awk '{ n = split($4, a, ":"); print a[n] }' | sort -nu | tr '\n' ' ')
    [ "$listening" = "$(printf '%s\n' "$web_port" "$ssh_port" | sort -n | tr '\n' ' ')" ] ||
        fail "ports listening in the container: $listening (wanted $web_port and $ssh_port)"
    # A browser from outside types a whole application (PREFIX1 to
    # PREFIX25) at URL: the file byte-exact, once, and its journal line.
    web_application() {  # URL PREFIX WHAT
        NODE_PATH="$build_dir/web-modules/node_modules" APPFORM_TEST_FACTS="$build_dir/tests/print_test_facts" \
            APPFORM_BROWSER_FLAGS=--ignore-certificate-errors \
            timeout 60 node "$here/web_caller.cjs" "$1" "$2" >"$work/web.json" 2>"$work/web.log" ||
            { cat "$work/web.json" "$work/web.log"; in_container journalctl -n 30 --no-pager; fail "the web caller $3"; }
        wait_for_instances 0 5
        failed=$(in_container systemctl --failed --no-legend --plain)
        [ -z "$failed" ] || fail "failed units after the web caller $3: $failed"
        LEADER="$leader" BENCH="$here/../../bench" python3 - "$work/web.json" "$root/var/lib/appform" "$2" "$3" <<'PYTHON' || fail "the web caller's application $3"
import json, os, subprocess, sys
sys.path.insert(0, os.environ["BENCH"])
from load_callers import expected_file
seen = json.loads(open(sys.argv[1]).readline())
url = seen.pop("url")
assert seen == {"painted": True, "closing": True, "closed": True}, seen
wanted = expected_file([f"{sys.argv[3]}{n}" for n in range(1, 26)])
found = [name for name in os.listdir(sys.argv[2]) if name.startswith("APPLI-")
         if open(os.path.join(sys.argv[2], name), "rb").read() == wanted]
assert len(found) == 1, f"{len(found)} files hold the web caller's application"
journal = subprocess.run(["nsenter", "-t", os.environ["LEADER"], "-a", "journalctl", "-t", "appform",
                          "-o", "cat", "--no-pager"], capture_output=True, text=True,
                         check=True).stdout.splitlines()
line = [l for l in journal if found[0] in l]
assert len(line) == 1 and line[0].startswith("ending=saved ") and " charset=utf8 " in line[0], line
print(f"web caller {sys.argv[4]}: the application byte-exact, at {url}")
PYTHON
    }
    web_application "http://127.0.0.1:$web_port/" web "through the bridge (lighttpd) under its sandbox"

    # A visitor past the callers' limit is told at once, never left waiting:
    # with room for one run, a second line is closed while the first holds
    # its form (the page then says the line is closed).
    in_container sh -c "mkdir -p /etc/systemd/system/appform-web-caller.socket.d &&
        printf '[Socket]\nMaxConnections=1\n' >/etc/systemd/system/appform-web-caller.socket.d/test-limit.conf &&
        systemctl daemon-reload && systemctl stop appform-web.service && systemctl restart appform-web-caller.socket" \
        >/dev/null 2>&1 || fail "limiting the web callers to one"
    past=$(python3 "$here/websocket_lines.py" past-limit "$web_port")
    case $past in "closed after "*", without a form"*) ;; *) fail "a visitor past the limit: $past" ;; esac
    echo "a visitor past the limit: $past"
    in_container sh -c "rm /etc/systemd/system/appform-web-caller.socket.d/test-limit.conf &&
        systemctl daemon-reload && systemctl stop appform-web.service && systemctl restart appform-web-caller.socket" \
        >/dev/null 2>&1 || fail "lifting the web callers' limit"

    # Behind nginx with TLS, as deploy/nginx.appform-web has it: the map and
    # the locations taken from the example, a self-signed certificate, the
    # page's origin allowed as its origins example says; the browser opens
    # https://.../apply (redirected to /apply/) and types over wss://.
    nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    web_examples=/usr/share/doc/appform-web/examples
    in_container sh -c "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
            -addext subjectAltName=IP:127.0.0.1 -keyout /etc/ssl/private/test.key \
            -out /etc/ssl/certs/test.pem 2>/dev/null &&
        { sed -n '/^map /,/^}/p' $web_examples/nginx.appform-web
          echo 'server {'
          echo '    listen 127.0.0.1:$nginx_port ssl;'
          echo '    ssl_certificate /etc/ssl/certs/test.pem;'
          echo '    ssl_certificate_key /etc/ssl/private/test.key;'
          sed -n '/^# In the site.s server {}:/,\$p' $web_examples/nginx.appform-web |
              sed '1d; s/^#   //; s/127.0.0.1:8023/127.0.0.1:$web_port/'
          echo '}'; } >/etc/nginx/conf.d/appform-web.conf &&
        mkdir -p /etc/appform/web-bridge.d &&
        sed 's|https://board.example.org|https://127.0.0.1:$nginx_port|' $web_examples/origins.conf.example \
            >/etc/appform/web-bridge.d/origins.conf &&
        nginx -t && systemctl restart appform-web.service && systemctl start nginx" \
        >"$work/nginx-setup.log" 2>&1 || { cat "$work/nginx-setup.log"; fail "setting up nginx in front"; }
    web_application "https://127.0.0.1:$nginx_port/apply" ngx "behind nginx over https and wss"
    # A page of another origin (the bridge's own address) is refused now.
    refused=$(python3 "$here/websocket_lines.py" handshake "$web_port" "http://127.0.0.1:$web_port")
    case $refused in *" 403 "*) ;; *) fail "a foreign origin's WebSocket got: $refused" ;; esac
    in_container systemctl stop nginx

    # TLS from the bridge itself, as tls.conf.example says: the certificate
    # handed over by LoadCredential=, the socket on a port of its own.
    tls_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    in_container sh -c "cp $web_examples/tls.conf.example /etc/appform/web-bridge.d/tls.conf &&
        sed 's|https://board.example.org|https://127.0.0.1:$tls_port|' $web_examples/origins.conf.example \
            >/etc/appform/web-bridge.d/origins.conf &&
        mkdir -p /etc/systemd/system/appform-web.service.d &&
        printf '[Service]\nLoadCredential=fullchain.pem:/etc/ssl/certs/test.pem\nLoadCredential=privkey.pem:/etc/ssl/private/test.key\n' \
            >/etc/systemd/system/appform-web.service.d/tls.conf &&
        printf '[Socket]\nListenStream=\nListenStream=127.0.0.1:$tls_port\n' \
            >/etc/systemd/system/appform-web.socket.d/test-port.conf &&
        systemctl daemon-reload && systemctl stop appform-web.service && systemctl restart appform-web.socket" \
        >"$work/tls-setup.log" 2>&1 || { cat "$work/tls-setup.log"; fail "setting up the bridge's TLS"; }
    web_application "https://127.0.0.1:$tls_port/" tls "over the bridge's own TLS"
    check_readers "after a further caller, through the web"
    # Purging the page leaves every application, and appform as it was.
    in_container env DEBIAN_FRONTEND=noninteractive apt-get purge -y appform-web \
        >"$work/web-purge.log" 2>&1 || { cat "$work/web-purge.log"; fail "apt-get purge appform-web"; }
    for gone in /usr/share/appform/web /usr/lib/systemd/system/appform-web.socket \
        /etc/systemd/system/sockets.target.wants/appform-web.socket; do
        ! in_container test -e "$gone" -o -L "$gone" || fail "$gone left after purging appform-web"
    done
    kept=$(applications)
    [ "$kept" -eq $((told + 3)) ] || fail "purging appform-web left $kept of the $((told + 3)) applications"
    in_container test -f /etc/appform/web-bridge.d/tls.conf || fail "purging appform-web took the sysop's settings"
    in_container test -x /usr/bin/appform || fail "purging appform-web took appform"
    failed=$(in_container systemctl --failed --no-legend --plain)
    [ -z "$failed" ] || fail "failed units after purging appform-web: $failed"
    echo "appform-web purged: the page and its units gone, the $kept applications kept"
elif [ -n "$web_deb" ]; then
    echo "the web caller skipped: no BUILD_DIR with the page's tests for the browser"
fi

# The retention, once the sysop sets the days: a told application saved
# longer ago goes, the rest stays, however lately read.
in_container sh -c 'mkdir -p /etc/systemd/system/appform-expire.service.d &&
    printf "[Service]\nEnvironment=APPFORM_KEEP_DAYS=30\n" \
        >/etc/systemd/system/appform-expire.service.d/days.conf && systemctl daemon-reload' ||
    fail "setting the retention's days"
before=$(applications)
old=$(ls "$root/var/lib/appform" | grep '^APPLI-' | head -n 1)
in_container touch -m -d '31 days ago' "/var/lib/appform/$old"
in_container sh -c 'touch -a /var/lib/appform/APPLI-*'
in_container systemctl start appform-expire.service ||
    { in_container journalctl -t appform-expire -n 20 --no-pager; fail "appform-expire.service"; }
[ ! -e "$root/var/lib/appform/$old" ] && [ "$(applications)" -eq $((before - 1)) ] ||
    fail "the retention left $(applications) of $before applications (the old one: $old)"
in_container journalctl -t appform-expire -o cat --no-pager | grep -q "^removed $old, saved " ||
    fail "no journal line for the removal of $old"
echo "retention: the told application saved 31 days ago removed, the other $((before - 1)) kept"

# Purge: the program, the units and the enable link go; the applications
# and their owner stay. With an empty spool, the spool goes too.
ls -la "$root/var/lib/appform" > "$work/before-purge.txt"
in_container dpkg --purge appform >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
for gone in /usr/bin/appform /usr/lib/systemd/system/appform@.service \
    /etc/systemd/system/sockets.target.wants/appform.socket /usr/libexec/appform \
    /etc/systemd/system/paths.target.wants/appform-notify.path \
    /etc/systemd/system/timers.target.wants/appform-expire.timer; do
    ! in_container test -e "$gone" -o -L "$gone" || fail "$gone left after purge"
done
kept=$(applications)
[ "$kept" -eq $((before - 1)) ] || { ls -la "$root/var/lib/appform" | diff "$work/before-purge.txt" - ; cat "$work/purge.log"; fail "purge left $kept of the $((before - 1)) applications"; }
in_container getent passwd appform >/dev/null || fail "purge removed the user who owns the spool"
in_container sh -c 'rm -f /var/lib/appform/APPLI-* && dpkg -i /appform.deb && dpkg --purge appform' \
    >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "install and purge again"; }
! in_container test -e /var/lib/appform || fail "purge left the empty spool"

echo "systemd container test: all checks pass (container up in $((booted - started)) s, whole test $(($(date +%s) - started)) s)"
