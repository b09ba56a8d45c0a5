/*
 * Exercises font objects on a memory DC: creating fonts and reading their LOGFONT back, stock
 * fonts, text and outline metrics, fallback reporting, enumeration and the realized-font cache.
 * FontTest resets the code page and runs text_setup before the GDI fixture starts, then makes a
 * compatible DC that every test draws on. use_font selects a freshly made font and deletes
 * whatever the DC had selected. The metric tables pin exact pixel values, so any change in font
 * files or rasterisation shows up as a failing row. The last tests cover lifetimes: a font deleted
 * while selected, dc_reset changing font_gdi_epoch, and realized fonts shared by equal requests
 * whose faces differ only in case.
 */
#include "gdi_test_support.h"
#include "platform/kernel/codepage.h"
#include "platform/text/font.h"
#include "platform/text/font_metrics.h"
#include "platform/window/text_setup.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace gditest;

class FontTest : public GdiTest {
protected:
    void SetUp() override
    {
        codepage_reset();
        text_setup();
        GdiTest::SetUp();
        // An empty source handle gives a memory DC; the stock-font test checks that it starts with
        // the SYSTEM_FONT stock object.
        dc = create_compatible_dc(DcHandle {});
    }
    void TearDown() override
    {
        GdiTest::TearDown();
        // Resetting after the GDI teardown keeps a switch to CP_KOREAN from reaching the next
        // test.
        codepage_reset();
    }

    // Selects a new font into the DC, deleting the one made before.
    void use_font(const char* face, int32_t height, int32_t weight = FW_NORMAL, bool italic = false,
        uint8_t char_set = DEFAULT_CHARSET)
    {
        // Arguments follow the CreateFont order: height, width, escapement, orientation, weight,
        // italic, underline, strike-out, character set, three zeroed precision and quality values,
        // pitch/family, face.
        GdiObject font
            = create_font(height, 0, 0, 0, weight, italic, 0, 0, char_set, 0, 0, 0, 0, face);
        ASSERT_TRUE(font);
        // select_object returns the font that was selected, so repeated calls within one test
        // delete the previous use_font font instead of piling them up.
        delete_object(select_object(dc, font));
    }

    DcHandle dc;
};

// One metrics expectation; the italic byte and character range are the same for every face, so the
// test fills them in rather than the table.
struct MetricsCase {
    const char* face;
    int32_t height;
    int32_t weight;
    bool italic;
    // height, ascent, descent, internal and external leading, average and maximum width,
    // weight, overhang, pitch and family, character set
    TextMetric expected;
};

// Fills only the listed fields; the test sets italic, first, last, default and break characters
// before comparing.
static TextMetric metrics(int32_t height, int32_t ascent, int32_t descent, int32_t internal,
    int32_t external, int32_t average, int32_t widest, int32_t weight, int32_t overhang,
    uint8_t pitch_and_family, uint8_t char_set)
{
    TextMetric m;
    m.height = height;
    m.ascent = ascent;
    m.descent = descent;
    m.internal_leading = internal;
    m.external_leading = external;
    m.ave_char_width = average;
    m.max_char_width = widest;
    m.weight = weight;
    m.overhang = overhang;
    m.pitch_and_family = pitch_and_family;
    m.char_set = char_set;
    return m;
}

// Measured once with the Debian fonts (Liberation 1.07.4, DejaVu 2.37, Nanum 20200506) and
// FreeType 2.12; a change here means every layout moves.
static const MetricsCase kMetricsCases[] = {
    { "Arial", -16, 400, false, metrics(17, 14, 3, 1, 1, 9, 20, 400, 0, 0x27, 0) },
    { "Arial", 13, 400, false, metrics(13, 11, 2, 1, 0, 7, 15, 400, 0, 0x27, 0) },
    { "Arial", -16, 700, false, metrics(17, 14, 3, 1, 1, 10, 20, 700, 0, 0x27, 0) },
    { "Arial", -16, 400, true, metrics(17, 14, 3, 1, 1, 9, 21, 400, 0, 0x27, 0) },
    { "Arial", -72, 400, false, metrics(80, 65, 15, 8, 2, 42, 90, 400, 0, 0x27, 0) },
    { "Arial", 0, 400, false,
        metrics(16, 13, 3, 2, 0, 8, 18, 400, 0, 0x27, 0) }, // the default size
    { "Helvetica", -16, 400, false, metrics(17, 14, 3, 1, 1, 9, 20, 400, 0, 0x27, 0) },
    { "Helv", 13, 400, false, metrics(13, 11, 2, 1, 0, 7, 15, 400, 0, 0x27, 0) },
    { "MS Sans Serif", -11, 400, false, metrics(12, 10, 2, 1, 0, 6, 14, 400, 0, 0x27, 0) },
    { "Times New Roman", -16, 400, false, metrics(17, 14, 3, 1, 1, 9, 19, 400, 0, 0x17, 0) },
    { "Times", 13, 400, false, metrics(13, 10, 3, 1, 1, 7, 14, 400, 0, 0x17, 0) },
    { "MS Serif", -16, 400, false, metrics(17, 14, 3, 1, 1, 9, 19, 400, 0, 0x17, 0) },
    { "Courier New", -16, 400, false, metrics(18, 13, 5, 2, 0, 10, 10, 400, 0, 0x36, 0) },
    { "Courier", 13, 400, false, metrics(13, 10, 3, 2, 0, 7, 7, 400, 0, 0x36, 0) },
    { "System", 16, 700, false, metrics(16, 13, 3, 2, 0, 9, 17, 700, 0, 0x27, 0) },
    { "System", 16, 900, false,
        metrics(16, 13, 3, 2, 0, 10, 18, 900, 1, 0x27, 0) }, // emboldened further
    { "Symbol", -16, 400, false, metrics(19, 15, 4, 3, 0, 8, 45, 400, 0, 0x17, 2) },
    { "Gulim", -16, 400, false, metrics(19, 15, 4, 3, 0, 7, 16, 400, 0, 0x27, 0) },
    { "Gulim", -16, 400, true, metrics(19, 15, 4, 3, 0, 7, 16, 400, 0, 0x27, 0) },
    { "Gulim", -16, 700, false, metrics(19, 15, 4, 3, 0, 7, 17, 600, 0, 0x27, 0) },
    { "Dotum", 13, 400, false, metrics(13, 10, 3, 2, 0, 5, 11, 400, 0, 0x27, 0) },
    { "Batang", -16, 400, false, metrics(19, 15, 4, 3, 0, 8, 17, 400, 0, 0x17, 0) },
    { "Gungsuh", -16, 700, false, metrics(18, 15, 3, 2, 0, 8, 17, 600, 0, 0x17, 0) },
    { "GulimChe", -16, 400, false, metrics(16, 13, 3, 0, 0, 8, 16, 400, 0, 0x36, 0) },
    { "DotumChe", 13, 400, false, metrics(13, 10, 3, 0, 0, 7, 13, 400, 0, 0x36, 0) },
    { "BatangChe", -16, 400, false, metrics(16, 13, 3, 0, 0, 8, 16, 400, 0, 0x16, 0) },
    { "GungsuhChe", -16, 400, false, metrics(16, 13, 3, 0, 0, 8, 16, 400, 0, 0x16, 0) },
    { "No Such Face", -16, 400, false, metrics(17, 14, 3, 1, 1, 9, 20, 400, 0, 0x27, 0) },
};

TEST_F(FontTest, EachFaceHasItsMetricsInWholePixels)
{
    for (const MetricsCase& c : kMetricsCases) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.height) + " "
            + std::to_string(c.weight) + (c.italic ? " italic" : ""));
        // use_font passes DEFAULT_CHARSET, so every row measures with the default code page's
        // character set.
        use_font(c.face, c.height, c.weight, c.italic);
        TextMetric m;
        ASSERT_TRUE(get_text_metrics(dc, m));
        TextMetric expected = c.expected;
        // Italic reads back as 0xFF, not 1, and every face reports the same character range and
        // default and break characters.
        expected.italic = c.italic ? 0xFF : 0;
        expected.first_char = 0x1E;
        expected.last_char = 0xFF;
        expected.default_char = 0x1F;
        expected.break_char = 0x20;
        EXPECT_EQ(m, expected);
        // The cell height is always ascent plus descent, as in Arial -16: 14 + 3 = 17.
        EXPECT_EQ(m.height, m.ascent + m.descent);
        // Negative heights are the character height, positive ones the cell.
        if (c.height < 0) {
            // For Arial -16 the cell is 17 with internal leading 1, so 17 - 1 = 16; for Arial -72
            // it is 80 - 8 = 72.
            EXPECT_EQ(m.height - m.internal_leading, -c.height);
        } else if (c.height > 0) {
            // A height of 0 checks neither; the Arial row for 0 gives a 16-pixel cell.
            EXPECT_EQ(m.height, c.height);
        }
        // Every face must set the TrueType bit in the measured pitch/family.
        EXPECT_NE(m.pitch_and_family & TMPF_TRUETYPE, 0);
    }
}

TEST_F(FontTest, OutlineMetricsCarryTheValuesDescriptionsStore)
{
    struct OutlineCase {
        const char* face;
        bool italic;
        uint32_t size;
        uint32_t em_square;
        int32_t box_bottom;
        int32_t mac_ascent;
        int32_t mac_descent;
        int32_t italic_angle;
        int32_t underscore_position;
    };
    static const OutlineCase cases[] = {
        { "Arial", false, 250, 2048, -5, 14, -3, 0, -1 },
        { "Arial", true, 263, 2048, -5, 14, -3, -120, -1 }, // the italic file's own angle
        { "Times New Roman", false, 280, 2048, -5, 14, -3, 0, -1 },
        { "Courier New", false, 268, 2048, -5, 13, -5, 0, -3 },
        { "Gulim", false, 250, 1000, -3, 15, -4, 0, -4 },
        { "Gulim", true, 263, 1000, -3, 15, -4, -120, -4 }, // synthesised
    };
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(std::string(c.face) + (c.italic ? " italic" : ""));
        use_font(c.face, -16, FW_NORMAL, c.italic);
        OutlineTextMetric o;
        // With a null buffer the call returns the size it needs. The regular and italic rows
        // differ, 250 against 263, so the size depends on the selected font and not only on the
        // struct.
        EXPECT_EQ(get_outline_text_metrics(dc, nullptr), c.size);
        ASSERT_EQ(get_outline_text_metrics(dc, &o), c.size);
        EXPECT_EQ(o.em_square, c.em_square);
        EXPECT_EQ(o.font_box.bottom, c.box_bottom);
        EXPECT_EQ(o.mac_ascent, c.mac_ascent);
        EXPECT_EQ(o.mac_descent, c.mac_descent);
        EXPECT_EQ(o.italic_angle, c.italic_angle);
        EXPECT_EQ(o.underscore_position, c.underscore_position);
        // The family name is the requested face, such as "Arial", not the installed family it maps
        // to.
        EXPECT_EQ(o.family_name, c.face);
        TextMetric m;
        get_text_metrics(dc, m);
        // The text metrics inside the outline metrics must equal what get_text_metrics reports for
        // the same DC.
        EXPECT_EQ(o.text_metrics, m);
    }
}

TEST_F(FontTest, StockFontsAreThereAndNewDcsSelectTheSystemFont)
{
    struct StockCase {
        int index;
        const char* face;
        int32_t height;
        int32_t weight;
        uint8_t pitch_and_family;
        uint8_t char_set;
    };
    static const StockCase cases[] = {
        { SYSTEM_FONT, "System", 16, 700, 0x27, ANSI_CHARSET },
        { DEVICE_DEFAULT_FONT, "System", 16, 700, 0x27, ANSI_CHARSET },
        { SYSTEM_FIXED_FONT, "Fixedsys", 16, 400, 0x36, ANSI_CHARSET },
        { OEM_FIXED_FONT, "Terminal", 12, 400, 0x36, OEM_CHARSET },
        { ANSI_FIXED_FONT, "Courier", 13, 400, 0x36, ANSI_CHARSET },
        { ANSI_VAR_FONT, "MS Sans Serif", 13, 400, 0x27, ANSI_CHARSET },
        { DEFAULT_GUI_FONT, "MS Sans Serif", 12, 400, 0x27, ANSI_CHARSET },
    };
    // A new DC holds the SYSTEM_FONT stock object before anything is selected.
    EXPECT_EQ(get_current_object(dc, OBJ_FONT), get_stock_object(SYSTEM_FONT));
    for (const StockCase& c : cases) {
        SCOPED_TRACE(c.face);
        GdiObject stock = get_stock_object(c.index);
        ASSERT_EQ(get_object_type(stock), OBJ_FONT);
        select_object(dc, stock);
        char face[LF_FACESIZE];
        // The return counts the terminator: "System" gives 7.
        EXPECT_EQ(get_text_face(dc, face, sizeof face), int(std::strlen(c.face) + 1));
        EXPECT_STREQ(face, c.face);
        TextMetric m;
        ASSERT_TRUE(get_text_metrics(dc, m));
        EXPECT_EQ(m.height, c.height);
        EXPECT_EQ(m.weight, c.weight);
        EXPECT_EQ(m.pitch_and_family, c.pitch_and_family);
        EXPECT_EQ(m.char_set, c.char_set);
    }
    // Under the Korean code page the system font is a Hangul font.
    ASSERT_TRUE(set_active_code_page(CP_KOREAN));
    // The same stock handle, selected again after the switch, now measures as a Hangul font named
    // Gulim.
    select_object(dc, get_stock_object(SYSTEM_FONT));
    TextMetric m;
    ASSERT_TRUE(get_text_metrics(dc, m));
    EXPECT_EQ(m.char_set, HANGUL_CHARSET);
    char face[LF_FACESIZE];
    get_text_face(dc, face, sizeof face);
    EXPECT_STREQ(face, "Gulim");
}

TEST_F(FontTest, LogicalFontsKeepWhatTheyWereMadeWith)
{
    LogFont wanted;
    wanted.height = -13;
    wanted.width = 7;
    wanted.escapement = 900;
    wanted.weight = FW_BOLD;
    wanted.italic = 1;
    wanted.underline = 1;
    wanted.char_set = HANGUL_CHARSET;
    wanted.quality = PROOF_QUALITY;
    wanted.pitch_and_family = FIXED_PITCH | FF_MODERN;
    std::strcpy(wanted.face_name, "Courier New");
    GdiObject font = create_font_indirect(wanted);
    ASSERT_EQ(get_object_type(font), OBJ_FONT);
    LogFont got;
    ASSERT_TRUE(get_object(font, got));
    // This is a byte comparison, so every field of the stored LogFont, face buffer included, must
    // come back as given.
    EXPECT_EQ(std::memcmp(&got, &wanted, sizeof got), 0);

    // A face longer than a LOGFONT holds is cut; a null face is empty.
    std::string long_face(40, 'x');
    GdiObject cut = create_font(-12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, long_face.c_str());
    ASSERT_TRUE(get_object(cut, got));
    // A 40-character face keeps LF_FACESIZE - 1 characters, which leaves room for the terminator.
    EXPECT_EQ(std::string(got.face_name), long_face.substr(0, LF_FACESIZE - 1));
    GdiObject empty = create_font(-12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_TRUE(get_object(empty, got));
    EXPECT_EQ(got.face_name[0], 0);

    EXPECT_TRUE(delete_object(font));
    // After deletion the handle no longer answers. A pen is not a font, so get_object into a
    // LogFont fails on it.
    EXPECT_FALSE(get_object(font, got));
    EXPECT_FALSE(get_object(get_stock_object(BLACK_PEN), got));
    ASSERT_TRUE(get_object(get_stock_object(SYSTEM_FONT), got));
    EXPECT_STREQ(got.face_name, "System");
}

TEST_F(FontTest, AFaceThatIsNotHereFallsBackAndSaysSo)
{
    struct FallbackCase {
        const char* face;
        uint8_t pitch_and_family;
        const char* answered;
        bool fell_back;
    };
    static const FallbackCase cases[] = {
        { "Arial", 0, "Arial", false },
        { "No Such Face", 0, "Arial", true },
        { "No Such Face", FF_ROMAN, "Times New Roman", true },
        { "No Such Face", FIXED_PITCH, "Courier New", true },
        { "", 0, "Arial", true },
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.face);
        GdiObject font = create_font(
            -16, 0, 0, 0, 0, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, c.pitch_and_family, c.face);
        FontMatchInfo info;
        // Match information is read from the font object itself, before it is selected into any
        // DC.
        ASSERT_TRUE(get_font_match_info(font, info));
        EXPECT_EQ(info.requested, c.face);
        EXPECT_EQ(info.face, c.answered);
        EXPECT_EQ(info.fell_back, c.fell_back);
        delete_object(select_object(dc, font));
        char face[LF_FACESIZE];
        get_text_face(dc, face, sizeof face);
        EXPECT_STREQ(face, c.answered);
    }
    FontMatchInfo info;
    // A brush is no font, so no match information is given.
    EXPECT_FALSE(get_font_match_info(get_stock_object(WHITE_BRUSH), info));
}

TEST_F(FontTest, GetTextFaceCutsToTheBufferAndTellsTheLengthItNeeds)
{
    use_font("Times New Roman", -12);
    // With no buffer the call returns the length it needs: "Times New Roman" is 15 characters plus
    // the terminator, 16.
    EXPECT_EQ(get_text_face(dc, nullptr, 0), 16);
    char small[6] = "zzzzz";
    // A six-byte buffer takes five characters and the terminator; the return is 6, the bytes
    // written, not the 16 needed.
    EXPECT_EQ(get_text_face(dc, small, sizeof small), 6);
    EXPECT_STREQ(small, "Times");
    // An empty DC handle gives 0 and leaves the buffer alone.
    EXPECT_EQ(get_text_face(DcHandle {}, small, sizeof small), 0);
}

// Callback state passed through the LParam; stop_after caps how many faces collect accepts before
// it asks the enumeration to stop.
struct Enumerated {
    std::vector<std::string> faces;
    std::vector<LogFont> fonts;
    std::vector<TextMetric> metrics;
    int stop_after = 1000;
};

// Returns nonzero to continue. With stop_after 3, the third call leaves three faces and 3 < 3 is
// false, so it returns 0 and enumeration stops there.
int collect(const LogFont& font, const TextMetric& metrics, uint32_t font_type, LParam lparam)
{
    Enumerated* out = reinterpret_cast<Enumerated*>(lparam);
    out->faces.push_back(font.face_name);
    out->fonts.push_back(font);
    out->metrics.push_back(metrics);
    EXPECT_EQ(font_type, uint32_t(TRUETYPE_FONTTYPE));
    return int(out->faces.size()) < out->stop_after;
}

TEST_F(FontTest, EnumeratingFacesFindsANameExactlyOnceOrNotAtAll)
{
    Enumerated all;
    // A null family lists every face, and the result is 1 when the callback never stopped it.
    EXPECT_EQ(enum_font_families(dc, nullptr, collect, LParam(&all)), 1);
    EXPECT_GT(all.faces.size(), 20u);

    Enumerated courier;
    // The name matches regardless of case but is reported in its installed spelling, and exactly
    // once.
    EXPECT_EQ(enum_fonts(dc, "courier new", collect, LParam(&courier)), 1);
    ASSERT_EQ(courier.faces, std::vector<std::string> { "Courier New" });
    EXPECT_EQ(courier.fonts[0].pitch_and_family, FIXED_PITCH | FF_MODERN);
    EXPECT_EQ(courier.fonts[0].char_set, ANSI_CHARSET);
    EXPECT_EQ(courier.fonts[0].height, courier.metrics[0].height);
    // The enumerated LogFont height equals the TextMetric cell height, 16 for Courier New.
    EXPECT_EQ(courier.metrics[0].height, 16);

    Enumerated none;
    // An unknown face enumerates nothing and still returns 1.
    EXPECT_EQ(enum_fonts(dc, "No Such Face", collect, LParam(&none)), 1);
    EXPECT_TRUE(none.faces.empty());

    Enumerated stopped;
    stopped.stop_after = 3;
    // An empty name lists all faces like null; the callback stops after three, and its 0 becomes
    // the result.
    EXPECT_EQ(enum_font_families(dc, "", collect, LParam(&stopped)), 0);
    EXPECT_EQ(stopped.faces.size(), 3u);
    // A null DC enumerates nothing useful and returns 0.
    EXPECT_EQ(enum_fonts(DcHandle {}, nullptr, collect, LParam(&stopped)), 0);
    DcHandle info = create_ic("DISPLAY");
    Enumerated on_info;
    // An information context enumerates like a memory DC.
    EXPECT_EQ(enum_fonts(info, "Arial", collect, LParam(&on_info)), 1);
    EXPECT_EQ(on_info.faces.size(), 1u);
    delete_dc(info);
}

TEST_F(FontTest, AFontDeletedWhileSelectedMeasuresUntilDeselected)
{
    use_font("Courier New", -16);
    GdiObject font = get_current_object(dc, OBJ_FONT);
    // Deleting the selected font succeeds, yet the DC still measures with it; 0x36 is Courier
    // New's pitch/family value.
    EXPECT_TRUE(delete_object(font));
    TextMetric m;
    ASSERT_TRUE(get_text_metrics(dc, m));
    EXPECT_EQ(m.pitch_and_family, 0x36);
    select_object(dc, get_stock_object(SYSTEM_FONT));
    // Once another font replaces it, the deleted handle is gone and reports type 0.
    EXPECT_EQ(get_object_type(font), 0);
}

TEST_F(FontTest, AGdiResetForgetsFontsAndTheStockFontsComeBack)
{
    GdiObject font = create_font(-20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    LogFont got;
    ASSERT_TRUE(get_object(font, got));
    uint32_t epoch = font_gdi_epoch();
    dc_reset(); // drops every DC and GDI object without telling the font module
    DcHandle fresh = create_compatible_dc(DcHandle {});
    // font_gdi_epoch moves across dc_reset, and new fonts and the stock system font still work
    // afterwards.
    EXPECT_NE(font_gdi_epoch(), epoch);
    GdiObject other = create_font(-30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Times");
    ASSERT_TRUE(get_object(other, got));
    EXPECT_EQ(got.height, -30);
    TextMetric m;
    ASSERT_TRUE(get_text_metrics(fresh, m));
    // A weight of 700 shows that the fresh DC holds the stock system font.
    EXPECT_EQ(m.weight, 700); // the system font
}

TEST_F(FontTest, TheSameFontIsRealizedOnceAndMeasuresTheSameEveryTime)
{
    LogFont font;
    font.height = -16;
    std::strcpy(font.face_name, "Arial");
    uint32_t first = font_realize(font);
    std::strcpy(font.face_name, "ARIAL");
    // The face differs only in case, so the same realized font id comes back.
    EXPECT_EQ(font_realize(font), first);
    font_metrics_reset();
    uint32_t again = font_realize(font);
    // After font_metrics_reset the old id no longer resolves and the same LogFont gets a new id.
    EXPECT_NE(again, first); // ids are not used twice
    EXPECT_EQ(font_realized(first), nullptr);
    ASSERT_NE(font_realized(again), nullptr);
    // 17 matches the Arial -16 row of the metrics table.
    EXPECT_EQ(font_realized(again)->metrics.height, 17);
}

} // namespace
