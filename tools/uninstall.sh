#!/bin/sh
# Removes exactly the files an install wrote, as its manifest lists them
# (a checksum and a path a line, DESTDIR included). A file changed since,
# such as one a package put in the same place, is left where it is.
# Directories stay: they may have been there before.
set -eu
manifest="${1:?usage: uninstall.sh MANIFEST}"
if [ ! -f "$manifest" ]; then
    echo "nothing to uninstall: no $manifest (run make install first)" >&2
    exit 1
fi
while IFS= read -r line || [ -n "$line" ]; do
    [ -n "$line" ] || continue
    sum="${line%%  *}"
    path="${line#*  }"
    [ -e "$path" ] || [ -L "$path" ] || continue
    if [ -f "$path" ] && [ ! -L "$path" ] &&
        [ "$(sha256sum -- "$path" | cut -d ' ' -f 1)" = "$sum" ]; then
        rm -f -- "$path"
    else
        echo "uninstall: left $path: it is not the file the install wrote" >&2
    fi
done < "$manifest"
rm -f -- "$manifest"
