// Edit texts for the piece maker: the stored form of a styled text, described as a block
//   pic text L T R B {          or          prop TAG edit-text {
//       mode M                  draw mode (4)
//       spacing S               line spacing (0x7000, single)
//       border B                border width (1)
//       background RRGGBB       background colour (FFFFFF)
//       scroll H                a scroll bar, H pixels of the text showing
//       platform P              the writer's platform byte (1, this system's)
//       flags F                 the flags byte (bit 0 when no byte is 0x80 or above)
//       run STYLE "TEXT"        text in a style, appended
//       mark KIND FROM TO DATA  a mark over [FROM, TO)
//       pending STYLE...        styles pending at the caret of an empty text
//   }
// written in native order with the rectangle as display and layout rectangle (the layout's
// bottom open) and no lines part.
#pragma once
#include "tools/piecemaker/records/pm_picture.h"

#include <cstdint>
#include <string>
#include <vector>

struct PmEditText {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uint16_t mode = 4;
    uint16_t spacing = 0x7000;
    uint16_t border = 1;
    uint32_t background = 0xFFFFFF; // COLORREF
    int32_t scroll = -1; // visible height of a field with a bar, -1 without
    uint8_t platform = 1;
    int32_t flags = -1; // -1: computed
    std::string text;
    struct Run {
        int32_t first, style;
    };
    std::vector<Run> runs;
    struct Mark {
        int32_t kind, from, to;
        uint32_t data;
    };
    std::vector<Mark> marks;
    std::vector<int32_t> pending;
};

// One statement of the block; false with a message in error.
bool pm_edit_text_statement(PmEditText& text, const std::string& word,
    const std::vector<PmPicArg>& args, std::string& error);
// The stored bytes; false with a message in error when the description cannot be stored.
bool pm_edit_text_bytes(const PmEditText& text, std::vector<uint8_t>& out, std::string& error);
