# Quarrow: `make run` runs it, `make test` runs every test group in turn and
# stops at the first that fails. Both install what they need first
# (tools/deps.sh). One group alone: make test-native (or test-tsan,
# test-asan, test-fuzz, test-frontend, test-system, format-check).
BUILD      ?= build
TSAN_BUILD ?= build-tsan
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
PACKAGE_BUILD ?= build-package
FUZZ_SECONDS ?= 60
PREFIX     ?= /usr/local
ARGS       ?=
NINJA      := ninja
CMAKE_ARGS ?=
export BUILD TSAN_BUILD ASAN_BUILD FUZZ_BUILD PACKAGE_BUILD

.PHONY: all deps build native frontend run test test-native test-tsan test-asan test-fuzz \
        test-frontend test-system test-package format format-check lint fuzz bench \
        bench-native bench-frontend install package clean

all: build

deps:
	@tools/deps.sh

frontend: deps
	cd frontend && npm run --silent build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

# The build itself makes the pages it embeds (src/shell/CMakeLists.txt runs
# the front end's build whenever a page source changed), so plain `ninja -C
# build` is as current as `make`.
native: deps $(BUILD)/build.ninja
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

# The desktop entry and metainfo validated, `make install` into a scratch
# folder, the .deb built and its contents checked, and (as root) installed
# with apt, run from /usr/bin and removed again.
test-package: frontend
	@tools/test.sh package

# The program, its desktop entry, metainfo and icons under $(PREFIX)
# (default /usr/local); DESTDIR=/some/root stages them there instead.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# quarrow_<version>_<arch>.deb in $(PACKAGE_BUILD)/, from a Release build of
# its own under /usr.
package: frontend
	@tools/package.sh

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

# The native figures (scan speed, stalls, the whole app's memory), then the
# front end's (layout and render), each beside its goal.
bench: bench-native bench-frontend

bench-native: build
	@tools/bench.sh

bench-frontend: frontend
	cd frontend && npm run --silent bench

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD) frontend/dist
