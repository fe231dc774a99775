#!/usr/bin/env bash
# Desktop integration and the .deb: the desktop entry and the metainfo pass
# their validators and agree with the program's id and version; `make
# install` puts every file under PREFIX (default /usr/local) inside DESTDIR;
# the .deb holds exactly the program, the entry, the metainfo and the icons,
# with Depends read off its shared libraries. As root it is then installed
# with apt, its /usr/bin/quarrow runs the self-check, and removing it leaves
# none of its files behind.
# The private home below would start the package's build cache afresh.
if [[ -z ${CCACHE_DIR:-} ]] && command -v ccache >/dev/null; then
  CCACHE_DIR=$(ccache -k cache_dir) && export CCACHE_DIR
fi
source "$(dirname "$0")/../system/lib.sh"
cd "$ROOT"

ID=com.quarrow.app
DESKTOP=data/$ID.desktop
METAINFO=data/$ID.metainfo.xml
version=$($PY -c 'import json; print(json.load(open("config/app.json"))["identity"]["version"])')

# desktop-file-validate exits 0 on warnings; only its hints are let through.
out=$(desktop-file-validate "$DESKTOP" 2>&1) || fail "desktop-file-validate: $out"
[[ -z $(grep -v ': hint: ' <<<"$out") ]] || fail "desktop-file-validate: $out"
ok "desktop entry passes desktop-file-validate"
out=$(appstreamcli validate --no-net "$METAINFO" 2>&1) || fail "appstreamcli validate: $out"
ok "metainfo passes appstreamcli validate"

$PY - "$DESKTOP" "$METAINFO" "$ID" "$version" <<'PYEOF' || fail "the desktop entry or the metainfo disagrees with the program"
import configparser, re, sys
import xml.etree.ElementTree as ET
desktop, metainfo, app_id, version = sys.argv[1:]
entry = configparser.ConfigParser(interpolation=None)
entry.optionxform = str
entry.read(desktop)
e = entry["Desktop Entry"]
assert e["Exec"] == "quarrow %F", e["Exec"]
assert e["Icon"] == "quarrow", e["Icon"]
assert "inode/directory" in e["MimeType"].split(";"), e["MimeType"]
assert e["StartupWMClass"] == app_id, e["StartupWMClass"]
root = ET.parse(metainfo).getroot()
assert root.findtext("id") == app_id, root.findtext("id")
assert root.findtext("launchable") == app_id + ".desktop", root.findtext("launchable")
assert root.findtext("provides/binary") == "quarrow"
newest = root.find("releases/release").get("version")
assert newest == version, ("metainfo's newest release", newest, "program", version)
cmake = open("CMakeLists.txt").read()
assert re.search(r"project\(quarrow VERSION " + re.escape(version) + r"\b", cmake), "CMake version"
PYEOF
ok "entry and metainfo agree: id $ID, Exec quarrow %F, folders, version $version"

# The files every install must carry, relative to the prefix.
expected_files() {
  echo bin/quarrow
  echo share/applications/$ID.desktop
  echo share/metainfo/$ID.metainfo.xml
  echo share/icons/hicolor/scalable/apps/quarrow.svg
  local png
  for png in data/icons/hicolor/*x*/apps/quarrow.png; do echo "share/${png#data/}"; done
}
expected_files | sort >"$WORK/expected"
[[ $(wc -l <"$WORK/expected") -ge 10 ]] || fail "no icon PNGs under data/icons/hicolor"

# listed_under ROOT: the files below ROOT, relative to it, sorted.
listed_under() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort); }

make -s install DESTDIR="$WORK/stage1" >"$WORK/install1.txt" 2>&1 || fail "make install: $(tail -n 20 "$WORK/install1.txt")"
diff <(listed_under "$WORK/stage1/usr/local") "$WORK/expected" || fail "make install (default prefix) installed other files"
[[ -z $(ls -A "$WORK/stage1" | grep -vx usr) && -z $(ls -A "$WORK/stage1/usr" | grep -vx local) ]] ||
  fail "make install wrote outside DESTDIR/usr/local"
make -s install DESTDIR="$WORK/stage2" PREFIX=/opt/quarrow >"$WORK/install2.txt" 2>&1 || fail "make install PREFIX=/opt/quarrow: $(tail -n 20 "$WORK/install2.txt")"
diff <(listed_under "$WORK/stage2/opt/quarrow") "$WORK/expected" || fail "make install PREFIX=/opt/quarrow installed other files"
[[ -x $WORK/stage2/opt/quarrow/bin/quarrow ]] || fail "the installed program is not executable"
ok "make install: program, entry, metainfo and icons under PREFIX (default /usr/local) inside DESTDIR"

deb=$(tools/package.sh | tail -n 1) || fail "building the package failed"
[[ -f $deb ]] || fail "no package built: $deb"
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") == "quarrow_${version}_$arch.deb" ]] || fail "package file named $(basename "$deb")"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $6}' | sed 's| \./| |' >"$WORK/contents"
diff <(awk '{print $2}' "$WORK/contents" | sed 's|^usr/||' | sort) "$WORK/expected" ||
  fail "the package holds other files than the program, entry, metainfo and icons"
grep -qx -- '-rwxr-xr-x usr/bin/quarrow' "$WORK/contents" || fail "usr/bin/quarrow: $(grep bin/ "$WORK/contents")"
[[ $(grep -vc -- '^-rw-r--r-- ' "$WORK/contents") == 1 ]] || fail "data files not 0644: $(cat "$WORK/contents")"
[[ $(dpkg-deb -f "$deb" Package) == quarrow && $(dpkg-deb -f "$deb" Version) == "$version" ]] ||
  fail "package fields: $(dpkg-deb -f "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libsodium23 libcurl4 libsqlite3-0; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
ok "package $(basename "$deb"): exactly the program (0755) and its data under /usr; Depends from its libraries"

if ((EUID != 0)); then
  skip "installing the package with apt: needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' quarrow 2>/dev/null | grep -q 'ok installed'; then
  fail "a quarrow package is installed on this machine already; remove it (apt remove quarrow) to run this test"
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$(realpath "$deb")" >"$WORK/apt.txt" 2>&1 ||
  fail "apt install: $(tail -n 20 "$WORK/apt.txt")"
# Whatever happens below, the machine does not keep the package.
remove_then_cleanup() {
  local rc=$?
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -q quarrow >/dev/null 2>&1 || true
  (exit "$rc")
  cleanup
}
trap remove_then_cleanup EXIT
dpkg -L quarrow | while read -r f; do if [[ -f $f || -L $f ]]; then echo "$f"; fi; done | sort >"$WORK/owned"
diff <(sed 's|^/usr/||' "$WORK/owned") "$WORK/expected" || fail "dpkg -L lists other files"
ok "apt installs it"

make_fixture "$WORK/fixture"
rc=0
timeout 60 /usr/bin/quarrow --smoke "$WORK/fixture" >"$WORK/smoke.txt" 2>"$WORK/smoke.err" || rc=$?
((rc == 0)) || fail "/usr/bin/quarrow --smoke exited with $rc: $(cat "$WORK/smoke.err")"
expected=$("$(dirname "$deb")/quarrow-scan" "$WORK/fixture")
du_bytes=$(du -sb "$WORK/fixture" | cut -f1)
$PY - "$(grep '^SMOKE_RESULT ' "$WORK/smoke.txt")" "$expected" "$du_bytes" <<'PYEOF' || fail "/usr/bin/quarrow --smoke printed: $(cat "$WORK/smoke.txt")"
import json, sys
got = json.loads(sys.argv[1][len("SMOKE_RESULT "):])
want = json.loads(sys.argv[2])
# The folders' own entries count, as du counts them.
assert got["t"] == "done" and got["bytes"] == int(sys.argv[3]) and got["files"] == 3, (got, sys.argv[3])
assert all(got[k] == want[k] for k in ("bytes", "disk", "files", "dirs")), (got, want)
PYEOF
ok "/usr/bin/quarrow --smoke runs from the installed path: $(cat "$WORK/smoke.txt")"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -q quarrow >"$WORK/remove.txt" 2>&1 ||
  fail "apt remove: $(tail -n 20 "$WORK/remove.txt")"
left=$(while read -r f; do if [[ -e $f || -L $f ]]; then echo "$f"; fi; done <"$WORK/owned")
[[ -z $left ]] || fail "files left after apt remove: $left"
dpkg-query -W -f='${Status}' quarrow 2>/dev/null | grep -q 'ok installed' && fail "still installed after apt remove"
ok "apt remove takes every file of the package away"
