#!/usr/bin/env bash
# R CMD check --no-manual on the R source package: passes when the check
# ends with "Status: OK". The check works in FOLDER (emptied first), where
# its installed package stays for r_batch.sh, or in a temporary folder.
# Usage: r_check.sh PACKAGE.tar.gz [FOLDER]
set -euo pipefail
package="$(realpath "$1")"
if [ -n "${2:-}" ]; then
  work="$2"
  rm -rf "$work"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
# Suggested packages that are missing do not fail the check (the vignette
# needs only those installed with the project's packages).
export _R_CHECK_FORCE_SUGGESTS_=false
MAKEFLAGS="${MAKEFLAGS:--j4}" R_LIBS_USER="$work" R CMD check --no-manual "$package" >check.out 2>&1 || true
log=pellanor.Rcheck/00check.log
if ! grep -qx "Status: OK" "$log" 2>/dev/null; then
  # What was not OK, and the end of the tests' output when they failed.
  grep -v ' \.\.\. OK$' "$log" 2>/dev/null || cat check.out
  for f in pellanor.Rcheck/tests/testthat.Rout.fail; do
    [ -f "$f" ] && { echo "== $f"; tail -40 "$f"; }
  done
  exit 1
fi
grep -v ' \.\.\. OK$' "$log" | tail -3
