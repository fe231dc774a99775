#!/usr/bin/env bash
# Builds the .deb: a Release build of its own in $PACKAGE_BUILD (default
# build-package/), installed under /usr, packed by CPack with the Depends
# that dpkg-shlibdeps reads off the program's shared libraries. Prints the
# package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${PACKAGE_BUILD:-build-package}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUARROW_TESTS=OFF -DQUARROW_GUI=ON "${launcher[@]}" >/dev/null
ninja -C "$dir"
rm -f "$dir"/quarrow_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
debs=("$dir"/quarrow_*.deb)
[[ -f ${debs[0]} && ${#debs[@]} == 1 ]] || { echo "package.sh: expected one quarrow_*.deb in $dir" >&2; exit 1; }
echo "${debs[0]}"
