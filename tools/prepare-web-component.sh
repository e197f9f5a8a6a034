#!/bin/sh
# The Debian source's second upstream tarball: xterm.js as the page's lock
# pins it, fetched by npm here, so that the package's own build never
# fetches anything. It unpacks to web/ (web/node_modules/@xterm/xterm, with
# the package.json and lock it was made from).
#   tools/prepare-web-component.sh TARBALL
# The tarball's bytes depend only on the lock and the changelog's date.
set -eu
tarball=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/web"
cp "$source_dir/deploy/web/package.json" "$source_dir/deploy/web/package-lock.json" "$work/web/"
(cd "$work/web" && npm ci --omit=dev --ignore-scripts --no-audit --no-fund --loglevel=error)
rm -f "$work/web/node_modules/.package-lock.json"
stamp=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Timestamp)
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
    -C "$work" -cf - web | gzip -n -9 >"$tarball"
