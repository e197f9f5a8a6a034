# make run   builds the program and runs the form in this terminal
# make test  builds everything and runs every test, plain and under ASan+UBSan,
#            and each fuzzer for a bounded time
PRESET := $(if $(CI),ci,default)

.PHONY: run build test test-plain test-sanitized fuzz bench clean

# How long each fuzzer runs, in seconds.
FUZZ_SECONDS ?= 60

run: build
	./build/appform

build:
	./tools/install-dependencies.sh
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET)

test: test-plain test-sanitized fuzz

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

# Each fuzzer runs from its committed seeds for a bounded time; what it
# finds new stays in fuzz-work/, out of the tree.
fuzz:
	./tools/install-dependencies.sh test
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	./tools/run-fuzzers.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-fuzz fuzz-work
