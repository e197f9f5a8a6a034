#!/bin/sh
# Builds the Debian source package and its binary packages (appform, and
# appform-web with the web callers' page) from the committed tree, and
# checks them with lintian.
#   tools/build-package.sh [OUTDIR]     (default build-deb)
# Made first, in OUTDIR: the upstream tarball of the tree (a copy of it, so
# the work tree and its parent stay as they are) and its second component,
# xterm.js as the page's lock pins it (tools/prepare-web-component.sh, the
# one step that reaches the npm registry). The build itself runs offline.
# DEB_BUILD_OPTIONS passes through (nocheck skips the unit tests).
set -eu
cd "$(dirname "$0")/.."
out="${1:-build-deb}"
version=$(dpkg-parsechangelog -S Version)
upstream="${version%-*}"
stamp=$(dpkg-parsechangelog -S Timestamp)
rm -rf "$out"
mkdir -p "$out/appform-$upstream"
out=$(cd "$out" && pwd)
tree="$out/appform-$upstream"
# What git tracks, with the uncommitted edits of the work tree; in a tree
# without git, everything but the build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
        xargs -0 cp --parents -t "$tree" --
else
    tar --exclude='./build*' --exclude=./fuzz-work -cf - . | tar -C "$tree" -xf -
fi
# The upstream tarball is the tree without its debian/.
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" --exclude="./debian" \
    -C "$tree" -cf - . | gzip -n -9 >"$out/appform_$upstream.orig.tar.gz"
./tools/prepare-web-component.sh "$out/appform_$upstream.orig-web.tar.gz" >&2
tar -C "$tree" -xzf "$out/appform_$upstream.orig-web.tar.gz"
cd "$tree"
dpkg-checkbuilddeps
dpkg-buildpackage -us -uc >"$out/build.log" 2>&1 || {
    tail -n 60 "$out/build.log" >&2
    echo "dpkg-buildpackage failed: the whole log is $out/build.log" >&2
    exit 1
}
cd "$out"
changes=$(ls appform_"$version"_*.changes)
# Errors and warnings fail the build, of the source package and of both
# binary packages; what stays is overridden in debian/, each with its reason.
lintian --fail-on error,warning "$changes"
# The overrides too, with lintian's reasons, for the record.
lintian --show-overrides --info "$changes" >"$out/lintian.txt" 2>&1 || true
grep '^O:' "$out/lintian.txt" || true
ls "$out"/*.deb
