#!/usr/bin/env python3
"""Writes the help piece's description: help.pmd holds the pages' Korean text as it reads, and
every character past ASCII becomes its code page 949 bytes as \\xHH escapes, the form piecemaker
takes and the tutor's code page shows.  Usage: help_pages.py SOURCE OUTPUT"""
import sys
from pathlib import Path

def escaped(text):
    out = []
    for ch in text:
        if ord(ch) < 0x80:
            out.append(ch)
        else:
            out.extend("\\x%02x" % b for b in ch.encode("cp949"))
    return "".join(out)

def main():
    source, output = Path(sys.argv[1]), Path(sys.argv[2])
    output.write_text(escaped(source.read_text(encoding="utf-8")), encoding="ascii")

if __name__ == "__main__":
    main()
