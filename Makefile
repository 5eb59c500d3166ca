# SPDX-License-Identifier: MIT
# Thin wrapper over CMake. `make list` builds and prints this machine's
# autostart entries; `make check` builds and runs every test.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all deps configure build list check check-asan check-tsan check-portable fuzz bench clean

all: build

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

list: build
	$(BUILD)/tools/bolvi list

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
check-asan:
	$(MAKE) check BUILD=$(BUILD)-asan BUILD_TYPE=Debug CMAKE_ARGS="-DBOLVI_SANITIZE=address,undefined"

# Each fuzz target for FUZZ_SECONDS (clang with libFuzzer).
FUZZ_SECONDS ?= 60
fuzz: deps
	./tests/fuzz/run.sh $(FUZZ_SECONDS) $(BUILD)-fuzz

# Benchmarks against the floor of the work, in Release; then the listing's
# instruction count under callgrind.
bench: deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DBOLVI_BUILD_TESTS=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD)-bench -j $(JOBS) --target bolvi_bench
	$(BUILD)-bench/bench/bolvi_bench
	./bench/callgrind.sh $(BUILD)-bench/bench/bolvi_bench

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-portable $(BUILD)-bench $(BUILD)-fuzz

# Every test against the portable line reader, without vector instructions.
check-portable:
	$(MAKE) check BUILD=$(BUILD)-portable CMAKE_ARGS="-DBOLVI_SIMD=OFF"

# The thread tests built with ThreadSanitizer.
check-tsan:
	$(MAKE) build BUILD=$(BUILD)-tsan BUILD_TYPE=Debug CMAKE_ARGS="-DBOLVI_SANITIZE=thread"
	ctest --test-dir $(BUILD)-tsan --output-on-failure -R '^Threads\.'
