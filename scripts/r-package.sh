#!/usr/bin/env bash
# Makes the R source package OUTDIR/pellanor_VERSION.tar.gz from r/ and the
# program's core: sim/, results/, plot/, session/ and the batch tool's
# library in cli/ (with the batch in memory that the glue calls) go under
# src/, so that `R CMD INSTALL` builds the package on
# its own. The Rcpp glue's exports
# and the roxygen2 documentation and NAMESPACE are generated on the way;
# the vignette is built (which installs the package once, in a temporary
# library).
# Usage: scripts/r-package.sh OUTDIR
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 1 ]; then
  echo "usage: scripts/r-package.sh OUTDIR" >&2
  exit 2
fi
mkdir -p "$1"
out="$(cd "$1" && pwd)"
version="$(sed -n 's/^project(pellanor .*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
if [ -z "$version" ]; then
  echo "r-package.sh: no project version in CMakeLists.txt" >&2
  exit 1
fi

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
pkg="$stage/pellanor"
mkdir -p "$pkg"
cp -R r/DESCRIPTION r/LICENSE r/R r/src r/tests r/vignettes r/.Rbuildignore "$pkg/"
rm -f "$pkg/src/Makevars" "$pkg/src/"*.o "$pkg/src/"*.so
for dir in sim results plot session cli; do
  mkdir -p "$pkg/src/$dir"
  cp "$dir"/*.cpp "$dir"/*.h "$pkg/src/$dir/"
done
# The batch tool's entry, and the signal handlers that only a program
# owning its process installs (R has its own).
rm "$pkg/src/cli/main.cpp" "$pkg/src/results/cleanup_handlers.cpp"
sed -i "s/^Version: .*/Version: $version/" "$pkg/DESCRIPTION"

log="$stage/log"
generate() {
  Rscript -e 'roxygen2::roxygenise(commandArgs(TRUE)[1], roclets = c("rd", "namespace"),
                                   load_code = roxygen2::load_source)' "$pkg" &&
    Rscript -e 'Rcpp::compileAttributes(commandArgs(TRUE)[1], verbose = FALSE)' "$pkg"
}
generate >"$log" 2>&1 || {
  cat "$log" >&2
  exit 1
}

objects="$(cd "$pkg/src" && ls -1 *.cpp */*.cpp | sed 's/\.cpp$/.o/' | sort | tr '\n' ' ')"
sed -e "s|@OBJECTS@|${objects% }|" -e "s|@VERSION@|$version|" "$pkg/src/Makevars.in" >"$pkg/src/Makevars"
rm "$pkg/src/Makevars.in"

# Building the vignette installs the package in a temporary library of
# R's own.
(cd "$stage" && MAKEFLAGS="${MAKEFLAGS:--j4}" R CMD build --no-manual pellanor) >"$log" 2>&1 || {
  cat "$log" >&2
  exit 1
}
mv "$stage/pellanor_$version.tar.gz" "$out/"
echo "$out/pellanor_$version.tar.gz"
