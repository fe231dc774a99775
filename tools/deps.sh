#!/usr/bin/env bash
# Installs what the project needs on Debian 12: the packages listed in
# tools/debian-packages.txt (only when one is missing, so a ready machine
# pays nothing), the de_DE.UTF-8 locale (the report tests run under a
# comma-decimal locale, as a German desktop sets it) and the front end's npm
# packages (only when the lock file changed since the last install).
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=""
[[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done < tools/debian-packages.txt

# Node.js: the machine may carry its own build; Debian's is the fallback.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  echo "installing Debian packages: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

# Enabled in /etc/locale.gen rather than built once with localedef, so that
# Debian's own locale-gen runs (package upgrades) keep it.
locales=$(locale -a 2>/dev/null || true)
if ! grep -qix 'de_DE\.utf-\?8' <<<"$locales"; then
  echo "generating the de_DE.UTF-8 locale"
  if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $sudo_cmd sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $sudo_cmd tee -a /etc/locale.gen >/dev/null
  fi
  $sudo_cmd locale-gen
fi

if [[ -f frontend/package-lock.json ]]; then
  stamp=frontend/node_modules/.quarrow-lock
  if [[ ! -f "$stamp" ]] || ! cmp -s frontend/package-lock.json "$stamp"; then
    (cd frontend && npm ci --no-audit --no-fund)
    cp frontend/package-lock.json "$stamp"
  fi
fi
