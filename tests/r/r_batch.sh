#!/usr/bin/env bash
# Runs the R package's testthat tests against the batch tool
# (PELLANOR_BATCH), with the package as R CMD check installed it in
# LIBRARY (r_check.sh's FOLDER/pellanor.Rcheck): every test runs, none is
# skipped for want of the tool.
# Usage: r_batch.sh LIBRARY PELLANOR_BATCH TESTS_DIR
set -euo pipefail
library="$(realpath "$1")"
export PELLANOR_BATCH="$(realpath "$2")"
tests="$(realpath "$3")"
[ -d "$library/pellanor" ] || { echo "r_batch.sh: no package installed in $library" >&2; exit 1; }
R_LIBS="$library" Rscript -e '
  results <- as.data.frame(testthat::test_dir(commandArgs(TRUE)[1], package = "pellanor",
                                              load_package = "installed", stop_on_failure = TRUE,
                                              reporter = "summary"))
  if (any(results$skipped)) stop("skipped: ", paste(results$test[results$skipped], collapse = ", "))
' "$tests"
