#!/usr/bin/env bash
# Installs the Debian packages vorn builds and tests with, only those that are missing.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-photo-dev
  libnifti2-dev zlib1g-dev
  # Header-only command-line parser of vorn-cli.
  libcli11-dev
  libdcmtk-dev
  # dciodvfy, which the DICOM export tests validate the written files with.
  dicom3tools
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core xvfb
  # The SVG icon engine that draws the desktop program's icons.
  libqt6svg6
  # Locale sources: the numeric-locale test compiles de_DE.UTF-8 from them.
  locales
  # The MIME database tool that registers the series file type on make install.
  shared-mime-info
  # Solver comparison benchmark only (bench/compare/solver_vs_ceres.cpp); nothing else uses it.
  libceres-dev
  # The cohort workflow (workflows/cest-cohort): its engine, the Slurm daemons and client
  # tools and the munge authentication its tests start a private one-node cluster with,
  # and matplotlib for the cohort figure.
  snakemake slurm-wlm munge python3-matplotlib
  # The WASABI comparison script only (bench/compare/wasabi_scipy.py).
  python3-numpy python3-scipy
)

# `install-deps.sh --fuzz` adds what `make fuzz` needs: clang with libFuzzer and the
# sanitizer runtimes, and two packages whose test files (DICOM and NIfTI files written by
# other programs) seed the harnesses at fuzz time. The ordinary build and `make test` do
# not need them.
fuzz_packages=(clang-14 libclang-rt-14-dev python3-pydicom python3-nibabel)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=("${fuzz_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
