#!/usr/bin/env bash
# Sets up what the build needs, builds Rostiva with its tests and runs every test with ctest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh --locales
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@"
