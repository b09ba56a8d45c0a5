/*
 * Tests the three-operand raster operations. rop3_apply evaluates an 8-bit truth-table index
 * bitwise over pattern, source and destination words, and rop3_index maps the 32-bit named codes
 * onto those indexes. rop3_row applies an index across a row in place under a mask, and
 * rop3_pattern_row feeds the pattern-select path. rop2 modes map to indexes with no source. Random
 * operands come from fixed-seed mt19937 engines, so every run repeats the same inputs.
 */
#include "platform/gdi/rop.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using namespace plat;

// Bit i of 0xF0, 0xCC and 0xAA together runs through all eight (P, S, D) combinations: bit 7 is
// all ones, bit 0 all zeros and bit 5 is P=1, S=0, D=1. The result's low byte therefore spells out
// the table. The & 0xFF drops the higher bits, where all three inputs are zero.
TEST(RopTest, TheEvaluatorReadsTruthTablesInTheStandardOrder)
{
    // With P = 0xF0, S = 0xCC and D = 0xAA every code yields its own truth table.
    for (uint32_t index = 0; index < 256; index++)
        EXPECT_EQ(rop3_apply(uint8_t(index), 0xF0, 0xCC, 0xAA) & 0xFF, index) << std::hex << index;
}

// Each bit is evaluated on its own, so one random triple of 32-bit words exercises the input
// combinations many times over in a single call.
TEST(RopTest, NamedCodesMeanWhatTheirNamesSay)
{
    struct NamedCase {
        const char* name;
        uint32_t rop;
        uint32_t (*formula)(uint32_t p, uint32_t s, uint32_t d);
    };
    static const NamedCase cases[] = {
        { "SRCCOPY", SRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return s; } },
        { "SRCPAINT", SRCPAINT, [](uint32_t, uint32_t s, uint32_t d) { return s | d; } },
        { "SRCAND", SRCAND, [](uint32_t, uint32_t s, uint32_t d) { return s & d; } },
        { "SRCINVERT", SRCINVERT, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; } },
        { "SRCERASE", SRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return s & ~d; } },
        { "NOTSRCCOPY", NOTSRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return ~s; } },
        { "NOTSRCERASE", NOTSRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return ~(s | d); } },
        { "MERGECOPY", MERGECOPY, [](uint32_t p, uint32_t s, uint32_t) { return p & s; } },
        { "MERGEPAINT", MERGEPAINT, [](uint32_t, uint32_t s, uint32_t d) { return ~s | d; } },
        { "PATCOPY", PATCOPY, [](uint32_t p, uint32_t, uint32_t) { return p; } },
        { "PATPAINT", PATPAINT, [](uint32_t p, uint32_t s, uint32_t d) { return p | ~s | d; } },
        { "PATINVERT", PATINVERT, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; } },
        { "DSTINVERT", DSTINVERT, [](uint32_t, uint32_t, uint32_t d) { return ~d; } },
        { "BLACKNESS", BLACKNESS, [](uint32_t, uint32_t, uint32_t) { return 0u; } },
        { "WHITENESS", WHITENESS, [](uint32_t, uint32_t, uint32_t) { return ~0u; } },
        { "pattern select", 0x00CA0749,
            [](uint32_t p, uint32_t s, uint32_t d) { return (s & p) | (d & ~p); } },
        { "source not xor destination", 0x00990066,
            [](uint32_t, uint32_t s, uint32_t d) { return ~(s ^ d); } },
    };
    std::mt19937 random(3);
    for (const NamedCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t p = random(), s = random(), d = random();
        EXPECT_EQ(rop3_apply(rop3_index(c.rop), p, s, d), c.formula(p, s, d));
    }
}

// rop3_row writes into the destination row in place, which is why row starts as a copy of d.
// Results are compared under the mask 0xFFFFFF, so the bits above it must come out cleared. The
// odd length of 17 means the row does not split evenly into pairs.
TEST(RopTest, RowsOfEveryCodeMatchTheTruthTable)
{
    std::mt19937 random(5);
    uint32_t p[17], s[17], d[17];
    for (int i = 0; i < 17; i++)
        p[i] = random(), s[i] = random(), d[i] = random();
    for (uint32_t index = 0; index < 256; index++) {
        uint32_t row[17];
        std::copy(d, d + 17, row);
        rop3_row(uint8_t(index), p, s, row, 17, 0xFFFFFF);
        for (int i = 0; i < 17; i++)
            ASSERT_EQ(row[i], rop3_apply(uint8_t(index), p[i], s[i], d[i]) & 0xFFFFFF)
                << std::hex << index;
    }
}

// Pattern select takes shortcuts for rows whose pattern is all full or all blank within the mask;
// the bits outside the mask still come out cleared.
TEST(RopTest, PatternSelectRowsOfOneKindMatchTheTruthTable)
{
    static const struct {
        const char* name;
        uint32_t even, odd; // the pattern's values at even and odd pixels
    } kRows[] = {
        { "full", 0xFFFFFF, 0xFFFFFF },
        { "full with the top byte", 0xFFFFFFFF, 0x00FFFFFF },
        { "blank", 0, 0 },
        { "blank but for the top byte", 0xFF000000, 0 },
        { "mixed", 0xFFFFFF, 0 },
        { "nearly full", 0xFFFFFF, 0xFFFFFE },
    };
    std::mt19937 random(7);
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // The destination's top byte is either random or already clear, and the output's top byte
        // must be clear in both cases.
        for (bool clean_top : { false, true }) {
            // Rows long enough for the wide vector loops and their tails.
            constexpr int kCount = 37;
            uint32_t p[kCount], s[kCount], d[kCount], out[kCount];
            for (int i = 0; i < kCount; i++) {
                p[i] = i % 2 ? row.odd : row.even;
                s[i] = random();
                d[i] = clean_top ? random() & 0xFFFFFF : random();
                out[i] = d[i];
            }
            // rop3_row receives what rop3_pattern_row reports about this pattern row under the
            // mask, and must match the per-pixel evaluation of code 0xCA.
            rop3_row(0xCA, rop3_pattern_row(p, kCount, 0xFFFFFF), p, s, out, kCount, 0xFFFFFF);
            for (int i = 0; i < kCount; i++)
                ASSERT_EQ(out[i], rop3_apply(0xCA, p[i], s[i], d[i]) & 0xFFFFFF) << i;
        }
    }
}

// Every rop2 mode maps to an index that ignores the source. Out-of-range modes 0 and 17 fall back
// to 0xF0, the same index as R2_COPYPEN. The uses_ queries report which operands an index reads:
// SRCCOPY reads only the source, and DSTINVERT reads neither pattern nor source.
TEST(RopTest, Rop2ModesAreRop3CodesWithoutASource)
{
    struct Rop2Case {
        int mode;
        uint8_t index;
    };
    static const Rop2Case cases[] = {
        { R2_BLACK, 0x00 },
        { R2_NOT, 0x55 },
        { R2_XORPEN, 0x5A },
        { R2_MASKPEN, 0xA0 },
        { R2_NOP, 0xAA },
        { R2_NOTCOPYPEN, 0x0F },
        { R2_COPYPEN, 0xF0 },
        { R2_MERGEPEN, 0xFA },
        { R2_WHITE, 0xFF },
        { 0, 0xF0 },
        { 17, 0xF0 },
    };
    for (const Rop2Case& c : cases) {
        EXPECT_EQ(rop2_to_rop3(c.mode), c.index) << c.mode;
        EXPECT_FALSE(rop3_uses_source(rop2_to_rop3(c.mode)));
    }
    EXPECT_TRUE(rop3_uses_source(rop3_index(SRCCOPY)));
    EXPECT_FALSE(rop3_uses_pattern(rop3_index(SRCCOPY)));
    EXPECT_FALSE(rop3_uses_dest(rop3_index(SRCCOPY)));
    EXPECT_TRUE(rop3_uses_pattern(0xCA) && rop3_uses_source(0xCA) && rop3_uses_dest(0xCA));
    EXPECT_FALSE(
        rop3_uses_pattern(rop3_index(DSTINVERT)) || rop3_uses_source(rop3_index(DSTINVERT)));
}

} // namespace
