// Stored edit text: hand-written records in both byte orders against packing, unpacking and the
// conversion; what a record may not hold; ranges, padding and the other platform's text.
#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"
#include "runtime/display/fonts/font_names.h"
#include "runtime/store/rec_types.h"
#include "runtime/store/swap.h"
#include "runtime/text/charmap.h"
#include "runtime/text/font_tok.h"
#include "runtime/ui/edit/edit_access.h"
#include "runtime/ui/edit/edit_scroll.h"
#include "runtime/ui/edit_module.h"
#include "runtime/ui/edit_stored.h"
#include "tests/ui/edit_fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace edittest {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes fields in the native order or in the other one, where a rectangle is stored as top,
// left, bottom, right.
struct Writer {
    // When set, every multi-byte field except opaque mark data is written high byte first;
    // otherwise it is low byte first, the order the native rows compare against.
    bool other = false;
    Bytes out;
    void u8(int v) { out.push_back(uint8_t(v)); }
    void i16(int v)
    {
        uint8_t a = uint8_t(v), b = uint8_t(v >> 8);
        other ? (u8(b), u8(a)) : (u8(a), u8(b));
    }
    void i32(uint32_t v)
    {
        if (other)
            for (int shift = 24; shift >= 0; shift -= 8)
                u8(int(v >> shift));
        else
            for (int shift = 0; shift < 32; shift += 8)
                u8(int(v >> shift));
    }
    void rect(int l, int t, int r, int b)
    {
        other ? (i16(t), i16(l), i16(b), i16(r)) : (i16(l), i16(t), i16(r), i16(b));
    }
    void zeros(int n) { out.insert(out.end(), size_t(n), 0); }
    void text(const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }
    // Each mark takes 10 bytes: from, to, four data bytes, the kind and a zero byte.
    void mark(int from, int to, uint32_t data, int kind)
    {
        i16(from);
        i16(to);
        if (kind == kMarkOpaque) // kept in the writer's order whatever the file's
            for (int shift = 0; shift < 32; shift += 8)
                u8(int(data >> shift));
        else
            i32(data);
        u8(kind);
        u8(0);
    }
};

// display and layout are given as left, top, right, bottom; runs, lines, marks and text are the
// byte lengths of the parts that follow the header.
struct HeaderRow {
    int display[4], layout[4];
    int delta, present, scroll, wanted;
    int runs, lines, marks, text;
    int version = kStoredVersion, platform = kStoredPlatformOwn, flags = kStoredKeepLines;
};

// Writes the header in stored order, 76 bytes in all; the parts follow it directly.
void header(Writer& w, const HeaderRow& h)
{
    w.i32(uint32_t(h.version));
    w.rect(h.display[0], h.display[1], h.display[2], h.display[3]);
    w.rect(h.layout[0], h.layout[1], h.layout[2], h.layout[3]);
    w.zeros(2);
    w.i16(kEditSingleSpacing);
    w.i16(4); // draw mode
    w.i32(uint32_t(h.runs));
    w.zeros(8);
    w.i32(uint32_t(h.text));
    w.i32(0xFFFFFF);
    w.zeros(2);
    w.i16(1); // border
    w.i16(h.delta);
    w.i16(h.present);
    w.i16(h.scroll);
    w.i16(h.wanted);
    w.zeros(2);
    w.i32(uint32_t(h.lines));
    w.i32(uint32_t(h.marks));
    w.i32(0);
    w.u8(h.platform);
    w.u8(h.flags);
    w.i16(0); // smooth text
}

// "Ab\rCde" in two styles over two stored lines, a highlight and an opaque mark, in a field
// with a scroll bar 20 pixels short of the text.
Bytes styled(bool other, int version = kStoredVersion, int platform = kStoredPlatformOwn,
    int flags = kStoredKeepLines)
{
    Writer w;
    w.other = other;
    header(w,
        { { 10, 20, 210, 60 }, { 10, 20, 210, 60 }, -20, 1, 0, 1, 18, 24, 20, 6, version, platform,
            flags });
    // The runs part is the record size followed by 8-byte runs of start, 0, style, 0, with body
    // from 0 and bold from 3: 18 bytes.
    w.i16(kStoredRunSize);
    for (int v : { 0, 0, int(kBody), 0, 3, 0, int(kBold), 0 })
        w.i16(v);
    // Two lines plus a closing entry, four values each: 24 bytes. The closing entry's first value,
    // 6, is the text length.
    for (int v : { 0, 20, 10, 34, 3, 40, 10, 54, 6, 60, 10, 60 })
        w.i16(v);
    // A highlight over 0..2 and an opaque mark over 3..5 make up the 20 bytes of marks.
    w.mark(0, 2, 7, kMarkHighlight);
    w.mark(3, 5, 0x01020304, kMarkOpaque);
    w.text("Ab\rCde");
    return w.out;
}

// An empty field whose caret carries the bold style.
Bytes pending(bool other)
{
    Writer w;
    w.other = other;
    // The text length is 0; the style mark at 0..0 is what gives the caret its pending bold style.
    header(w, { { 0, 0, 100, 16 }, { 0, 0, 100, 16 }, 0, 0, 0, 0, 10, 16, 10, 0 });
    w.i16(kStoredRunSize);
    for (int v : { 0, 0, int(kBold), 0 })
        w.i16(v);
    for (int v : { 0, 0, 0, 12, 0, 16, 0, 16 })
        w.i16(v);
    w.mark(0, 0, kBold, kMarkStyle);
    return w.out;
}

class EditStoredTest : public EditTest {
protected:
    // Only one unpacked field is kept. unpack destroys the previous field first and TearDown
    // destroys the last one, then drops the character map and swap state that some tests set up.
    void TearDown() override
    {
        edit_destroy(unpacked);
        str_charmap_term();
        swap_reset();
        EditTest::TearDown();
    }
    Bytes pack(EditHandle from, int32_t start, int32_t end)
    {
        size_t length = 0;
        // edit_pack hands back a block, which is freed after its length bytes are copied out.
        MemHandle block = edit_pack(from, start, end, &length);
        EXPECT_TRUE(block);
        if (!block)
            return {};
        auto* p = static_cast<const uint8_t*>(mem_lock(block));
        Bytes out(p, p + length);
        mem_unlock(block);
        mem_free(block);
        return out;
    }
    EditHandle unpack(const Bytes& record)
    {
        edit_destroy(unpacked);
        unpacked = edit_unpack(record.data(), record.size(), kSlot, {});
        return unpacked;
    }
    std::string text_of(EditHandle f)
    {
        // One byte more than the text gives the copy room for a terminator; the string is cut back
        // to the text length afterwards.
        std::string out(size_t(edit_text_length(f)) + 1, '\0');
        edit_copy_text_range(f, 0, edit_text_length(f), out.data(), out.size());
        out.resize(size_t(edit_text_length(f)));
        return out;
    }

    EditHandle unpacked {};
};

Bytes swapped(Bytes record, int to_native)
{
    // Converts a copy in place: to_native 1 turns an other-order record into native order, and 0
    // does the reverse.
    EXPECT_EQ(edit_swap_stored(record.data(), record.size(), to_native), kErrOk);
    return record;
}

// Each record must swap to the other order and back byte for byte, unpack into a field that passes
// its own checks, and pack again to exactly the bytes written by hand.
TEST_F(EditStoredTest, HandWrittenRecordsUnpackAndPackByteForByteInBothOrders)
{
    struct Row {
        const char* name;
        Bytes native, other;
        std::string text;
        int32_t runs, lines, marks, pending;
        bool bar;
    } rows[] = {
        { "styled text with lines, marks and a bar", styled(false), styled(true), "Ab\rCde", 2, 2,
            2, 0, true },
        { "an empty field with pending styles", pending(false), pending(true), "", 1, 1, 0, 1,
            false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(swapped(row.other, 1), row.native);
        EXPECT_EQ(swapped(row.native, 0), row.other);
        ASSERT_TRUE(unpack(row.native));
        EXPECT_EQ(edit_check_invariants(unpacked), nullptr);
        EXPECT_EQ(text_of(unpacked), row.text);
        EXPECT_EQ(edit_run_count(unpacked), row.runs);
        EXPECT_EQ(edit_line_count(unpacked), row.lines);
        EXPECT_EQ(edit_mark_count(unpacked), row.marks);
        EXPECT_EQ(edit_scrollbar_present(unpacked) != 0, row.bar);
        EditAccess f(unpacked);
        // The empty field's style mark is not kept as a mark (the mark count is 0); it becomes one
        // pending style with the pending flag on.
        EXPECT_EQ(idset_count(f->pending_styles), row.pending);
        EXPECT_EQ(f->pending_styles_on != 0, row.pending > 0);
        EXPECT_EQ(pack(unpacked, 0, kEditMaxLength), row.native);
    }
    // Mark indices start at 1, so 2 is the opaque mark. Its data comes back as written, and the
    // header's delta of -20 survives.
    ASSERT_TRUE(unpack(styled(false)));
    EditMark opaque {};
    ASSERT_TRUE(edit_get_mark(unpacked, 2, &opaque));
    EXPECT_EQ(opaque.data, 0x01020304u);
    EXPECT_EQ(edit_scroll_height_delta(unpacked), -20);
}

TEST_F(EditStoredTest, VersionNineIsUpgradedWhenItComesIn)
{
    // Converting a version 9 record from the other platform with flags 0xFF gives the current
    // version, the own platform and flags 0.
    Bytes old = styled(true, kStoredOldVersion, 2, 0xFF);
    EXPECT_EQ(swapped(old, 1), styled(false, kStoredVersion, kStoredPlatformOwn, 0));

    Bytes native = styled(false, kStoredOldVersion, 2, 0xFF);
    int32_t length = 0;
    // Reading the text of a native version 9 record also upgrades that record in place, as the
    // byte comparison after it shows.
    const char* text = edit_stored_text(native.data(), native.size(), &length);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text, size_t(length)), "Ab\rCde");
    EXPECT_EQ(native, styled(false, kStoredVersion, kStoredPlatformOwn, 0));
}

TEST_F(EditStoredTest, AMiddleRangeStoresNoLinesClipsMarksAndIsPaddedToAnEvenLength)
{
    ASSERT_TRUE(unpack(styled(false)));
    // Positions 1..4 are "b\rC". Runs and marks shift back by 1 and are clipped to the range: the
    // bold run starts at 2, the highlight 0..2 becomes 0..1, and the opaque 3..5 becomes 2..3. A
    // range that is only part of the text stores no lines.
    Bytes record = pack(unpacked, 1, 4);
    Writer w;
    header(w, { { 10, 20, 210, 60 }, { 10, 20, 210, 60 }, -20, 1, 0, 1, 18, 0, 20, 3 });
    w.i16(kStoredRunSize);
    for (int v : { 0, 0, int(kBody), 0, 2, 0, int(kBold), 0 })
        w.i16(v);
    w.mark(0, 1, 7, kMarkHighlight);
    w.mark(2, 3, 0x01020304, kMarkOpaque);
    w.text("b\rC");
    // Three text bytes make the record odd, so one zero byte pads it while the header still says
    // 3.
    w.u8(0);
    EXPECT_EQ(record, w.out);
    // The record is 76 header bytes, the parts and the pad byte: 76 + 18 + 20 + 3 + 1.
    EXPECT_EQ(18 + 0 + 20 + 0 + 3, int(record.size()) - 77);

    // Without stored lines the text is laid out afresh: one line for "b", one for "C".
    EditHandle middle = edit_unpack(record.data(), record.size(), kSlot, {});
    ASSERT_TRUE(middle);
    EXPECT_EQ(edit_layout_state(middle), kEditLayoutDone);
    EXPECT_EQ(edit_line_count(middle), 2);
    EXPECT_EQ(text_of(middle), "b\rC");
    edit_destroy(middle);
}

TEST_F(EditStoredTest, PackUnpackPackGivesTheSameBytesForALaidOutField)
{
    set("Plain then bold\rand a second paragraph that wraps over the width of the field",
        { { 0, kBody }, { 11, kBold }, { 20, kBig } });
    // edit_add_mark answers nonzero when the mark was added.
    ASSERT_NE(edit_add_mark(field, EditMark { 5, 30, 9, kMarkHighlight }), 0);
    layout();
    Bytes first = pack(field, 0, edit_text_length(field));
    ASSERT_TRUE(unpack(first));
    EXPECT_EQ(pack(unpacked, 0, edit_text_length(unpacked)), first);
    // The field rebuilt from stored lines has as many lines as the laid-out one.
    EXPECT_EQ(edit_line_count(unpacked), edit_line_count(field));
}

// Each row breaks one rule of a good record (the styled one); none unpacks, nothing leaks.
TEST_F(EditStoredTest, MalformedRecordsAreRefused)
{
    // put16 and put32 return damage steps that write low byte first, the native order of
    // styled(false).
    auto put16 = [](size_t at, int v) {
        return [at, v](Bytes& b) { plat::store_u16le(b.data() + at, uint16_t(v)); };
    };
    auto put32 = [](size_t at, uint32_t v) {
        return [at, v](Bytes& b) { plat::store_u32le(b.data() + at, v); };
    };
    // Offsets into the styled record: the runs start right after the header, the lines after the
    // 18-byte runs part, and the marks after the 24-byte lines part.
    constexpr size_t kRuns = kStoredHeaderSize, kLines = kRuns + 18, kMarks = kLines + 24;
    // In the rows, kRuns + 2 and kRuns + 10 are the starts of the two runs, kLines + 16 is the
    // first position of the closing line entry, and kMarks + 2 is the end of the first mark. The
    // text length is 6, so a run at 6 or a mark ending at 7 lies past the text.
    struct Row {
        const char* name;
        std::function<void(Bytes&)> damage;
    } rows[] = {
        { "version 11", put32(kStoredAtVersion, 11) },
        { "version 9 not converted", put32(kStoredAtVersion, 9) },
        { "a run record size of 10", put16(kRuns, 10) },
        { "runs part not whole records", put32(kStoredAtRunsLength, 17) },
        { "the first run not at 0", put16(kRuns + 2, 1) },
        { "runs that do not climb", put16(kRuns + 10, 0) },
        { "a run past the text", put16(kRuns + 10, 6) },
        { "lines not whole records", put32(kStoredAtLinesLength, 20) },
        { "lines that do not end at the text's end", put16(kLines + 16, 5) },
        { "a mark past the text", put16(kMarks + 2, 7) },
        { "a mark ending before it starts", put16(kMarks + 2, -1) },
        { "a fourth part", put32(kStoredAtFourthLength, 2) },
        { "parts past the record", put32(kStoredAtTextLength, 7) },
        { "a negative length", put32(kStoredAtMarksLength, 0xFFFFFFF6) },
        { "text longer than a field holds", put32(kStoredAtTextLength, 32767) },
        { "a record shorter than its header", [](Bytes& b) { b.resize(40); } },
    };
    // A good record unpacks first, so the first refusal also has a live field to destroy before
    // it.
    ASSERT_TRUE(unpack(styled(false)));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes record = styled(false);
        row.damage(record);
        // unpack gives a null handle for a refused record.
        EXPECT_FALSE(unpack(record));
    }
}

// A style the slot cannot give (past the table, or stored without the in-use flag) stands for
// the slot's default style: the text is kept and shown; a style mark of one adds nothing.
TEST_F(EditStoredTest, AStyleTheSlotLacksStandsForTheDefaultStyle)
{
    // kRuns + 14 is the second run's style; kMarks is the first mark, with its data at +4 and its
    // kind at +8.
    constexpr size_t kRuns = kStoredHeaderSize, kMarks = kRuns + 18 + 24;
    TextStyle unused = *text_style_get(kBig, kSlot);
    // kBig is copied with its slot flags cleared, so the slot holds the style but does not count
    // it as in use.
    unused.slot_flags = 0;
    std::vector<TextStyle> styles;
    for (int id = 1; id <= text_style_count(kSlot); id++)
        styles.push_back(id == kBig ? unused : *text_style_get(id, kSlot));
    text_styles_replace(kSlot, std::move(styles), 0, kPlain);
    struct Row {
        const char* name;
        int run_style;
        int mark_style; // 0: the highlight mark stays one
    } rows[] = {
        { "a run past the table", 99, 0 },
        { "a run in a style not in use", kBig, 0 },
        { "a style mark past the table", kBold, 99 },
        { "a style mark not in use", kBold, kBig },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes record = styled(false);
        plat::store_u16le(record.data() + kRuns + 14, uint16_t(row.run_style));
        // The first mark, a highlight, becomes a style mark with the row's style as its data.
        if (row.mark_style) {
            record[kMarks + 8] = kMarkStyle;
            plat::store_u32le(record.data() + kMarks + 4, uint32_t(row.mark_style));
        }
        ASSERT_TRUE(unpack(record));
        EXPECT_EQ(text_of(unpacked), "Ab\rCde");
        // Only bold, which the slot has in use, keeps its id; the others come back as the default
        // kPlain. A style mark stays a mark, with its data changed to kPlain.
        EXPECT_EQ(edit_run(unpacked, 1).style, row.run_style == kBold ? kBold : kPlain);
        EXPECT_EQ(edit_mark_count(unpacked), 2);
        EditMark mark;
        ASSERT_TRUE(edit_get_mark(unpacked, 1, &mark));
        if (row.mark_style) {
            EXPECT_EQ(mark.data, uint32_t(kPlain));
        }
    }
    // Without a default style in use the run keeps its id and is drawn in the stand-in font.
    text_styles_replace(kSlot, {}, 0, 0);
    Bytes record = styled(false);
    plat::store_u16le(record.data() + kRuns + 14, 99);
    ASSERT_TRUE(unpack(record));
    EXPECT_EQ(edit_run(unpacked, 1).style, 99);
    EXPECT_GT(text_style_ascent(99, kSlot, 1), 0);
}

TEST_F(EditStoredTest, OnlyTheHeaderOfARecordWithAFourthPartIsConverted)
{
    Bytes record = styled(false);
    // With a fourth part of 6 bytes where the text was, the converter changes only the header and
    // leaves every byte after it as it was.
    plat::store_u32le(record.data() + kStoredAtFourthLength, 6);
    plat::store_u32le(record.data() + kStoredAtTextLength, 0); // the fourth part where text was
    Bytes before = record;
    ASSERT_EQ(edit_swap_stored(record.data(), record.size(), 0), kErrOk);
    EXPECT_TRUE(std::equal(
        before.begin() + kStoredHeaderSize, before.end(), record.begin() + kStoredHeaderSize));
    EXPECT_NE(Bytes(before.begin(), before.begin() + kStoredHeaderSize),
        Bytes(record.begin(), record.begin() + kStoredHeaderSize));

    // Parts that pass the record's end: damaged, and nothing is touched.
    Bytes damaged = styled(true);
    // Cutting two bytes off makes the stated parts run past the end; the call answers
    // kErrFileDamaged and the record stays as it was.
    damaged.resize(damaged.size() - 2);
    before = damaged;
    EXPECT_EQ(edit_swap_stored(damaged.data(), damaged.size(), 1), kErrFileDamaged);
    EXPECT_EQ(damaged, before);
}

TEST_F(EditStoredTest, TheOtherPlatformsTextIsTranslatedOnlyInTranslatedFontsAndWithoutFlagBitZero)
{
    ASSERT_EQ(str_charmap_init(), 0);
    FontTokenizer tokenizer;
    static const char kSection[] = "Win\n142 => 233\n";
    font_tok_set_text(tokenizer, kSection, sizeof kSection - 1);
    int done = 0;
    // The section parsed for platform 2 gives the translation the rows expect.
    ASSERT_EQ(str_charmap_parse_section(str_charmap(), tokenizer, 2, &done), 0);
    // Arial (the body style) is translated; Courier New (the bold style) is not.
    font_name_set_flags(text_style_get(kBody, kSlot)->font_name, kFontNameTranslated);
    font_name_set_flags(text_style_get(kBold, kSlot)->font_name, 0);

    struct Row {
        const char* name;
        int platform, flags;
        std::string text;
    } rows[] = {
        { "the other platform: the Arial run only", 2, 0, "\xE9\x8E\r\x8E\x8E\x8E" },
        { "flag bit 0 set", 2, kStoredNoHighChars, "\x8E\x8E\r\x8E\x8E\x8E" },
        { "the own platform", kStoredPlatformOwn, 0, "\x8E\x8E\r\x8E\x8E\x8E" },
    };
    // Across the rows, the text changes only when it comes from the other platform without
    // kStoredNoHighChars and sits in a translated font.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes record = styled(false, kStoredVersion, row.platform, row.flags);
        std::string text = "\x8E\x8E\r\x8E\x8E\x8E";
        // The six text bytes replace the record's text, which is its last six bytes.
        std::copy(text.begin(), text.end(), record.end() - 6);
        // The body run ends at 1 here, so that the bold run starts inside the first line.
        plat::store_u16le(record.data() + kStoredHeaderSize + 10, 1);
        ASSERT_TRUE(unpack(record));
        EXPECT_EQ(text_of(unpacked), row.text);
    }
}

TEST_F(EditStoredTest, TheModuleLendsTheConverterOfDisplayPropertiesAndLeavesPathsAlone)
{
    // Initializing the module registers the text converter for display tag 17, which turns the
    // other-order record into native order.
    edit_module_init();
    SwapScope scope(1);
    Bytes record = styled(true);
    EXPECT_EQ(swap_call_hook(kSwapHookDisplay, 17, record.data(), record.size()), kErrOk);
    EXPECT_EQ(record, styled(false));
    // Tag 15 is a motion path: its converter is the path geometry's, never the text's.
    Bytes path(80, 0x11);
    EXPECT_EQ(swap_call_hook(kSwapHookMotionPath, 15, path.data(), path.size()), kErrNoConverter);
    EXPECT_EQ(path, Bytes(80, 0x11));
    edit_module_term();
    // After termination, the display tag has no converter either.
    EXPECT_EQ(swap_call_hook(kSwapHookDisplay, 17, record.data(), record.size()), kErrNoConverter);
}

} // namespace
} // namespace edittest
