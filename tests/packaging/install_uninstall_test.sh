#!/bin/sh
# make install and make uninstall, as a user and as a packager would run
# them: each install writes where it says, and uninstall takes away
# exactly what that install wrote, where it wrote it, and nothing else.
#   install_uninstall_test.sh SOURCE_DIR VERSION WORK_DIR
set -eu
source_dir="$1"
version="$2"
work="$3"
rm -rf "$work"
mkdir -p "$work"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
installs() {
    make --no-print-directory -s -C "$source_dir" install INSTALLED="$work/manifest" "$@" \
        >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "make install $*"; }
}
uninstalls() {
    make --no-print-directory -s -C "$source_dir" uninstall INSTALLED="$work/manifest" \
        >"$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log"; fail "make uninstall"; }
}
files_under() {
    (cd "$1" && find . -type f | LC_ALL=C sort)
}

# What every install puts under its prefix.
expected="./bin/appform
./lib/systemd/system/appform-expire.service
./lib/systemd/system/appform-expire.timer
./lib/systemd/system/appform-notify.path
./lib/systemd/system/appform-notify.service
./lib/systemd/system/appform-notify.timer
./lib/systemd/system/appform.socket
./lib/systemd/system/appform@.service
./lib/sysusers.d/appform.conf
./lib/tmpfiles.d/appform.conf
./libexec/appform/appform-expire
./libexec/appform/appform-notify
./share/doc/appform/examples/appform-rlogin.socket
./share/doc/appform/examples/apply.sysusers
./share/doc/appform/examples/boards.md
./share/doc/appform/examples/haproxy.cfg.appform
./share/doc/appform/examples/inetd.conf.appform
./share/doc/appform/examples/sshd_config.appform
./share/doc/appform/examples/xinetd.appform
./share/doc/appform/examples/xinetd.appform-rlogin
./share/man/man1/appform.1"
# A tree built with the web page (the presets) installs it and its units.
web=false
if grep -q '^APPFORM_WEB:BOOL=ON' "$source_dir/build/CMakeCache.txt" 2>/dev/null; then
    web=true
    # shellcheck disable=SC2046 # one file a word: the page's names have no blanks
    expected=$(printf '%s\n' "$expected" \
        ./lib/systemd/system/appform-web-caller.socket \
        ./lib/systemd/system/appform-web-caller@.service \
        ./lib/systemd/system/appform-web.service \
        ./lib/systemd/system/appform-web.socket \
        ./share/appform/web-bridge.conf \
        ./share/doc/appform-web/examples/apache.appform-web.conf \
        ./share/doc/appform-web/examples/nginx.appform-web \
        ./share/doc/appform-web/examples/origins.conf.example \
        ./share/doc/appform-web/examples/tls.conf.example \
        $(cd "$source_dir/build/web" && find . -type f | sed 's|^\./|./share/appform/web/|') |
        LC_ALL=C sort)
fi

# 1. A plain PREFIX: everything there, the program's path in the set-ups,
#    and an unrelated file beside them survives the uninstall.
prefix="$work/prefix"
mkdir -p "$prefix/share/man/man1"
echo other >"$prefix/share/man/man1/other.1"
installs PREFIX="$prefix"
test "$(files_under "$prefix" | grep -v other.1)" = "$expected" ||
    fail "install under PREFIX wrote: $(files_under "$prefix")"
"$prefix/bin/appform" --version | grep -qx "appform $version" || fail "installed --version"
grep -q "^.TH APPFORM 1 .*appform $version" "$prefix/share/man/man1/appform.1" ||
    fail "man page version"
for unit in appform@.service xinetd.appform xinetd.appform-rlogin inetd.conf.appform \
    sshd_config.appform; do
    file=$(find "$prefix" -name "$unit")
    grep -q "$prefix/bin/appform" "$file" || fail "$unit does not name $prefix/bin/appform"
    ! grep -q "/usr/bin/appform" "$file" || fail "$unit still names /usr/bin/appform"
done
for unit in appform-notify appform-expire; do
    grep -qx "ExecStart=$prefix/libexec/appform/$unit" "$prefix/lib/systemd/system/$unit.service" ||
        fail "$unit.service does not run $prefix/libexec/appform/$unit"
    test -x "$prefix/libexec/appform/$unit" || fail "$unit is not installed executable"
done
grep -q "APPFORM_READER:-$prefix/bin/appform}" "$prefix/libexec/appform/appform-notify" ||
    fail "the notifier does not read with $prefix/bin/appform"
if $web; then
    grep -q "^ExecStart=$prefix/bin/appform " "$prefix/lib/systemd/system/appform-web-caller@.service" ||
        fail "appform-web-caller@.service does not name $prefix/bin/appform"
    grep -qx "ExecStart=/usr/sbin/lighttpd -D -f $prefix/share/appform/web-bridge.conf" \
        "$prefix/lib/systemd/system/appform-web.service" ||
        fail "appform-web.service does not name the bridge's configuration under $prefix"
    grep -qx "server.document-root = \"$prefix/share/appform/web\"" "$prefix/share/appform/web-bridge.conf" ||
        fail "the bridge's configuration does not name the page under $prefix"
fi
uninstalls
test "$(files_under "$prefix")" = "./share/man/man1/other.1" ||
    fail "uninstall left: $(files_under "$prefix")"
test ! -e "$work/manifest" || fail "manifest left behind"

# 2. DESTDIR and PREFIX: the install stages under DESTDIR only, and the
#    uninstall removes the staged files, never the same names under the
#    real PREFIX (there, another copy stands in for a packaged program).
real="$work/real"
mkdir -p "$real/bin"
echo packaged >"$real/bin/appform"
stage="$work/stage"
installs DESTDIR="$stage" PREFIX="$real"
test "$(files_under "$stage$real")" = "$expected" || fail "staged: $(files_under "$stage")"
test "$(cat "$real/bin/appform")" = packaged || fail "install wrote outside DESTDIR"
uninstalls
test -z "$(files_under "$stage")" || fail "uninstall left staged: $(files_under "$stage")"
test "$(cat "$real/bin/appform")" = packaged || fail "uninstall touched the real PREFIX"

# 3. A relative DESTDIR is the one beside the source, however make is run.
installs DESTDIR=build-install-test/stage PREFIX=/opt/appform-test
test -x "$source_dir/build-install-test/stage/opt/appform-test/bin/appform" || fail "relative DESTDIR"
uninstalls
test -z "$(files_under "$source_dir/build-install-test/stage")" || fail "relative DESTDIR left files"
rm -rf "$source_dir/build-install-test"

# 4. A file replaced after the install (another install, a package) is
#    not the install's to take: it stays, and uninstall says so.
installs PREFIX="$prefix"
echo replaced >"$prefix/bin/appform"
uninstalls
test "$(cat "$prefix/bin/appform")" = replaced || fail "uninstall removed a replaced file"
grep -q "left $prefix/bin/appform" "$work/uninstall.log" || fail "uninstall did not say what it left"
test "$(files_under "$prefix")" = "./bin/appform
./share/man/man1/other.1" || fail "uninstall after replace left: $(files_under "$prefix")"

rm -rf "$work"
echo "install and uninstall: all cases pass"
