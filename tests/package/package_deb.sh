#!/usr/bin/env bash
# Makes the Debian package of a build tree into a temporary folder and
# checks it as a workstation would get it: its fields and dependencies,
# its file list, the batch tool unpacked from it giving the same files as
# the build tree's, the manual page knowing every option and rendering with
# its sections (manual_page.sh), the desktop entry,
# and lintian reporting no errors.
# With the Python module (its path in the build tree as PYTHON-MODULE), the
# package holds it too, depends on its python3, and the unpacked module
# gives the batch tool's export file.
# Usage: tests/package/package_deb.sh BUILD-DIR VERSION [PYTHON-MODULE]
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
module=${3:-}
python_dir=./usr/lib/python3/dist-packages

work=$(mktemp -d)
# cpack (like `cmake --install`) rewrites the build tree's install
# manifest: keep the one that was there.
manifest="$build/install_manifest.txt"
[ -e "$manifest" ] && cp -p "$manifest" "$work/manifest.saved"
restore() {
  if [ -e "$work/manifest.saved" ]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap restore EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
step() { echo "== $*"; }

step "cpack"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack" >&2; exit 1; }
arch=$(dpkg --print-architecture)
deb="$work/out/pellanor_${version}_${arch}.deb"
[ -f "$deb" ] || { ls -l "$work/out"; echo "FAIL: no $deb" >&2; exit 1; }
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"

step "control fields"
for field in "Package=pellanor" "Version=$version" "Architecture=$arch" "Section=science" \
             "Maintainer=The Pellanor developers <pellanor@example.org>"; do
  name=${field%%=*}
  got=$(dpkg-deb -f "$deb" "$name")
  [ "$got" = "${field#*=}" ] || fail "$name is '$got', not '${field#*=}'"
done
description=$(dpkg-deb -f "$deb" Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "no long description: $description"

step "dependencies"
# Depends names exactly the packages that hold the libraries the two
# programs are linked with (the first of each set of alternatives).
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
declared=$(printf '%s\n' "$depends" | tr ',' '\n' | sed 's/|.*//; s/(.*//; s/[[:space:]]//g' | sort -u)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
needed=$({ for program in "$build/app/pellanor" "$build/cli/pellanor-batch" $module; do
           readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
         done | sort -u |
         while read -r soname; do
           dpkg -S "*/$multiarch/$soname" | sed 's/:.*//' | sort -u
         done
         [ -z "$module" ] || echo python3; } | sort -u)
[ -n "$needed" ] || fail "found no linked libraries"
[ "$declared" = "$needed" ] ||
  fail "Depends names $(echo $declared), the programs need $(echo $needed)"
for family in libqt5widgets5 libopencv-core; do
  grep -q "^$family" <<<"$declared" || fail "Depends has no $family"
done

step "file list"
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sort)
expected="./usr/bin/pellanor
./usr/bin/pellanor-batch
./usr/share/applications/org.example.pellanor.desktop
./usr/share/bash-completion/completions/pellanor-batch
./usr/share/doc/pellanor/CITATION.cff
./usr/share/doc/pellanor/LICENSE
./usr/share/doc/pellanor/README.md
./usr/share/doc/pellanor/changelog.gz
./usr/share/doc/pellanor/copyright
./usr/share/doc/pellanor/docs/main-window.png
./usr/share/doc/pellanor/docs/model.md
./usr/share/doc/pellanor/docs/parameters.md
./usr/share/doc/pellanor/docs/plot-window.png
./usr/share/doc/pellanor/docs/python.md
./usr/share/doc/pellanor/docs/schema/manifest.schema.json
./usr/share/doc/pellanor/docs/schema/parameters.schema.json
./usr/share/doc/pellanor/docs/sensitivity.md
./usr/share/doc/pellanor/docs/sensitivity.png
./usr/share/doc/pellanor/docs/sweep-p1.png
./usr/share/doc/pellanor/examples/pellanor-array.sbatch
./usr/share/doc/pellanor/examples/plot-sweep.py
./usr/share/doc/pellanor/examples/sensitivity.py
./usr/share/icons/hicolor/256x256/apps/pellanor.png
./usr/share/icons/hicolor/scalable/apps/pellanor.svg
./usr/share/man/man1/pellanor-batch.1.gz
./usr/share/man/man1/pellanor.1.gz
./usr/share/metainfo/org.example.pellanor.metainfo.xml"
if [ -n "$module" ]; then
  expected=$(printf '%s\n' "$expected" "$python_dir/$(basename "$module")" "$python_dir/pellanor.pyi" | sort)
fi
[ "$files" = "$expected" ] || fail "file list differs:
$(diff <(echo "$expected") <(echo "$files") || true)"
awk '$2 != "root/root" { bad = 1; print "not root/root: " $0 } END { exit bad }' <<<"$listing" || fail "owners"
awk '($1 ~ /^d/ && $1 != "drwxr-xr-x") || ($1 ~ /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x") \
     { bad = 1; print "mode: " $0 } END { exit bad }' <<<"$listing" || fail "modes"

step "unpacked batch tool"
root="$work/root"
dpkg -x "$deb" "$root"
installed="$root/usr/bin/pellanor-batch"
got=$("$installed" --version | head -n 1)
[ "$got" = "pellanor-batch $version" ] || fail "--version prints '$got'"
small=(--seed 1 --set runs=2 --set cycles=2)
mkdir "$work/installed" "$work/built"
"$installed" "${small[@]}" --out "$work/installed/run.csv" --plot "$work/installed/run.png" 2>/dev/null ||
  fail "the installed pellanor-batch failed"
"$build/cli/pellanor-batch" "${small[@]}" --out "$work/built/run.csv" --plot "$work/built/run.png" 2>/dev/null ||
  fail "the build tree's pellanor-batch failed"
for file in run.csv run.png; do
  [ -s "$work/built/$file" ] || fail "no $file from the build tree's pellanor-batch"
  cmp "$work/installed/$file" "$work/built/$file" || fail "$file differs"
done
file -b "$root/usr/bin/pellanor" "$installed" | grep -v ', stripped$' && fail "a program is not stripped"

step "manual pages"
page=$(zcat "$root/usr/share/man/man1/pellanor-batch.1.gz")
for option in $("$installed" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -qF -- "${option//-/\\-}" <<<"$page" || fail "the manual page lacks $option"
done
grep -qF "pellanor-batch $version" <<<"$page" || fail "the manual page lacks the version"
# The installed page as man renders it: sections, synopsis, examples.
bash "$(dirname "$0")/manual_page.sh" "$installed" "$root/usr/share/man/man1/pellanor-batch.1.gz" ||
  fail "the installed manual page"
zcat "$root/usr/share/man/man1/pellanor.1.gz" | grep -q '^\.TH PELLANOR 1' || fail "pellanor.1 is no manual page"

step "desktop entry"
entry="$root/usr/share/applications/org.example.pellanor.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate"
exec_name=$(sed -n 's/^Exec=//p' "$entry")
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -x "$root/usr/bin/$exec_name" ] || fail "Exec=$exec_name is not in /usr/bin"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"
png="$root/usr/share/icons/hicolor/256x256/apps/$icon.png"
file -b "$png" | grep -q '^PNG image data, 256 x 256,' || fail "$icon.png is not a 256 x 256 PNG: $(file -b "$png")"

if [ -n "$module" ]; then
  step "unpacked Python module"
  file -b "$root/$python_dir/$(basename "$module")" | grep -v ', stripped$' && fail "the Python module is not stripped"
  PYTHONPATH="$root/$python_dir" /usr/bin/python3 -c "
import sys, pellanor
pellanor.run(set={'runs': 2, 'cycles': 2}, seed=1).export(sys.argv[1])" "$work/installed/module.csv" ||
    fail "the installed Python module failed"
  cmp "$work/installed/module.csv" "$work/built/run.csv" || fail "the Python module's export file differs"
fi

step "AppStream metainfo"
metainfo="$root/usr/share/metainfo/org.example.pellanor.metainfo.xml"
appstreamcli validate --pedantic --no-net "$metainfo" || fail "appstreamcli validate --pedantic"
grep -q '<launchable type="desktop-id">org.example.pellanor.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not name the desktop entry"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
for shot in $(sed -n 's|.*<image>.*/docs/\([^<]*\)</image>.*|\1|p' "$metainfo"); do
  [ -f "$root/usr/share/doc/pellanor/docs/$shot" ] || fail "the screenshot $shot is not among the documents"
done

step "documents and their links"
# Every relative link and picture of the installed Markdown pages names a
# file that is installed beside it.
for page in "$root"/usr/share/doc/pellanor/README.md "$root"/usr/share/doc/pellanor/docs/*.md; do
  for target in $(grep -o '](\([^)#]*\))' "$page" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*:' | sort -u); do
    [ -e "$(dirname "$page")/$target" ] || fail "$(basename "$page") links to $target, which is not installed"
  done
done
[ -f "$root/usr/share/bash-completion/completions/pellanor-batch" ] &&
  bash -n "$root/usr/share/bash-completion/completions/pellanor-batch" || fail "the bash completion"

step "lintian"
start=$SECONDS
lintian_rc=0
lintian --fail-on error "$deb" > "$work/lintian.txt" 2>&1 || lintian_rc=$?
grep -v 'running with root privileges' "$work/lintian.txt" || true
echo "lintian took $((SECONDS - start)) s"
if [ "$lintian_rc" -ne 0 ] || grep -q '^E:' "$work/lintian.txt"; then fail "lintian reports errors"; fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
