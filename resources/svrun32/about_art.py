#!/usr/bin/env python3
"""Draws the runtime's own bitmaps: the about box's picture in 256 colours (2) and 16 colours
(4), the program's icon (2, the same sunrise in black and white), the marker glyphs 551-554 and their masks 3551-3554 (white where transparent), the scroll
bar's strips of both looks (1 and 6, with their 16- and 256-colour forms at +1000 and +2000),
and writes the resource source that names them.  Usage: about_art.py OUTPUT_FOLDER"""
import struct
import sys
from pathlib import Path

PICTURE_SIZE = (150, 120)  # centred in the 177 x 234 box, above the version line at y 190

def bmp(width, height, bits, palette, pixel):
    """A BMP file; pixel(x, y) answers a palette index, y from the top."""
    row_bytes = ((width * bits + 31) // 32) * 4
    rows = []
    for y in reversed(range(height)):
        value = 0
        row = bytearray()
        count = 0
        for x in range(width):
            value = (value << bits) | pixel(x, y)
            count += bits
            if count == 8:
                row.append(value)
                value = count = 0
        if count:
            row.append(value << (8 - count))
        row.extend(b"\0" * (row_bytes - len(row)))
        rows.append(bytes(row))
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, row_bytes * height, 2835, 2835,
                       len(palette), 0)
    image = b"".join(rows)
    offset = 14 + len(info) + len(table)
    return struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset) + info + table + image

def picture(colours):
    """A sunrise over hills: sky bands, a sun and two hills, in the given palette indices."""
    width, height = PICTURE_SIZE
    sky, sun, hill_far, hill_near, rim = colours
    def pixel(x, y):
        if (x - 75) ** 2 + (y - 62) ** 2 < 24 ** 2:
            return sun
        if y > 84 + (x - 40) ** 2 // 160:
            return hill_far if y < 104 + (x - 115) ** 2 // 200 else hill_near
        if x in (0, width - 1) or y in (0, height - 1):
            return rim
        return sky[min(len(sky) - 1, y * len(sky) // 90)]
    return pixel

# Scroll-bar strips, 14 pixels wide, parts stacked from the top: (name, top, height). The old
# look's arrow box is both arrows with a line between them.
SCROLL_STRIPS = {
    1: (46, [("up", 0, 9), ("line", 9, 1), ("down", 10, 9), ("up pressed", 20, 9), ("line", 29, 1),
             ("down pressed", 30, 9), ("thumb", 41, 5)]),
    6: (66, [("up", 0, 15), ("down", 15, 15), ("up pressed", 31, 15), ("down pressed", 46, 15),
             ("thumb", 62, 4)]),
}

def scroll_strip(height, parts):
    """pixel(x, y) answers 0 black, 1 white, 2 face grey, 3 shadow grey."""
    def pixel(x, y):
        for name, top, rows in parts:
            if not top <= y < top + rows:
                continue
            r = y - top
            if name == "line":
                return 0
            if name == "thumb":
                return 3 if x in (0, 13) or r == rows - 1 else 2
            pressed = name.endswith("pressed")
            if x in (0, 13) or r in (0, rows - 1):
                return 3 if pressed or x == 13 or r == rows - 1 else 1
            # a triangle of rows // 3 + 2 rows in the middle, moved a pixel when pressed
            tri = rows // 3 + 2
            first = (rows - tri) // 2 + (1 if pressed else 0)
            k = r - first
            if 0 <= k < tri:
                width = k if name.startswith("up") else tri - 1 - k
                if abs(x - 6.5 - (1 if pressed else 0)) <= width + 0.5:
                    return 0
            return 2
        return 1
    return pixel

ICON_SIDE = 32

def icon_rows():
    """The about picture's sunrise shrunk to an icon: white sky, black sun and far hill, the near
    hill hatched, a black rim with its corners cut off (transparent)."""
    width, height = PICTURE_SIZE
    shade = picture(([0], 1, 1, 2, 1))
    rows = []
    for y in range(ICON_SIDE):
        row = ""
        for x in range(ICON_SIDE):
            edge_x, edge_y = x in (0, ICON_SIDE - 1), y in (0, ICON_SIDE - 1)
            if edge_x and edge_y:
                row += "."
            elif edge_x or edge_y:
                row += "#"
            else:
                value = shade(x * width // ICON_SIDE, y * height // ICON_SIDE)
                row += "o" if value == 0 else "#" if value == 1 or (x + y) % 2 else "o"
        rows.append(row)
    return rows

def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    # 256 colours: a ramp of sky blues at 16 and up.
    palette256 = [(0, 0, 0), (255, 255, 255), (255, 200, 40), (40, 120, 40), (20, 80, 20), (0, 0, 128)]
    palette256 += [(0, 0, 0)] * (16 - len(palette256))
    palette256 += [(60 + 3 * i, 110 + 2 * i, 200 + i // 2) for i in range(60)]
    palette256 += [(0, 0, 0)] * (256 - len(palette256))
    (out / "about256.bmp").write_bytes(bmp(*PICTURE_SIZE, 8, palette256, picture((list(range(16, 76)), 2, 3, 4, 5))))
    # 16 colours: the standard VGA colours.
    vga = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
           (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
           (0, 255, 255), (255, 255, 255)]
    (out / "about16.bmp").write_bytes(bmp(*PICTURE_SIZE, 4, vga, picture(([14, 6], 11, 10, 2, 4))))
    # Glyphs: black marks on white (drawn in the caller's colour); masks white outside the mark.
    mono = [(0, 0, 0), (255, 255, 255)]
    glyphs = {
        # a stopwatch: a disc of radius 13 round the reference point (13, 17) under a crown; the
        # clock paints its 22-pixel face inside the disc
        551: (27, 31, lambda x, y: (x - 13) ** 2 + (y - 17) ** 2 <= 175 or (11 <= x <= 15 and y <= 4)),
        552: (7, 7, lambda x, y: abs(x - 3) + abs(y - 3) <= 3),          # a small diamond
        553: (7, 7, lambda x, y: x in (0, 6) or y in (0, 6)),              # a small box
        554: (14, 9, lambda x, y: y == 4 or abs(x - 10) + abs(y - 4) == 3),  # an arrow to the right
    }
    lines = ["# Generated by about_art.py: the about box's pictures and the marker glyphs."]
    for number, (width, height, inside) in glyphs.items():
        (out / f"glyph{number}.bmp").write_bytes(bmp(width, height, 1, mono, lambda x, y: 0 if inside(x, y) else 1))
        (out / f"mask{number}.bmp").write_bytes(bmp(width, height, 1, mono, lambda x, y: 0 if inside(x, y) else 1))
        lines.append(f'bitmap {number} "glyph{number}.bmp"')
        lines.append(f'bitmap {number + 3000} "mask{number}.bmp"')
    grey = [(0, 0, 0), (255, 255, 255), (192, 192, 192), (128, 128, 128)]
    for number, (height, parts) in SCROLL_STRIPS.items():
        pixel = scroll_strip(height, parts)
        forms = {number: (1, mono, lambda x, y: 0 if pixel(x, y) in (0, 3) else 1),
                 number + 1000: (4, grey + [(0, 0, 0)] * 12, pixel),
                 number + 2000: (8, grey + [(0, 0, 0)] * 252, pixel)}
        for resource, (bits, palette, form) in forms.items():
            (out / f"scroll{resource}.bmp").write_bytes(bmp(14, height, bits, palette, form))
            lines.append(f'bitmap {resource} "scroll{resource}.bmp"')
    lines.append("icon 2")
    lines.extend(f'    row "{row}"' for row in icon_rows())
    lines.append("end")
    lines.append('bitmap 2 "about256.bmp"')
    lines.append('bitmap 4 "about16.bmp"')
    (out / "art.rsrc").write_text("\n".join(lines) + "\n")

if __name__ == "__main__":
    main()
