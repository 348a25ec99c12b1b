#!/usr/bin/env bash
# The README's screenshots, taken from the real program: runs the end-to-end tests on an
# X server of their own (Xvfb), each in its own process, and copies the pictures they
# save under the names "vorn-*.png" into docs/screenshots/. The other pictures of the
# tests stay in BUILD/screenshots.
set -euo pipefail
build=${1:-build}
shots="$build/screenshots"
rm -rf "$shots"
mkdir -p "$shots"
shots=$(cd "$shots" && pwd)
(cd "$build" && VORN_SCREENSHOT_DIR="$shots" ctest -R 'EndToEnd\.' --output-on-failure)
mkdir -p docs/screenshots
cp "$shots"/vorn-*.png docs/screenshots/
ls docs/screenshots
