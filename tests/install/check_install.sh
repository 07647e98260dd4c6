#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user gets: the programs in bin/,
# the help page and the examples in share/gorva/ (where the workbench looks for them from its
# own folder), the desktop entry, the icons and the MIME types in their XDG places; then runs
# the installed programs from another working folder.
#   check_install.sh BUILD_DIR VERSION
set -euo pipefail
build=${1:?usage: check_install.sh BUILD_DIR VERSION}
version=${2:?usage: check_install.sh BUILD_DIR VERSION}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/gorva bin/gorva-run bin/gorva-batch; do
    [ -x "$prefix/$f" ] || fail "$f is missing or not executable"
done
for f in share/gorva/Help/index.htm share/gorva/examples/csv.gvr share/gorva/examples/csv.txt \
    share/applications/gorva.desktop share/mime/packages/gorva.xml \
    share/icons/hicolor/scalable/apps/gorva.svg share/icons/hicolor/48x48/apps/gorva.png \
    share/icons/hicolor/256x256/apps/gorva.png; do
    [ -f "$prefix/$f" ] || fail "$f is missing"
done
# Width and height from a PNG's header chunk (big-endian, bytes 16 to 23).
png_size() {
    od -An -tu1 -j16 -N8 "$1" |
        awk '{ printf "%dx%d", $1 * 16777216 + $2 * 65536 + $3 * 256 + $4,
                                $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}
for size in 48 256; do
    [ "$(png_size "$prefix/share/icons/hicolor/${size}x$size/apps/gorva.png")" = "${size}x$size" ] ||
        fail "the $size px icon is not $size x $size"
done

# The desktop entry: valid, and it opens project files in the workbench (compiled parsers are
# typed too, for file managers, but the workbench does not open them).
desktop=$prefix/share/applications/gorva.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses gorva.desktop"
for line in 'Name=Gorva' 'Exec=gorva %f' 'Icon=gorva' 'Categories=Development;' \
    'MimeType=application/x-gorva-project;'; do
    grep -qxF "$line" "$desktop" || fail "gorva.desktop lacks the line $line"
done

# The MIME types: a database built from the package knows both by name and by first bytes.
update-mime-database "$prefix/share/mime" >/dev/null 2>&1 ||
    fail "update-mime-database refuses the MIME types"
for t in x-gorva-project x-gorva-parser; do
    [ -f "$prefix/share/mime/application/$t.xml" ] || fail "no MIME type application/$t"
done
grep -qF 'application/x-gorva-project:*.gvr' "$prefix/share/mime/globs2" || fail "no glob *.gvr"
grep -qF 'application/x-gorva-parser:*.gvp' "$prefix/share/mime/globs2" || fail "no glob *.gvp"
grep -qaF 'application/x-gorva-project' "$prefix/share/mime/magic" || fail "no magic for .gvr"
grep -qaF 'GorvaParser' "$prefix/share/mime/magic" || fail "no magic for .gvp"

# The installed programs, started from another folder.
mkdir "$tmp/elsewhere"
cd "$tmp/elsewhere"
[ "$("$prefix/bin/gorva-run" --version)" = "gorva-run $version" ] ||
    fail "gorva-run --version does not print gorva-run $version"
"$prefix/bin/gorva-batch" --help | grep -q '^usage: gorva-batch' ||
    fail "the installed gorva-batch does not start"
examples=$prefix/share/gorva/examples
"$prefix/bin/gorva-run" "$examples/csv.gvr" "$examples/csv.txt" >out.xml ||
    fail "the installed gorva-run cannot convert the installed example"
cmp -s out.xml "$examples/csv.xml" || fail "the installed example converts to other XML"
# On a first start (fresh settings) the workbench opens the CSV example and copies its input
# to testcode.txt in the program directory: both appear where it looks, in share/gorva.
XDG_CONFIG_HOME=$tmp/config QT_QPA_PLATFORM=offscreen "$prefix/bin/gorva" --quit-when-shown \
    2>"$tmp/gorva.log" || {
    cat "$tmp/gorva.log" >&2
    fail "the installed gorva did not start and quit with status 0"
}
cmp -s "$examples/csv.txt" "$prefix/share/gorva/testcode.txt" ||
    fail "the installed gorva did not find its examples in share/gorva"
echo "install: ok"
