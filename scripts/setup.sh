#!/usr/bin/env bash
# Installs what the build needs on Debian 12, configures and builds.
# Usage: scripts/setup.sh [build-dir [extra cmake arguments...]]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ make pkg-config
  qtbase5-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-highgui-dev
  libpng-dev
  libgtest-dev libgmock-dev
  xvfb xauth x11-apps x11-utils imagemagick xdotool openbox
  clang libclang-rt-14-dev
  python3-yaml
  help2man dpkg-dev file lintian desktop-file-utils
  nlohmann-json3-dev
  python3-pandas python3-matplotlib
  parallel
  slurmctld slurmd slurm-client munge
  libtbb-dev libssl-dev nettle-dev
  pybind11-dev python3-dev python3-pytest python3-numpy python3-jsonschema
  r-base-core r-base-dev r-cran-rcpp r-cran-testthat r-cran-roxygen2
  r-cran-knitr r-cran-rmarkdown r-cran-ggplot2 pandoc qpdf
  appstream bash-completion
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_dir="${1:-build}"
shift || true
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
