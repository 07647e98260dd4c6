#!/usr/bin/env bash
# Installs what is missing, builds, and starts the workbench (or, while only the command-line
# runtime exists, shows what it can do).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

install_packages
configure_and_build "$GORVA_ROOT/build"

if [ -x "$GORVA_ROOT/build/app/gorva" ]; then
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display. Start one first, for example:" >&2
        echo "  xvfb-run -a ./scripts/run.sh" >&2
        exit 1
    fi
    exec "$GORVA_ROOT/build/app/gorva" "$@"
elif [ -x "$GORVA_ROOT/build/cli/gorva-run" ]; then
    echo "The workbench is not built yet; the command-line runtime is:"
    exec "$GORVA_ROOT/build/cli/gorva-run" --help
else
    echo "Built the base libraries; run ./scripts/test.sh to test them."
    echo "Neither the workbench nor gorva-run exists yet."
fi
