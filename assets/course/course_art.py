#!/usr/bin/env python3
"""Draws the course's pictures: the Sun and its eight planets in a row, in their order from the
Sun (sizes not to scale), with Saturn's rings.  The learner clicks Saturn in the quiz, so its
box is fixed here and in course.pmd.  Usage: course_art.py OUTPUT_FOLDER"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "resources" / "svrun32"))
from about_art import bmp  # noqa: E402  (the runtime's own BMP writer)

WIDTH, HEIGHT = 560, 120
MIDDLE = 60

PALETTE = [
    (0, 0, 40),        # 0 space
    (255, 200, 0),     # 1 the Sun
    (160, 160, 160),   # 2 Mercury
    (230, 190, 120),   # 3 Venus
    (40, 110, 230),    # 4 Earth
    (200, 70, 40),     # 5 Mars
    (210, 150, 100),   # 6 Jupiter
    (230, 210, 140),   # 7 Saturn
    (150, 130, 90),    # 8 Saturn's rings
    (150, 220, 230),   # 9 Uranus
    (60, 80, 220),     # 10 Neptune
    (255, 255, 255),   # 11 stars
]

# Centre x and radius; the Sun's centre lies left of the picture.
BODIES = [(-40, 90, 1), (70, 4, 2), (95, 8, 3), (125, 8, 4), (152, 6, 5), (215, 34, 6),
          (320, 28, 7), (420, 16, 9), (490, 15, 10)]
SATURN_X = 320
RING_A, RING_B = 60, 12  # the rings' half axes

def inside(x, y, cx, r):
    return (x - cx) ** 2 + (y - MIDDLE) ** 2 < r * r

def ring(x, y):
    v = ((x - SATURN_X) / RING_A) ** 2 + ((y - MIDDLE) / RING_B) ** 2
    return 0.55 <= v <= 1.0

def planets(x, y):
    # The rings pass in front of Saturn below its middle and behind it above.
    if y >= MIDDLE and ring(x, y):
        return 8
    for cx, r, colour in BODIES:
        if inside(x, y, cx, r):
            return colour
    if ring(x, y):
        return 8
    return 11 if (x * x * 31 + y * 17 + x * y) % 397 == 0 else 0

def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "planets.bmp").write_bytes(bmp(WIDTH, HEIGHT, 8, PALETTE, planets))

if __name__ == "__main__":
    main()
