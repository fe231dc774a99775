#!/usr/bin/env bash
# `make run`: scans the given path (default: the home folder) with the scan
# tool and prints the final event. The desktop application replaces this.
set -euo pipefail
cd "$(dirname "$0")/.."
path="${1:-$HOME}"
exec build/quarrow-scan "$path"
