#!/usr/bin/env python3
"""Makes the stemmer's resources from stems.txt: RCDATA 100, the irregular forms sorted, each
{u16 index of its stem, 16 bytes of the NUL-padded form}, and RCDATA 101, the stems as 16
NUL-padded bytes in the order of the rows.  A row out of order (by its first form), a stem
given twice, a form given twice under one stem or a word of more than 15 letters stops the
build.  Usage: stems_rsrc.py stems.txt OUTPUT.rsrc"""
import sys

WORD_BYTES = 16

def fail(line, text):
    sys.exit(f"stems.txt:{line}: {text}")

def main():
    import os
    source, output = sys.argv[1], sys.argv[2]
    stems, forms, seen = [], [], set()
    previous_first = None
    with open(source, encoding="ascii") as rows:
        for number, row in enumerate(rows, 1):
            row = row.strip()
            if not row or row.startswith("#"):
                continue
            stem, _, rest = row.partition(":")
            stem = stem.strip()
            words = [w.strip() for w in rest.split(",") if w.strip()]
            if not stem or not words:
                fail(number, "a row is STEM: FORM, FORM ...")
            for word in [stem] + words:
                if len(word) >= WORD_BYTES or not word.isalpha() or not word.islower():
                    fail(number, f"'{word}' is not a lower-case word of at most {WORD_BYTES - 1} letters")
            if stem in seen:
                fail(number, f"the stem '{stem}' is given twice")
            seen.add(stem)
            if len(set(words)) != len(words):
                fail(number, "a form is given twice")
            if previous_first is not None and words[0] < previous_first:
                fail(number, f"the row of '{words[0]}' is out of order")
            previous_first = words[0]
            for word in words:
                forms.append((word, len(stems)))
            stems.append(stem)
    # Stable: a form under two stems keeps the order of their rows, and the stemmer takes the last.
    forms.sort(key=lambda f: f[0])
    out = ["# Made by stems_rsrc.py from stems.txt.", "rcdata 100"]
    out += [f"    u16 {index}\n    fixed {WORD_BYTES} \"{form}\"" for form, index in forms]
    out += ["end", "rcdata 101"]
    out += [f"    fixed {WORD_BYTES} \"{stem}\"" for stem in stems]
    out += ["end", ""]
    os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    with open(output, "w", encoding="ascii") as f:
        f.write("\n".join(out))

main()
