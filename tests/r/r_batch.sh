#!/usr/bin/env bash
# Installs the R source package in a temporary library and runs its
# testthat tests against the batch tool (PELLANOR_BATCH): every test runs,
# none is skipped for want of the tool.
# Usage: r_batch.sh PACKAGE.tar.gz PELLANOR_BATCH TESTS_DIR
set -euo pipefail
package="$(realpath "$1")"
export PELLANOR_BATCH="$(realpath "$2")"
tests="$(realpath "$3")"
library="$(mktemp -d)"
trap 'rm -rf "$library"' EXIT
MAKEFLAGS="${MAKEFLAGS:--j4}" R CMD INSTALL --no-docs --no-multiarch --library="$library" "$package" \
  >"$library/install.log" 2>&1 || {
  cat "$library/install.log"
  exit 1
}
R_LIBS="$library" Rscript -e '
  results <- as.data.frame(testthat::test_dir(commandArgs(TRUE)[1], package = "pellanor",
                                              load_package = "installed", stop_on_failure = TRUE,
                                              reporter = "summary"))
  if (any(results$skipped)) stop("skipped: ", paste(results$test[results$skipped], collapse = ", "))
' "$tests"
