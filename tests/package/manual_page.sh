#!/usr/bin/env bash
# The manual page of pellanor-batch as man renders it: no warnings from
# man, the sections in their order, the four forms of the synopsis, every
# option of the tool's --help (and of merge --help and replay --help), the
# licence, and examples that run as they are written.
# Usage: tests/package/manual_page.sh PELLANOR_BATCH PAGE.1.gz
set -uo pipefail
batch=$(realpath "$1")
page=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" > "$work/page.txt" 2> "$work/warnings.txt" ||
  fail "man -l failed"
[ -s "$work/warnings.txt" ] && fail "man warns: $(cat "$work/warnings.txt")"
text=$(cat "$work/page.txt")

# The sections, in the order of man-pages(7).
sections=$(grep -E '^[A-Z][A-Z ]+$' <<<"$text" | tr '\n' ',')
want="NAME,SYNOPSIS,DESCRIPTION,OPTIONS,EXIT STATUS,ENVIRONMENT,FILES,EXAMPLES,COPYRIGHT,SEE ALSO,"
[ "$sections" = "$want" ] || fail "the sections are $sections not $want"

# A section's lines, without the heading.
section() { awk -v name="$1" '/^[A-Z][A-Z ]+$/ { on = ($0 == name); next } on' <<<"$text"; }

forms=$(section SYNOPSIS | grep -c '^       pellanor-batch ')
[ "$forms" -eq 4 ] || fail "the synopsis has $forms forms, not 4: $(section SYNOPSIS)"
for form in "pellanor-batch merge OUT IN..." "pellanor-batch replay MANIFEST.json" "pellanor-batch --list-fields"; do
  section SYNOPSIS | grep -qF -- "$form" || fail "the synopsis lacks $form"
done

for help in "--help" "merge --help" "replay --help"; do
  # shellcheck disable=SC2086
  for option in $("$batch" $help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$option" <<<"$text" || fail "the page lacks $option of $help"
  done
done

for status in 0 1 2 128+N; do
  section "EXIT STATUS" | grep -q "^       $status\( \|$\)" || fail "EXIT STATUS does not list $status"
done
section ENVIRONMENT | grep -q TMPDIR || fail "ENVIRONMENT does not name TMPDIR"
section FILES | grep -qF 'NAME.schema.json' || fail "FILES does not name the tidy table's schema"
licence=$("$batch" --version | sed -n 3p)
[[ $licence == License* ]] || fail "--version gives no licence line: $("$batch" --version)"
section COPYRIGHT | tr -s ' \n' '  ' | grep -qF -- "$licence" || fail "COPYRIGHT lacks '$licence'"
section "SEE ALSO" | grep -q 'pellanor(1)' || fail "SEE ALSO does not name pellanor(1)"

# The examples run as written, with this pellanor-batch and Debian's
# python3 (which has pandas) first on PATH.
mkdir "$work/bin" "$work/run"
ln -s "$batch" "$work/bin/pellanor-batch"
ln -s /usr/bin/python3 "$work/bin/python3"
section EXAMPLES | sed -n 's/^              //p' > "$work/examples.sh"
[ "$(grep -c '^pellanor-batch\|^for ' "$work/examples.sh")" -ge 4 ] || fail "too few examples: $(cat "$work/examples.sh")"
(cd "$work/run" && PATH="$work/bin:$PATH" bash -euo pipefail "$work/examples.sh" > "$work/examples.out" 2>&1) ||
  fail "the examples fail: $(cat "$work/examples.out")"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "the manual page has its sections, the four forms and every option, and its examples run"
