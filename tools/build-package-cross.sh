#!/bin/sh
# Builds the architecture's binary package (appform) from the source
# package tools/build-package.sh made, with Debian's cross toolchain
# (crossbuild-essential-ARCH and the build dependencies of ARCH, which
# tools/install-dependencies.sh cross installs), and checks it with
# lintian. The unit tests are built, not run: tests/system/arm64_test.sh
# runs them under qemu.
#   tools/build-package-cross.sh SOURCE_OUTDIR ARCH [OUTDIR]
set -eu
source_out=$(cd "$1" && pwd)
arch="$2"
out="${3:-$source_out-$arch}"
# shellcheck disable=SC2012 # the one source package build-package.sh made
dsc=$(ls "$source_out"/appform_*.dsc | head -n 1)
[ -n "$dsc" ] || { echo "no source package in $source_out" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$out"
dpkg-source -x "$dsc" tree >/dev/null
cd tree
dpkg-checkbuilddeps -a "$arch" -B
dpkg-buildpackage -a "$arch" -B -us -uc >"$out/build.log" 2>&1 || {
    tail -n 60 "$out/build.log" >&2
    echo "dpkg-buildpackage -a $arch failed: the whole log is $out/build.log" >&2
    exit 1
}
cd "$out"
changes=$(ls appform_*_"$arch".changes)
lintian --fail-on error,warning "$changes"
ls "$out"/*.deb
