#!/bin/sh
# Removes exactly the files an install wrote, as its manifest lists them
# (one path a line). Directories stay: they may have been there before.
set -eu
manifest="${1:?usage: uninstall.sh MANIFEST}"
if [ ! -f "$manifest" ]; then
    echo "nothing to uninstall: no $manifest (run make install first)" >&2
    exit 1
fi
# The manifest's last line has no line end of its own.
while IFS= read -r path || [ -n "$path" ]; do
    [ -n "$path" ] || continue
    rm -f -- "$path"
done < "$manifest"
rm -f -- "$manifest"
