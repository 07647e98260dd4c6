#!/usr/bin/env bash
# The layering rule, checked on the sources: each layer folder includes only the layers below
# it (and itself), and nothing below the workbench includes a Qt header. A violation prints
# file:line and the offending include; the exit status is 1 when there is any.
#   check_layers.sh SOURCE_ROOT
set -uo pipefail
root=${1:?usage: check_layers.sh SOURCE_ROOT}
cd "$root" || exit 1

# Layer folder: the project folders its sources may include. "noqt" marks the layers that must
# stay free of Qt (the development tools may use Qt's painter; the workbench is Qt, except its
# canvas core, app/canvas/, which the tests and benchmarks use without it).
rules='
base     noqt base
model    noqt base model
runtime  noqt base runtime
project  noqt base model runtime project
render   noqt base render
cli      noqt base model runtime project cli
app/canvas noqt base model runtime project render app/canvas
app           base model runtime project render app app/canvas
tools         base model runtime project render tools
'

layers=$(awk 'NF && $1 !~ /\// { print $1 }' <<<"$rules")
dirs=()
for l in $layers; do [ -d "$l" ] && dirs+=("$l"); done

grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' --include='*.h' --include='*.cpp' \
    "${dirs[@]}" |
    awk -v rules="$rules" '
        BEGIN {
            n = split(rules, lines, "\n")
            for (i = 1; i <= n; ++i) {
                m = split(lines[i], w, " ")
                if (m == 0) continue
                for (j = 2; j <= m; ++j)
                    if (w[j] == "noqt") noqt[w[1]] = 1; else ok[w[1] SUBSEP w[j]] = 1
            }
        }
        {
            file = $0; sub(/:.*/, "", file)
            layer = file; sub(/\/.*/, "", layer)
            if (file ~ /^app\/canvas\//) layer = "app/canvas"
            text = $0; sub(/^[^:]*:[^:]*:/, "", text)
            if (match(text, /"[a-z_]+\//)) {
                target = substr(text, RSTART + 1, RLENGTH - 2)
                if (text ~ /"app\/canvas\//) target = "app/canvas"
                if (!((layer SUBSEP target) in ok)) {
                    split($0, parts, ":")
                    printf "%s:%s: %s/ may not include %s/:%s\n", parts[1], parts[2], layer, target, text
                    bad = 1
                }
            } else if ((layer in noqt) && text ~ /<Q[A-Za-z]*[\/>]/) {
                split($0, parts, ":")
                printf "%s:%s: %s/ may not include Qt:%s\n", parts[1], parts[2], layer, text
                bad = 1
            }
        }
        END {
            if (!bad) print "layering: ok"
            exit bad
        }'
