# SPDX-License-Identifier: MIT
# Thin wrapper over CMake; `make help` lists the targets. No target installs
# packages: ./scripts/install-deps.sh does that, run by hand (see README).
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
# ON makes every compiler warning an error (CI sets it in the environment).
BOLVI_WERROR ?= OFF
# Where `make install` puts the tree; empty for CMake's own default
# (/usr/local). DESTDIR is honoured as usual.
PREFIX     ?=
# Seconds `make fuzz` spends on each fuzz target.
FUZZ_SECONDS ?= 60

.PHONY: all help configure build list check check-asan check-tsan check-portable fuzz bench install clean

all: build

help:
	@echo 'Targets (run ./scripts/install-deps.sh first on a fresh machine):'
	@echo '  build       configure and build the library, the bolvi tool and the tests (default)'
	@echo '  list        build only the library and the tool, then run `bolvi list`'
	@echo '  check       build, run every test with ctest, then say how many skipped and why'
	@echo '  check-asan  the tests built with AddressSanitizer and UndefinedBehaviorSanitizer'
	@echo '  check-tsan  the thread tests built with ThreadSanitizer'
	@echo '  check-portable  every test against the portable line reader (BOLVI_SIMD=OFF)'
	@echo '  fuzz        each fuzz target for FUZZ_SECONDS (default 60; clang with libFuzzer)'
	@echo '  bench       the benchmarks in Release: ratio tables, load, command, callgrind, the bolvi tool, summary'
	@echo '  install     build, then cmake --install (PREFIX=..., DESTDIR=...)'
	@echo '  clean       remove the build directories'
	@echo 'Variables: BUILD=$(BUILD) BUILD_TYPE=$(BUILD_TYPE) JOBS=$(JOBS) PREFIX=$(PREFIX)'
	@echo '           BOLVI_WERROR=$(BOLVI_WERROR) FUZZ_SECONDS=$(FUZZ_SECONDS) CMAKE_ARGS="-D..."'
	@echo '           BENCH_ARGS="..." BENCH_TOOL_ARGS="..." BENCH_FULL=1 (make bench; see bench/README.md)'
	@echo 'The Debian packages: ./scripts/check-packaging.sh (see README)'

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBOLVI_WERROR=$(BOLVI_WERROR) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the library and the tool: no test or benchmark is built for this.
list: configure
	cmake --build $(BUILD) -j $(JOBS) --target bolvi_tool
	$(BUILD)/tools/bolvi list

# $(call run_ctest,BUILD-DIR,ARGS): ctest, then a summary of the run that
# counts the skipped tests apart from the passed ones and says why each
# skipped (tests/ctest_summary.py, reading the run's JUnit file); the status
# is ctest's.
run_ctest = junit=$(abspath $(1))/Testing/results.xml; rm -f "$$junit"; status=0; \
	ctest --test-dir $(1) --output-on-failure --test-output-size-passed 65536 --output-junit "$$junit" $(2) || status=$$?; \
	if command -v python3 >/dev/null 2>&1; then python3 tests/ctest_summary.py "$$junit"; \
	else echo "(no python3 to sum up the run: ctest -V shows why each test skipped)"; fi; \
	exit $$status

check: build
	@$(call run_ctest,$(BUILD),-j $(JOBS))

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
check-asan:
	$(MAKE) check BUILD=$(BUILD)-asan BUILD_TYPE=Debug CMAKE_ARGS="$(CMAKE_ARGS) -DBOLVI_SANITIZE=address,undefined"

# Every test against the portable line reader, without vector instructions.
check-portable:
	$(MAKE) check BUILD=$(BUILD)-portable CMAKE_ARGS="$(CMAKE_ARGS) -DBOLVI_SIMD=OFF"

# The thread tests built with ThreadSanitizer.
check-tsan:
	$(MAKE) build BUILD=$(BUILD)-tsan BUILD_TYPE=Debug CMAKE_ARGS="$(CMAKE_ARGS) -DBOLVI_SANITIZE=thread"
	@$(call run_ctest,$(BUILD)-tsan,-R '^Threads\.')

fuzz:
	./tests/fuzz/run.sh $(FUZZ_SECONDS) $(BUILD)-fuzz

# Benchmarks against the floor of the work, in Release: interleaved ratio
# tables, the load and the command, the instruction counts under callgrind,
# then the bolvi command against a host of the library (bolvi_tool_bench),
# then the summary table (bench/run.sh), all of it also written to
# $(BUILD)-bench/bench-results.md. BENCH_ARGS go to bolvi_bench,
# BENCH_TOOL_ARGS to bolvi_tool_bench; BENCH_FULL=1 runs the tool's figures
# with more rounds and every size under strace.
BENCH_ARGS ?=
BENCH_TOOL_ARGS ?=
BENCH_FULL ?=
bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DBOLVI_BUILD_TESTS=OFF -DBOLVI_BUILD_BENCH=ON \
		-DBOLVI_WERROR=$(BOLVI_WERROR) $(CMAKE_ARGS)
	cmake --build $(BUILD)-bench -j $(JOBS) --target bolvi_bench bolvi_tool_bench
	BOLVI_BENCH_FULL="$(BENCH_FULL)" BOLVI_TOOL_BENCH_ARGS="$(BENCH_TOOL_ARGS)" ./bench/run.sh $(BUILD)-bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-portable $(BUILD)-bench $(BUILD)-fuzz
