#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   ./scripts/test.sh             build/ (RelWithDebInfo)
#   ./scripts/test.sh --sanitize  build-asan/ with AddressSanitizer + UBSan
#   ./scripts/test.sh --tsan      build-tsan/ with ThreadSanitizer: the threaded paths only
#   ./scripts/test.sh --release   build-release/ optimised with -Werror (built, not run)
# Extra arguments after the options go to ctest (for example -R ObjectModel).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

dir="$GORVA_ROOT/build"
cmake_args=()
ctest_args=()
case "${1:-}" in
    --sanitize)
        dir="$GORVA_ROOT/build-asan"
        cmake_args+=(-DGORVA_SANITIZE=ON -DGORVA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
        export LSAN_OPTIONS="suppressions=$GORVA_ROOT/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
        shift
        ;;
    --tsan)
        # The layers that run threads of their own (gorva-run's -j workers, its samples and
        # --timeout watchdog, the XML library's initialisation) and their tests; a report fails
        # the program's exit status (66) and so the test.
        dir="$GORVA_ROOT/build-tsan"
        cmake_args+=(-DGORVA_TSAN=ON -DGORVA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
                     "-DGORVA_SKIP=render;app;tools;dist")
        export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
        ctest_args+=(-R "GorvaRun|Samples|XmlOutput|Parallel|Platform")
        shift
        ;;
    --release)
        # The optimised build, every warning of the project's own files an error; built only.
        dir="$GORVA_ROOT/build-release"
        install_packages
        configure_and_build "$dir" -DCMAKE_BUILD_TYPE=Release -DGORVA_WERROR=ON -DGORVA_BENCH=OFF
        exit 0
        ;;
esac

install_packages
configure_and_build "$dir" "${cmake_args[@]}"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cd "$dir"
ctest --output-on-failure -j "$(nproc)" "${ctest_args[@]}" "$@"
