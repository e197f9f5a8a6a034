#!/bin/sh
# Installs the Debian packages that building (and, with "test", testing)
# needs and this machine lacks. Does nothing when all are there.
set -eu

packages="cmake ninja-build g++ make"
if [ "${1:-}" = "test" ]; then
    packages="$packages pkg-config libgtest-dev libbenchmark-dev libvterm-dev clang clang-format shellcheck \
valgrind time util-linux mandoc groff-base telnet rsh-redone-client systemd screen \
debhelper lintian fakeroot mmdebstrap systemd-container g++-mingw-w64-x86-64-posix wine wine64 \
lighttpd lighttpd-mod-openssl chromium fonts-unifont fonttools python3-brotli haproxy iproute2 acl"
    # The web page's build and its browser tests; a Node.js from elsewhere
    # (with its own npm) is kept.
    command -v node >/dev/null 2>&1 || packages="$packages nodejs"
    command -v npm >/dev/null 2>&1 || packages="$packages npm"
fi

updated=false
# Installs those of the packages that are not installed yet; apt's lists
# are fetched once, before the first install.
install_missing() {
    missing=""
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $package"
        fi
    done
    [ -z "$missing" ] && return 0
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
    # A package's own service (lighttpd's site on port 80) is not started
    # here: the tests run the engines they need themselves.
    if [ ! -e /usr/sbin/policy-rc.d ] && [ -z "$as_root" ]; then
        printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
        chmod +x /usr/sbin/policy-rc.d
        trap 'rm -f /usr/sbin/policy-rc.d' EXIT
    fi
    if ! $updated; then
        $as_root apt-get update -qq
        updated=true
    fi
    # shellcheck disable=SC2086 # one package a word
    $as_root apt-get install -y -qq $missing
}

# The arm64 package's cross build and its run under qemu (make test-arm64):
# the architecture is added first, so the one fetch of apt's lists has it.
if [ "${1:-}" = "test" ]; then
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        if [ "$(id -u)" -eq 0 ]; then
            dpkg --add-architecture arm64
        else
            sudo dpkg --add-architecture arm64
        fi
    fi
    packages="$packages crossbuild-essential-arm64 qemu-user-static libgtest-dev:arm64 \
libvterm-dev:arm64 pkg-config:arm64"
fi

# shellcheck disable=SC2086 # one package a word
install_missing $packages
# The fuzzers' runtime comes with the clang that is installed, whichever
# version the distribution's clang is.
if [ "${1:-}" = "test" ]; then
    install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
fi
