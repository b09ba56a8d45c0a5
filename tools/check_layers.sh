#!/usr/bin/env bash
# Checks the folder order of each library that keeps one: a file LIB/layers lists LIB's folders,
# lowest first, and a source includes only headers of its own folder and of the folders before
# it. An include that runs the other way stands there as "allow FROM TO REASON"; an allow that no
# longer matches an include, a folder the list leaves out and a top-level header included from a
# folder are all reported. Reads the files on disk, so a source not yet known to git is checked.
# usage: tools/check_layers.sh [TOP]   (TOP: the tree to check, the checkout by default)
# Exit 0 when every order holds, 1 with one line for each fault.
set -euo pipefail
top=${1:-$(dirname "$0")/..}
cd "$top"

failed=0
for layers in runtime/*/layers platform/layers; do
    [ -f "$layers" ] || continue
    lib=${layers%/layers}
    find "$lib" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z \
        | xargs -0 -r grep -H -o "#include \"$lib/[^\"]*\"" \
        | sed 's/:#include "/ /; s/"$//' \
        | awk -v lib="$lib" -v layers="$layers" '
            function folder(path, rest) {
                rest = substr(path, length(lib) + 2)
                return index(rest, "/") ? substr(rest, 1, index(rest, "/") - 1) : ""
            }
            FNR == NR {
                sub(/#.*/, "")
                if (NF == 0) next
                if ($1 == "allow") { allowed[$2 " " $3] = 1; next }
                rank[$1] = ++n
                next
            }
            {
                from = folder($1); to = folder($2)
                if (from == to) next
                if (from != "" && !(from in rank)) { unlisted[from] = 1; next }
                if (to != "" && !(to in rank)) { unlisted[to] = 1; next }
                up = to == "" || (from != "" && rank[to] > rank[from])
                if (!up) next
                if ((($1 " " $2) in allowed)) { used[$1 " " $2] = 1; next }
                print "check_layers: " $1 " includes " $2 ", which " layers " puts after it"
                bad = 1
            }
            END {
                for (f in unlisted) { print "check_layers: " layers " does not list " lib "/" f; bad = 1 }
                for (a in allowed) if (!(a in used)) {
                    print "check_layers: " layers " allows " a ", which no include needs"
                    bad = 1
                }
                exit bad
            }' "$layers" - >&2 || failed=1
done
exit $failed
