# Quarrow: `make run` runs it, `make test` runs every test. Both install what
# they need first (tools/deps.sh).
BUILD      ?= build
TSAN_BUILD ?= build-tsan
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
ARGS       ?=
NINJA      := ninja
CMAKE_ARGS ?=

.PHONY: all deps build native frontend run test test-native test-tsan test-frontend fuzz bench bench-native bench-frontend format clean

all: build

deps:
	@tools/deps.sh

frontend: deps
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent build; fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

native: deps frontend $(BUILD)/build.ninja
	$(NINJA) -C $(BUILD)

build: native

run: build
	@tools/run.sh $(ARGS)

test: build
	@tools/test.sh

# Each fuzz target for FUZZ_SECONDS (make fuzz FUZZ_SECONDS=600).
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) tools/fuzz.sh

bench: build
	@tools/bench.sh

bench-frontend: frontend
	cd frontend && npm run --silent bench

format:
	find src tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) frontend/dist
