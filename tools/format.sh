#!/usr/bin/env bash
# The project's formatting, one list of files for both uses:
#   tools/format.sh         `make format`: rewrites what is out of format
#   tools/format.sh check   `make format-check` (and `make test`): lists the
#                           files out of format and fails, changing nothing
# C++: clang-format with the repository's .clang-format; the front end:
# prettier with frontend/.prettierrc.json.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-fix}

mapfile -t native < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
((${#native[@]})) || { echo "format: no C++ sources found" >&2; exit 1; }

if [[ $mode == check ]]; then
  bad=()
  for f in "${native[@]}"; do
    clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
  done
  if ((${#bad[@]})); then
    printf 'out of format (make format fixes them):\n' >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
  fi
  echo "C++: ${#native[@]} files in format"
else
  clang-format -i "${native[@]}"
fi

# ---- front end -------------------------------------------------------------
# prettier with frontend/.prettierrc.json over everything in frontend/ that
# .prettierignore leaves in (the built pages and node_modules stay out).
if [[ $mode == check ]]; then
  (cd frontend && npx --no-install prettier --check --log-level warn .) || {
    echo "front end out of format (make format fixes it)" >&2
    exit 1
  }
  echo "front end: in format"
else
  (cd frontend && npx --no-install prettier --write --log-level warn .)
fi
