#!/usr/bin/env bash
# Builds the Debian package with cpack into a temporary folder and checks its control fields
# and that it carries the programs and the desktop files under /usr.
#   check_package.sh BUILD_DIR VERSION
set -euo pipefail
build=${1:?usage: check_package.sh BUILD_DIR VERSION}
version=${2:?usage: check_package.sh BUILD_DIR VERSION}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 || {
    cat "$tmp/cpack.log" >&2
    fail "cpack -G DEB failed"
}
deb=$(ls "$tmp"/gorva_"$version"_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no gorva_${version}_*.deb in $(ls "$tmp")"

dpkg-deb -f "$deb" Package Version Maintainer Depends Recommends Description >"$tmp/control"
grep -qx 'Package: gorva' "$tmp/control" || fail "wrong package name"
grep -qx "Version: $version" "$tmp/control" || fail "wrong version"
grep -q '^Maintainer: .*<.*@.*>' "$tmp/control" || fail "no maintainer"
for dep in libqt6widgets6 libxerces-c3 libpcre2-16-0 qt6-qpa-plugins fonts-noto-cjk python3; do
    grep -q "^Depends:.*$dep" "$tmp/control" || fail "Depends lacks $dep"
done
grep -q "^Recommends:.*python3-distributed" "$tmp/control" ||
    fail "Recommends lacks python3-distributed"
dpkg-deb -c "$deb" | awk '{ print $NF }' >"$tmp/files"
for f in ./usr/bin/gorva ./usr/bin/gorva-run ./usr/bin/gorva-batch \
    ./usr/share/gorva/Help/index.htm ./usr/share/gorva/examples/csv.gvr \
    ./usr/share/applications/gorva.desktop ./usr/share/mime/packages/gorva.xml ./usr/share/icons/hicolor/256x256/apps/gorva.png; do
    grep -qxF "$f" "$tmp/files" || fail "the package lacks $f"
done
echo "package: ok"
