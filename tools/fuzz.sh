#!/usr/bin/env bash
# The fuzz targets in fuzz/, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/.
#   tools/fuzz.sh          `make fuzz`: each target in turn for FUZZ_SECONDS
#                          (default 60); inputs it finds go to
#                          build-fuzz/corpus/<target>/, crashes to
#                          build-fuzz/findings/<target>/. Fails if any target
#                          found something.
#   tools/fuzz.sh replay   `make test`'s group: every seed in fuzz/corpus once.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${FUZZ_BUILD:-build-fuzz}
mode=${1:-fuzz}
seconds=${FUZZ_SECONDS:-60}

# The compiler is fixed when a build folder is first made; the rest is
# brought in line on every run (cheap once the folder exists).
compilers=()
[[ -f $dir/CMakeCache.txt ]] || compilers=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${compilers[@]}" \
  -DQUARROW_SANITIZE=address,undefined -DQUARROW_FUZZ=ON -DQUARROW_TESTS=OFF -DQUARROW_GUI=OFF \
  -DQUARROW_WERROR=ON >/dev/null
targets=$(ninja -C "$dir" -t targets all | sed -n 's/^\(fuzz_[a-z_0-9]*\): .*/\1/p' | sort -u)
[[ -n $targets ]] || { echo "fuzz: no fuzz targets in $dir" >&2; exit 1; }
ninja -C "$dir" $targets

if [[ $mode == replay ]]; then
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -L '^fuzz$'
  exit
fi

# One target after the other, one process each: the machine's cores are
# shared with whatever else runs.
failed=()
for t in $targets; do
  name=${t#fuzz_}
  mkdir -p "$dir/corpus/$name" "$dir/findings/$name"
  dict=()
  [[ -f fuzz/$name.dict ]] && dict=(-dict="fuzz/$name.dict")
  echo "-- $name: ${seconds}s"
  if ! "$dir/$t" -max_total_time="$seconds" -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix="$dir/findings/$name/" "$dir/corpus/$name" "fuzz/corpus/$name"; then
    failed+=("$name")
  fi
done
if ((${#failed[@]})); then
  echo "findings in: ${failed[*]} (inputs under $dir/findings/)" >&2
  exit 1
fi
