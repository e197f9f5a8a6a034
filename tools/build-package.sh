#!/bin/sh
# Builds the Debian package from the committed tree (a copy of it, so the
# work tree and its parent stay as they are) and checks it with lintian.
#   tools/build-package.sh [OUTDIR]     (default build-deb)
# The .deb, its -dbgsym and the .changes land in OUTDIR. DEB_BUILD_OPTIONS
# passes through (nocheck skips the unit tests).
set -eu
cd "$(dirname "$0")/.."
out="${1:-build-deb}"
version=$(sed -n '1s/^appform (\([^)]*\)).*/\1/p' debian/changelog)
upstream="${version%-*}"
rm -rf "$out"
mkdir -p "$out/appform-$upstream"
out=$(cd "$out" && pwd)
# What git tracks, with the uncommitted edits of the work tree; in a tree
# without git, everything but the build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
        xargs -0 cp --parents -t "$out/appform-$upstream" --
else
    tar --exclude='./build*' --exclude=./fuzz-work -cf - . | tar -C "$out/appform-$upstream" -xf -
fi
cd "$out/appform-$upstream"
dpkg-checkbuilddeps
dpkg-buildpackage -us -uc -b >"$out/build.log" 2>&1 || {
    tail -n 60 "$out/build.log" >&2
    echo "dpkg-buildpackage failed: the whole log is $out/build.log" >&2
    exit 1
}
cd "$out"
changes=$(ls appform_"$version"_*.changes)
# Errors fail the build; warnings are fixed or overridden in debian/.
lintian --fail-on error,warning "$changes"
ls "$out"/*.deb
