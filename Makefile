# Quarrow: `make run` runs it, `make test` runs every test. Both install what
# they need first (tools/deps.sh).
BUILD      ?= build
TSAN_BUILD ?= build-tsan
ARGS       ?=
NINJA      := ninja
CMAKE_ARGS ?=

.PHONY: all deps build native frontend run test test-native test-tsan test-frontend bench bench-native bench-frontend format clean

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

bench: build
	@tools/bench.sh

bench-frontend: frontend
	cd frontend && npm run --silent bench

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) frontend/dist
