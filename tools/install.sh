#!/bin/sh
# Installs a build under PREFIX (and under DESTDIR, when set, as packagers
# stage it), and writes the manifest uninstall.sh reads: each file as it
# was written, its checksum and its path with DESTDIR in front.
set -eu
build="${1:?usage: install.sh BUILD PREFIX MANIFEST}"
prefix="${2:?usage: install.sh BUILD PREFIX MANIFEST}"
manifest="${3:?usage: install.sh BUILD PREFIX MANIFEST}"
case "$prefix" in
    /*) ;;
    *) echo "install.sh: PREFIX must be an absolute path, not '$prefix'" >&2; exit 2 ;;
esac
# A relative DESTDIR would name another place from another directory.
staging=""
if [ -n "${DESTDIR:-}" ]; then
    mkdir -p -- "$DESTDIR"
    staging=$(cd -- "$DESTDIR" && pwd -P)
fi
DESTDIR="$staging" cmake --install "$build" --prefix "$prefix"
# CMake's own manifest names the files without DESTDIR.
written="$manifest.new"
: > "$written"
while IFS= read -r path || [ -n "$path" ]; do
    [ -n "$path" ] || continue
    sha256sum -- "$staging$path" >> "$written"
done < "$build/install_manifest.txt"
mv -- "$written" "$manifest"
