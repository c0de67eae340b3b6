# Two entry points for a fresh Debian 12 machine:
#   make run   - install what is needed, build, start the player
#   make test  - install what is needed, build, run every test
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps deps-run build run test test-checked bench clean

all: build

deps:
	scripts/install-deps

deps-run:
	scripts/install-deps --run-only

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: deps-run
	$(MAKE) build
	scripts/run-player $(BUILD)

test: deps
	$(MAKE) build
	scripts/run-tests $(BUILD)

# The audio library's suite under AddressSanitizer+UBSan and ThreadSanitizer.
test-checked: deps
	scripts/run-checked-tests

# Its own Release build in build-bench; the peers it runs beside ours are
# installed by the --bench group.
bench:
	scripts/install-deps --bench
	scripts/run-bench build-bench

clean:
	rm -rf $(BUILD) build-asan build-tsan build-bench
