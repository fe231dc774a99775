# Quarrow: `make run` runs it, `make test` runs every test group in turn and
# stops at the first that fails. Both install what they need first
# (tools/deps.sh). One group alone: make test-native (or test-tsan,
# test-asan, test-fuzz, test-frontend, test-system, format-check).
BUILD      ?= build
TSAN_BUILD ?= build-tsan
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
ARGS       ?=
NINJA      := ninja
CMAKE_ARGS ?=
export BUILD TSAN_BUILD ASAN_BUILD FUZZ_BUILD

.PHONY: all deps build native frontend run test test-native test-tsan test-asan test-fuzz \
        test-frontend test-system format format-check lint fuzz bench bench-native \
        bench-frontend clean

all: build

deps:
	@tools/deps.sh

frontend: deps
	cd frontend && npm run --silent build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

native: deps frontend $(BUILD)/build.ninja
	$(NINJA) -C $(BUILD)

build: native

run: build
	@tools/run.sh $(ARGS)

# Every group, in the order of tools/test.sh; the first failure ends it.
test: build
	@tools/test.sh all

test-native: build
	@tools/test.sh native

# The sanitizer and fuzz builds configure and build themselves.
test-tsan: deps
	@tools/test.sh tsan

test-asan: deps
	@tools/test.sh asan

test-fuzz: deps
	@tools/test.sh fuzz

test-frontend: frontend
	@tools/test.sh frontend

test-system: build
	@tools/test.sh system

format: deps
	@tools/format.sh

format-check: deps
	@tools/test.sh format

# clang-tidy's bugprone and concurrency checks (.clang-tidy) over the
# program's sources in $(BUILD)/compile_commands.json. Not part of `make
# test`: see tools/lint.sh.
lint: deps $(BUILD)/build.ninja
	@tools/lint.sh

# Each fuzz target for FUZZ_SECONDS (make fuzz FUZZ_SECONDS=600).
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) tools/fuzz.sh

bench: bench-native

bench-native: build
	@tools/bench.sh

bench-frontend: frontend
	cd frontend && npm run --silent bench

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) frontend/dist
