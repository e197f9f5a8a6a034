#!/bin/sh
# ./build.sh run    builds the program and runs the form in this terminal
# ./build.sh test   builds everything and runs every test
# Any other make target works too. Installs first, in one go, what a fresh
# Debian machine lacks for it, make included.
set -eu
cd "$(dirname "$0")"
target="${1:-run}"
case "$target" in
    run | build | install | uninstall) ./tools/install-dependencies.sh ;;
    *) ./tools/install-dependencies.sh test ;;
esac
if [ "$target" = run ]; then
    # The program runs last, in this process: its exit status is the
    # script's, and make has nothing to say after it.
    make --no-print-directory build
    [ "$#" -gt 0 ] && shift
    exec ./build/appform "$@"
fi
exec make "$@"
