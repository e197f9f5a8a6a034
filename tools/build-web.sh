#!/bin/sh
# Assembles the web callers' page into BUILD/web: our files from deploy/web,
# xterm.js as the lock file pins it (fetched by npm into BUILD/web-modules,
# never kept in the tree), and the PC font cut from GNU Unifont to the 256
# glyphs the program shows.
#
#     tools/build-web.sh BUILD CODE_POINTS_TOOL [test]
#
# "test" also installs the lock's development packages (the browser driver
# of the page's tests and benchmark). With APPFORM_WEB_MODULES naming a
# node_modules that holds xterm.js already (the Debian source's web
# component, made from the same lock), npm is not run at all: the build
# stays offline.
set -eu

build=$1
code_points_tool=$2
with_tests=${3:-}
source_dir=$(cd "$(dirname "$0")/.." && pwd)/deploy/web
modules="$build/web-modules"
page="$build/web"
unifont=/usr/share/fonts/opentype/unifont/unifont.otf

prepared=${APPFORM_WEB_MODULES:-}
needed_tools="npm pyftsubset"
[ -n "$prepared" ] && needed_tools=pyftsubset
for needed in $needed_tools; do
    if ! command -v "$needed" >/dev/null 2>&1; then
        echo "build-web.sh: $needed is missing (tools/install-dependencies.sh web)" >&2
        exit 1
    fi
done
if [ ! -r "$unifont" ]; then
    echo "build-web.sh: $unifont is missing (Debian's fonts-unifont)" >&2
    exit 1
fi

# xterm.js from the component, checked against the lock it was made from.
take_prepared_modules() {
    if [ ! -f "$prepared/@xterm/xterm/lib/xterm.mjs" ]; then
        echo "build-web.sh: no xterm.js in $prepared (APPFORM_WEB_MODULES)" >&2
        exit 1
    fi
    version=$(sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' "$prepared/@xterm/xterm/package.json" |
        head -n 1)
    if ! grep -A2 '"node_modules/@xterm/xterm": {' "$source_dir/package-lock.json" |
        grep -q "\"version\": \"$version\""; then
        echo "build-web.sh: xterm.js $version in $prepared is not the lock's" >&2
        exit 1
    fi
    node_modules=$prepared
}

# xterm.js as the lock pins it, fetched by npm; again only when the lock,
# or the choice of packages, changed.
fetch_modules() {
    mkdir -p "$modules"
    stamp="$(sha256sum "$source_dir/package-lock.json" | cut -d' ' -f1) $with_tests"
    if [ ! -f "$modules/.installed" ] || [ "$(cat "$modules/.installed")" != "$stamp" ]; then
        cp "$source_dir/package.json" "$source_dir/package-lock.json" "$modules/"
        omit="--omit=dev"
        [ "$with_tests" = "test" ] && omit=""
        # shellcheck disable=SC2086
        (cd "$modules" && npm ci $omit --ignore-scripts --no-audit --no-fund --loglevel=error)
        printf '%s\n' "$stamp" >"$modules/.installed"
    fi
    node_modules="$modules/node_modules"
}

if [ -n "$prepared" ]; then take_prepared_modules; else fetch_modules; fi

rm -rf "$page.new"
mkdir -p "$page.new"
cp "$source_dir/index.html" "$source_dir/appform-web.mjs" "$source_dir/appform-size.mjs" \
    "$source_dir/appform-web.css" "$source_dir/NOTICE" "$page.new/"
cp "$node_modules/@xterm/xterm/lib/xterm.mjs" \
    "$node_modules/@xterm/xterm/css/xterm.css" "$page.new/"
cp "$node_modules/@xterm/xterm/LICENSE" "$page.new/xterm.LICENSE"
# Only the outlines and the names: no layout tables, hinting or kerning,
# which a cell grid has no use for.
pyftsubset "$unifont" --unicodes="$("$code_points_tool")" --flavor=woff2 \
    --layout-features= --no-hinting --desubroutinize --no-prune-unicode-ranges --name-IDs=0,1,2,3,4,5,6,13,14 \
    --output-file="$page.new/appform-pc.woff2"
rm -rf "$page"
mv "$page.new" "$page"
