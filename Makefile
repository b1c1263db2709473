# Entry points for a new machine: `make demo` and `make test` install what is
# missing, configure, build and run.
BUILD ?= build
JOBS ?= $(shell nproc)
# Line tables only: backtraces keep file and line, the build stays a fraction
# of the size of full debug information.
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

.PHONY: all deps configure build test unit fuzz demo clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The fuzz run goes first so the test summary is the last thing printed.
test: build fuzz
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The decoders of untrusted bytes under libFuzzer with ASan and UBSan, a short
# bounded run on the seed corpus.
fuzz: deps
	cmake -S fuzz -B $(BUILD)-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(BUILD)-fuzz --target fuzz

demo: build
	$(BUILD)/bin/velmor demo

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz
