#!/bin/sh
# ./build.sh run    builds the program and runs the form in this terminal
# ./build.sh test   builds everything and runs every test
# Any other make target works too. Installs first, in one go, what a fresh
# Debian machine lacks for it, make included.
set -eu
cd "$(dirname "$0")"
target="${1:-run}"
case "$target" in
    run | build | install) ./tools/install-dependencies.sh ;;
    *) ./tools/install-dependencies.sh test ;;
esac
exec make "$@"
