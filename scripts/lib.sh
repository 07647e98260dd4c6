# Shared by run.sh and test.sh: installing what is missing, configuring and building.
# shellcheck shell=bash

GORVA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

die() {
    echo "error: $*" >&2
    exit 1
}

# Installs every package of scripts/packages.txt that is not installed yet.
install_packages() {
    local wanted missing=()
    wanted=$(grep -v -E '^\s*(#|$)' "$GORVA_ROOT/scripts/packages.txt")
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || die "need root (or sudo) to install: ${missing[*]}"
        sudo="sudo"
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update ||
        die "apt-get update failed"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        "${missing[@]}" || die "could not install: ${missing[*]}"
}

# configure_and_build BUILD_DIR [extra cmake args…]
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$GORVA_ROOT" -B "$dir" -G Ninja "$@" || die "cmake configure failed"
    cmake --build "$dir" -j "$(nproc)" || die "build failed"
}
