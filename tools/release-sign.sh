#!/usr/bin/env bash
# Signs a release executable and writes the update manifest that the installer
# reads from ".../updates/quarrow/latest.json".
#
#   tools/release-sign.sh --key SECRET_KEY_FILE --file EXECUTABLE --version 0.9.12 \
#       --url https://host/downloads/quarrow-0.9.12-linux-x86_64 \
#       [--notes TEXT] [--platform linux-x86_64] [--out latest.json]
#
# The download at --url must be the executable itself, byte for byte the file
# signed here. The secret key stays on the release machine; a new pair is made
# with `quarrow-sign keygen FILE`, which prints the public-key setting text.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

key="" file="" version="" url="" notes="" out="latest.json"
platform="linux-$(uname -m)"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --key) key="$2"; shift 2 ;;
    --file) file="$2"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    --url) url="$2"; shift 2 ;;
    --notes) notes="$2"; shift 2 ;;
    --platform) platform="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) echo "release-sign: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [[ -z "$key" || -z "$file" || -z "$version" || -z "$url" ]]; then
  sed -n '2,12p' "$0" >&2
  exit 2
fi
case "$url" in https://*) ;; *) echo "release-sign: the url must be https" >&2; exit 2 ;; esac
# The version and platform go into the signed comment as single words; the
# installer would refuse a release whose comment it cannot read.
[[ "$version" =~ ^[0-9A-Za-z.+-]+$ ]] || { echo "release-sign: bad version '$version'" >&2; exit 2; }
[[ "$platform" =~ ^[0-9A-Za-z_-]+$ ]] || { echo "release-sign: bad platform '$platform'" >&2; exit 2; }

signer="${QUARROW_SIGN:-}"
if [[ -z "$signer" ]]; then
  for candidate in "$root"/build/quarrow-sign "$root"/build-*/quarrow-sign; do
    [[ -x "$candidate" ]] && { signer="$candidate"; break; }
  done
fi
if [[ -z "$signer" ]]; then
  # No build with the tool yet: it is two files, so compile it on the spot.
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  g++ -std=c++20 -O2 -I"$root/src" "$root/src/tools/quarrow_sign.cpp" \
    "$root/src/updater/minisign.cpp" -lsodium -o "$tmp/quarrow-sign"
  signer="$tmp/quarrow-sign"
fi

# The signed trusted comment: "quarrow VERSION PLATFORM FILE". The manifest's
# version and platform are not signed; the installer installs a release only
# if this comment names exactly them, so keep this form as it is.
signature="$("$signer" sign "$key" "$file" "quarrow $version $platform $(basename "$file")")"

VERSION="$version" NOTES="$notes" PLATFORM="$platform" URL="$url" SIGNATURE="$signature" \
  python3 - "$out" <<'PY'
import datetime, json, os, sys
manifest = {
    "version": os.environ["VERSION"],
    "notes": os.environ["NOTES"],
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {
        os.environ["PLATFORM"]: {"url": os.environ["URL"], "signature": os.environ["SIGNATURE"]},
    },
}
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(manifest, f, ensure_ascii=False, indent=2)
    f.write("\n")
PY
echo "release-sign: wrote $out for $version ($platform)"
