# make run   builds the program and runs the form in this terminal (make
#            reports a status other than 0 as its own error; ./build.sh run
#            hands the program's status back unchanged)
# make test  builds everything and runs every test, plain and under ASan+UBSan,
#            the Debian package under a real systemd, and each fuzzer for a
#            bounded time
PRESET := $(if $(CI),ci,default)

.PHONY: run build test test-plain test-sanitized test-package test-arm64 test-windows package \
	package-previous fuzz bench \
	pictures install uninstall clean

# How long each fuzzer runs, in seconds.
FUZZ_SECONDS ?= 60

run: build
	./build/appform

# The program alone: running the form needs none of the test tools. A tree
# configured before, tests and all, is kept as it is.
build:
	./tools/install-dependencies.sh
	test -f build/CMakeCache.txt || \
	    cmake --preset $(PRESET) -DAPPFORM_TESTS=OFF -DAPPFORM_BENCHMARKS=OFF -DAPPFORM_WEB=OFF \
	        >/dev/null
	cmake --build build --target appform

test: test-plain test-sanitized test-package test-arm64 test-windows fuzz

test-plain:
	./tools/install-dependencies.sh test
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET)
	ctest --preset $(PRESET)

test-sanitized:
	./tools/install-dependencies.sh test
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan

# The Debian source and binary packages (appform, appform-web), built from
# the committed tree into build-deb/ and checked by lintian; xterm.js for
# the source's web component is the one thing fetched (from npm).
package:
	./tools/install-dependencies.sh test
	./tools/build-package.sh build-deb

# The package as it was released before (1.0.0-3, with no held/ for the
# notifier), built from its commit in a work tree of its own, for the
# upgrade test. Its unit tests are not run again.
PREVIOUS_RELEASE := 9b5d035
package-previous:
	./tools/install-dependencies.sh test
	rm -rf build-previous && git worktree prune
	git worktree add --detach build-previous/tree $(PREVIOUS_RELEASE) >/dev/null
	DEB_BUILD_OPTIONS=nocheck build-previous/tree/tools/build-package.sh $(CURDIR)/build-previous/deb
	git worktree remove --force build-previous/tree

# The package installed and run under a real systemd in a container (see
# the script's head), then installed over the previous release on a live
# system; each skipped, saying why, where no container can start.
test-package: package package-previous
	./tests/system/systemd_container_test.sh build-deb build-system \
	    $$(test -f build/web/index.html && echo build); \
	    status=$$?; [ $$status -eq 0 ] || [ $$status -eq 77 ]
	UPGRADE_FROM=build-previous/deb ./tests/system/systemd_container_test.sh build-deb build-system; \
	    status=$$?; [ $$status -eq 0 ] || [ $$status -eq 77 ]

# The arm64 package, cross-built from the same source package with
# Debian's cross toolchain and lintian-checked, then its unit tests and its
# program serving telnet callers under qemu-user (see the script's head).
test-arm64: package
	./tools/build-package-cross.sh build-deb arm64 build-deb-arm64
	./tests/system/arm64_test.sh build-deb-arm64 build-arm64; \
	    status=$$?; [ $$status -eq 0 ] || [ $$status -eq 77 ]

# The pure layers (the console, the form, the screens, the caller's road,
# the command line and the reader) cross-built for Windows with mingw-w64,
# and their unit tests run under wine: all but those that need libvterm or
# the POSIX host (see tests/windows/CMakeLists.txt). The wine prefix is the
# build's own, made once.
test-windows:
	./tools/install-dependencies.sh test
	cmake -S tests/windows -B build-windows -G Ninja \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/tools/mingw-w64-x86_64.cmake >/dev/null
	cmake --build build-windows
	test -d build-windows/wine-prefix || \
	    WINEPREFIX=$(CURDIR)/build-windows/wine-prefix WINEDEBUG=-all wineboot --init >/dev/null 2>&1
	ctest --test-dir build-windows --output-on-failure

# Each fuzzer runs from its committed seeds for a bounded time; what it
# finds new stays in fuzz-work/, out of the tree.
fuzz:
	./tools/install-dependencies.sh test
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	./tools/run-fuzzers.sh $(FUZZ_SECONDS)

# The measurements (see the README's list): bytes to the terminal, a
# caller's bytes, the painted screen's time beside a program that only
# replays it, the decoder's and the console's speed, and a flood's cost.
# The memory and load measurements take minutes and are run by hand.
bench:
	./tools/install-dependencies.sh test
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) --target appform terminal_bytes caller_bytes \
	    run_measurements decoder_benchmark console_benchmark
	./build/bench/terminal_bytes
	./build/bench/caller_bytes
	./build/bench/run_measurements
	./build/bench/decoder_benchmark
	./build/bench/console_benchmark
	python3 bench/flood_cost.py build/appform 100
	python3 bench/flood_cost.py build/appform 100 --telnet
	python3 bench/reader_cost.py build/appform 100000

# The README's pictures of the two screens, from the real program's output.
pictures:
	./tools/install-dependencies.sh test
	cmake --preset default >/dev/null
	cmake --build --preset default --target screen_pictures appform
	./build/tools/screen_pictures docs

# Installs the program, its man page and the set-ups for serving callers
# under PREFIX (default /usr/local; without root, PREFIX=$$HOME/.local),
# staged under DESTDIR when that is set. What it wrote, and where, is kept
# in a list for uninstall, which removes exactly that.
PREFIX ?= /usr/local
INSTALLED := build/installed-files.txt
# A tree configured with the web page (the presets) installs it too.
install: build
	! grep -q '^APPFORM_WEB:BOOL=ON' build/CMakeCache.txt || cmake --build build --target web
	./tools/install.sh build $(PREFIX) $(INSTALLED)

uninstall:
	./tools/uninstall.sh $(INSTALLED)

clean:
	rm -rf build build-asan build-fuzz build-deb build-system build-previous build-windows fuzz-work
	git worktree prune
