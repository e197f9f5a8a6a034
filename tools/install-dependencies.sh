#!/bin/sh
# Installs the Debian packages that building (and, with "test", testing)
# needs and this machine lacks. Does nothing when all are there.
set -eu

packages="cmake ninja-build g++ make"
if [ "${1:-}" = "test" ]; then
    packages="$packages pkg-config libgtest-dev libbenchmark-dev libvterm-dev clang clang-format \
libclang-rt-14-dev valgrind util-linux mandoc groff-base telnet systemd screen \
debhelper lintian fakeroot mmdebstrap systemd-container \
websockify chromium fonts-unifont fonttools python3-brotli haproxy iproute2 acl"
    # The web page's build and its browser tests; a Node.js from elsewhere
    # (with its own npm) is kept.
    command -v node >/dev/null 2>&1 || packages="$packages nodejs"
    command -v npm >/dev/null 2>&1 || packages="$packages npm"
fi

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "these packages are missing and installing them needs root:$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -qq
# shellcheck disable=SC2086
$as_root apt-get install -y -qq $missing
