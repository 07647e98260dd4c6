#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   ./scripts/test.sh             build/ (RelWithDebInfo)
#   ./scripts/test.sh --sanitize  build-asan/ with AddressSanitizer + UBSan
# Extra arguments after the options go to ctest (for example -R ObjectModel).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

dir="$GORVA_ROOT/build"
cmake_args=()
if [ "${1:-}" = "--sanitize" ]; then
    dir="$GORVA_ROOT/build-asan"
    cmake_args+=(-DGORVA_SANITIZE=ON -DGORVA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
    export LSAN_OPTIONS="suppressions=$GORVA_ROOT/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    shift
fi

install_packages
configure_and_build "$dir" "${cmake_args[@]}"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cd "$dir"
ctest --output-on-failure -j "$(nproc)" "$@"
