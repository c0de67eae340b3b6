# Two entry points for a fresh Debian 12 machine:
#   make run   - install what is needed, build, start the player
#   make test  - install what is needed, build, run every test
#   make install PREFIX=/usr/local [DESTDIR=staging] - install the player
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all deps deps-run build run test test-checked fuzz soak bench bench-areas install clean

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

# Each fuzz target for FUZZ_SECONDS (clang + libFuzzer, into build-fuzz/).
FUZZ_SECONDS ?= 60
fuzz: deps
	scripts/run-fuzz $(FUZZ_SECONDS)

# The whole soak: 10 000 open-to-free cycles, two hours of audio through the
# chain, a transient and a minute of silence; prints memory growth, threads,
# descriptors and cost drift.
soak: deps
	$(MAKE) build
	$(BUILD)/tests/soak/dravius-soak --timing tests/fixtures

# Its own Release build in build-bench; the peers it runs beside ours are
# installed by the --bench group. bench-areas: the single-area benchmarks.
bench:
	scripts/install-deps --bench
	scripts/run-bench build-bench

bench-areas:
	scripts/install-deps --bench
	scripts/run-bench build-bench --areas

# DESTDIR, when set, stages the tree under that folder (cmake reads it from
# the environment).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) build-asan build-asan-app build-tsan build-fuzz build-bench
