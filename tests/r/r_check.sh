#!/usr/bin/env bash
# R CMD check --no-manual on the R source package, in a temporary folder:
# passes when the check ends with "Status: OK".
# Usage: r_check.sh PACKAGE.tar.gz
set -euo pipefail
package="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
# Suggested packages that are missing do not fail the check (the vignette
# needs only those installed with the project's packages).
export _R_CHECK_FORCE_SUGGESTS_=false
MAKEFLAGS="${MAKEFLAGS:--j4}" R_LIBS_USER="$work" R CMD check --no-manual "$package" >check.out 2>&1 || true
log=pellanor.Rcheck/00check.log
if ! grep -qx "Status: OK" "$log" 2>/dev/null; then
  cat check.out
  for f in pellanor.Rcheck/00install.out pellanor.Rcheck/tests/testthat.Rout.fail; do
    [ -f "$f" ] && { echo "== $f"; tail -50 "$f"; }
  done
  exit 1
fi
sed -n '/^\* checking/!p' "$log" | tail -3
