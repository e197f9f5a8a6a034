# make run   builds the program and runs the form in this terminal
# make test  builds everything and runs every test, plain and under ASan+UBSan
PRESET := $(if $(CI),ci,default)

.PHONY: run build test test-plain test-sanitized fuzz bench clean

run: build
	./build/appform

build:
	./tools/install-dependencies.sh
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET)

test: test-plain test-sanitized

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

clean:
	rm -rf build build-asan build-fuzz
