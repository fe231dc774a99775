#!/usr/bin/env bash
# `make lint`: clang-tidy 14 with the checks of .clang-tidy (bugprone-*,
# concurrency-*) over every C++ source that build/ compiles: the program,
# its tools, the benchmark and the native tests (the fuzz targets build with
# clang in build-fuzz/ and are not in build/'s compile database).
#
# Not part of `make test`: it parses every source again with clang, GTK and
# WebKit headers included, which takes longer than the native tests
# themselves on a small machine, and it finds patterns, not failures; run it
# before sending a change that touches threads or parsing.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}

# The generated sources and headers (embedded pages, build settings) must
# exist before clang can read the files that include them.
ninja -C "$BUILD"
[[ -f $BUILD/compile_commands.json ]] || { echo "lint: no $BUILD/compile_commands.json" >&2; exit 1; }

# Files are matched against the compile database's absolute paths.
root=$(pwd)
run-clang-tidy-14 -p "$BUILD" -quiet -j "$(nproc)" \
  "^$root/(src|tests|bench)/.*\\.cpp\$"
