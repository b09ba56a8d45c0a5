#!/usr/bin/env bash
# Checks the inside order of each library that keeps one: a file LIB/layers lists LIB's folders,
# lowest first, and a source includes only headers of its own folder and of the folders before
# it. An include that runs the other way stands there as "allow FROM TO REASON"; an allow that no
# longer matches an include, a folder the list leaves out and a top-level header included from a
# folder are all reported. The include cycles inside the library (modules, a module being a
# header and its source by name, that reach each other through includes) are measured too: the
# file names each one under "Cycles that remain:" on a line "# - MODULE... : REASON", modules
# as paths inside LIB without the extension; a cycle it does not name, a named one the includes
# no longer make and a name without a reason are reported. Reads the files on disk, so a source
# not yet known to git is checked.
# usage: tools/check_layers.sh [TOP]   (TOP: the tree to check, the checkout by default)
# Exit 0 when every order holds, 1 with one line for each fault.
set -euo pipefail
top=${1:-$(dirname "$0")/..}
cd "$top"

failed=0
for layers in runtime/*/layers platform/layers tools/*/layers typing/layers; do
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
            function module(path) {
                path = substr(path, length(lib) + 2)
                sub(/\.[^.\/]*$/, "", path)
                return path
            }
            # The words of a list sorted and joined by single spaces: a set of modules.
            function set_of(list, words, n, i, j, w, out) {
                n = split(list, words, /[ ,]+/)
                for (i = 2; i <= n; i++)
                    for (j = i; j > 1 && words[j - 1] > words[j]; j--) {
                        w = words[j]; words[j] = words[j - 1]; words[j - 1] = w
                    }
                out = ""
                for (i = 1; i <= n; i++)
                    if (words[i] != "")
                        out = out == "" ? words[i] : out " " words[i]
                return out
            }
            # Tarjan: each strongly connected set of two or more modules goes into cycle[].
            function strong(v, i, w, members, n) {
                order[v] = low[v] = ++counter
                stack[++depth] = v; on_stack[v] = 1
                for (i = 1; i <= arrows[v]; i++) {
                    w = arrow[v, i]
                    if (!(w in order)) {
                        strong(w)
                        if (low[w] < low[v]) low[v] = low[w]
                    } else if (on_stack[w] && order[w] < low[v])
                        low[v] = order[w]
                }
                if (low[v] != order[v]) return
                members = ""; n = 0
                do {
                    w = stack[depth--]; on_stack[w] = 0
                    members = members " " w; n++
                } while (w != v)
                if (n > 1) cycle[set_of(members)] = 1
            }
            FNR == NR {
                if ($0 ~ /Cycles that remain:/) { cycles_listed = 1; next }
                if (cycles_listed && $0 ~ /^# - /) {
                    entry = substr($0, 5)
                    colon = index(entry, ":")
                    name = set_of(colon ? substr(entry, 1, colon - 1) : entry)
                    named[name] = 1
                    if (!colon || substr(entry, colon + 1) !~ /[^ \t]/) {
                        print "check_layers: " layers " names the cycle " name " without a reason"
                        bad = 1
                    }
                    next
                }
                sub(/#.*/, "")
                if (NF == 0) next
                if ($1 == "allow") { allowed[$2 " " $3] = 1; next }
                rank[$1] = ++n
                next
            }
            {
                a = module($1); b = module($2)
                if (a != b && !((a, b) in linked)) {
                    linked[a, b] = 1
                    arrow[a, ++arrows[a]] = b
                }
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
                for (v in arrows) if (!(v in order)) strong(v)
                for (c in cycle) if (!(c in named)) {
                    print "check_layers: " layers " does not name the cycle " c
                    bad = 1
                }
                for (c in named) if (!(c in cycle)) {
                    print "check_layers: " layers " names the cycle " c ", which the includes do not make"
                    bad = 1
                }
                exit bad
            }' "$layers" - >&2 || failed=1
done
exit $failed
