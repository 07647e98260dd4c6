#!/usr/bin/env bash
# Installs what is missing, builds, and starts the workbench.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

install_packages
configure_and_build "$GORVA_ROOT/build"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display. Start one first, for example:" >&2
    echo "  xvfb-run -a ./scripts/run.sh" >&2
    exit 1
fi
exec "$GORVA_ROOT/build/app/gorva" "$@"
