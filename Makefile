# Thin wrapper over CMake. `make list` builds and prints this machine's
# autostart entries; `make check` builds and runs every test.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all deps configure build list check check-asan check-tsan clean

all: build

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

list: build
	@if [ -x $(BUILD)/tools/bolvi ]; then $(BUILD)/tools/bolvi list; else $(BUILD)/examples/list_entries; fi

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
check-asan:
	$(MAKE) check BUILD=$(BUILD)-asan BUILD_TYPE=Debug CMAKE_ARGS="-DBOLVI_SANITIZE=address,undefined"

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan

# The thread tests built with ThreadSanitizer.
check-tsan:
	$(MAKE) build BUILD=$(BUILD)-tsan BUILD_TYPE=Debug CMAKE_ARGS="-DBOLVI_SANITIZE=thread"
	ctest --test-dir $(BUILD)-tsan --output-on-failure -R '^Threads\.'
