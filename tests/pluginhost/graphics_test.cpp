// Graphics contexts for plug-ins on 4 x 4 pixels worked by hand: the drawing modes from bitmaps
// in memory (bottom-up and top-down) and from DCs, stretch modes, colour records, masks and
// what a released mask context leaves behind.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/shape.h"
#include "runtime/display/draw/palette.h"
#include "runtime/plugins/host/graphics.h"
#include "tests/pluginhost/memory_dc.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <array>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using pluginhost::MemoryDc;

// Colours are written with red in the low byte and blue in bits 16 to 23; MemoryDib stores each as
// blue, green, red, then 0.
constexpr uint32_t W = 0xFFFFFF, R = 0x0000FF, G = 0x00FF00, B = 0xFF0000, K = 0x000000;
// A mix that is not white, black or any source colour, so a pixel the draw left alone can be told
// from one it wrote.
constexpr uint32_t kBackdrop = 0x336699;

// (0, 0) and (3, 3) are white on the border, (1, 1) white inside.
constexpr std::array<uint32_t, 16> kSource = {
    W, R, G, B, //
    G, W, R, K, //
    B, R, G, R, //
    K, G, B, W, //
};

// A 32-bit bitmap in memory: header and bits, rows in the order the height's sign says.
struct MemoryDib {
    // Zeroed and sized for the whole QovBitmapInfo; only the 40-byte header is written, so any
    // colour table stays 0.
    std::vector<uint8_t> info = std::vector<uint8_t>(sizeof(QovBitmapInfo), 0);
    std::vector<uint8_t> bits;

    // Pixels are given top row first; for a bottom-up bitmap the last row is written first, so
    // both layouts hold the same picture.
    MemoryDib(const uint32_t* pixels, int width, int height, bool top_down)
    {
        QovBitmapInfoHeader h {};
        h.size = 40;
        h.width = width;
        // A negative height marks rows stored top row first.
        h.height = top_down ? -height : height;
        h.planes = 1;
        h.bit_count = 32;
        std::memcpy(info.data(), &h, sizeof h);
        for (int row = 0; row < height; row++) {
            int y = top_down ? row : height - 1 - row;
            for (int x = 0; x < width; x++) {
                uint32_t c = pixels[y * width + x];
                // Bytes blue, green, red, then 0: for R = 0x0000FF that is 0, 0, 255, 0.
                bits.insert(bits.end(), { uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0 });
            }
        }
    }
    const QovBitmapInfo* header() const
    {
        return reinterpret_cast<const QovBitmapInfo*>(info.data());
    }
    // Kind 2 names a bitmap in memory through its header and its bits.
    QovDrawTarget target() { return { 2, 0, 0, 0, header(), bits.data(), 0 }; }
};

// Surfaces made through context() are released at TearDown, and pal_reset undoes the palette the
// colour-record test sets.
class GraphicsTest : public pluginhost::NotifyFixture {
protected:
    std::vector<IQovDrawSurface*> made;

    void TearDown() override
    {
        for (IQovDrawSurface* s : made)
            s->vtbl->Release(s);
        pal_reset();
        NotifyFixture::TearDown();
    }
    IQovCallback* callback() { return &session->callback->iface; }
    IQovDrawSurface* context(QovDrawTarget target)
    {
        IQovDrawSurface* surface = nullptr;
        // EXPECT rather than ASSERT: a failure is recorded and null returned, which the callers
        // check themselves.
        EXPECT_EQ(qov_new_gc(callback(), &target, &surface), QOV_OK);
        if (surface)
            made.push_back(surface);
        return surface;
    }
    IQovMask* mask_service()
    {
        void* out = nullptr;
        // The reference this returns is released by the test that asked for it.
        EXPECT_EQ(manager->vtbl->QueryInterface(manager, &QOV_IID_MASK, &out), QOV_OK);
        return static_cast<IQovMask*>(out);
    }
};

// What each mode leaves of source S over destination D (ROP3 on the colours' bits).
uint32_t expected(int mode, uint32_t s, uint32_t d, bool border_white)
{
    // Mode 0 copies; 1 and 36 let white source pixels show the destination; 8 does so only for
    // white joined to the border, here the corners and not (1, 1). Modes 2, 3, 4 and 6 combine the
    // bits and are masked to 24, so mode 4 on R gives 0xFFFF00.
    switch (mode) {
    case 0: return s;
    case 1:
    case 36: return s == W ? d : s;
    case 8: return border_white ? d : s;
    case 2: return s & ~d & W;
    case 3: return (~s | d) & W;
    case 4: return ~s & W;
    case 6: return ~(d | s) & W;
    }
    return 0;
}

TEST_F(GraphicsTest, EveryModeFromBitmapsInMemoryAndFromDcs)
{
    MemoryDib bottom_up(kSource.data(), 4, 4, false);
    MemoryDib top_down(kSource.data(), 4, 4, true);
    MemoryDc from_dc(4, 4);
    from_dc.fill(kSource.data(), 4, 4);
    struct Source {
        const char* name;
        QovDrawTarget target;
    };
    const Source sources[] = {
        { "bottom-up", bottom_up.target() },
        { "top-down", top_down.target() },
        { "dc", from_dc.target() },
    };
    const QovRect whole { 0, 0, 4, 4 };
    // Each source is drawn whole, in every mode, onto a fresh destination filled with the
    // backdrop.
    for (const Source& source : sources) {
        IQovDrawSurface* from = context(source.target);
        ASSERT_NE(from, nullptr);
        for (int mode : { 0, 1, 2, 3, 4, 6, 8, 36 }) {
            MemoryDc to(4, 4);
            std::vector<uint32_t> backdrop(16, kBackdrop);
            to.fill(backdrop.data(), 4, 4);
            IQovDrawSurface* onto = context(to.target());
            ASSERT_EQ(onto->vtbl->DrawDib(onto, &whole, from, &whole, mode, nullptr, 0), QOV_OK)
                << source.name << " mode " << mode;
            std::vector<uint32_t> want;
            for (int i = 0; i < 16; i++)
                want.push_back(expected(mode, kSource[i], kBackdrop, i == 0 || i == 15));
            EXPECT_EQ(to.pixels(4, 4), want) << source.name << " mode " << mode;
        }
    }
}

TEST_F(GraphicsTest, RefusalsDrawNothing)
{
    MemoryDib picture(kSource.data(), 4, 4, false);
    IQovDrawSurface* from = context(picture.target());
    MemoryDc to(4, 4);
    std::vector<uint32_t> backdrop(16, kBackdrop);
    to.fill(backdrop.data(), 4, 4);
    IQovDrawSurface* onto = context(to.target());
    const QovRect whole { 0, 0, 4, 4 };
    const uint8_t form2[8] = { 0, 0, 0, 1, 0, 0, 0, 2 };
    // Mode 5 is refused as not implemented.
    EXPECT_EQ(
        onto->vtbl->DrawDib(onto, &whole, from, &whole, 5, nullptr, 0), QOV_E_NOT_IMPLEMENTED);
    EXPECT_EQ(onto->vtbl->DrawDib(onto, &whole, from, &whole, 0, form2, 0), QOV_E_INVALID_ARGUMENT);
    // Headers a plug-in must not get past.
    struct Bad {
        const char* what;
        void (*spoil)(QovBitmapInfoHeader&);
    };
    // Each row spoils one field of an otherwise good 32-bit header.
    const Bad bad[] = {
        { "short header", [](QovBitmapInfoHeader& h) { h.size = 39; } },
        { "no width", [](QovBitmapInfoHeader& h) { h.width = 0; } },
        { "too tall", [](QovBitmapInfoHeader& h) { h.height = 32768; } },
        { "2 bits", [](QovBitmapInfoHeader& h) { h.bit_count = 2; } },
        { "run-length", [](QovBitmapInfoHeader& h) { h.compression = 1; } },
        { "257 colours", [](QovBitmapInfoHeader& h) { h.colors_used = 257; } },
        { "1 bit, 1 colour",
            [](QovBitmapInfoHeader& h) {
                h.bit_count = 1;
                h.colors_used = 1;
            } },
    };
    for (const Bad& b : bad) {
        MemoryDib spoilt(kSource.data(), 4, 4, false);
        b.spoil(*reinterpret_cast<QovBitmapInfoHeader*>(spoilt.info.data()));
        IQovDrawSurface* source = context(spoilt.target());
        EXPECT_EQ(onto->vtbl->DrawDib(onto, &whole, source, &whole, 0, nullptr, 0),
            QOV_E_INVALID_ARGUMENT)
            << b.what;
    }
    // No refused call drew anything: the destination is still all backdrop.
    EXPECT_EQ(to.pixels(4, 4), backdrop);

    // A source rectangle past the bitmap is cut, and the destination with it.
    const QovRect past { .top = 2, .left = 2, .bottom = 6, .right = 6 };
    const QovRect target { .top = 0, .left = 0, .bottom = 4, .right = 4 };
    EXPECT_EQ(onto->vtbl->DrawDib(onto, &target, from, &past, 0, nullptr, 0), QOV_OK);
    std::vector<uint32_t> want = backdrop;
    // Target (0, 0) takes source row 2, column 2, which is index 2 × 4 + 2 = 10.
    want[0] = kSource[10];
    want[1] = kSource[11];
    want[4] = kSource[14];
    want[5] = kSource[15];
    EXPECT_EQ(to.pixels(4, 4), want);
}

// Shrinking two pixels (white, black) into one: BLACKONWHITE ANDs them, COLORONCOLOR keeps the
// first.
TEST_F(GraphicsTest, MonochromeBitmapsAreShrunkBlackOnWhite)
{
    struct Case {
        uint16_t bits;
        uint32_t pixel;
    };
    // 1 bit per pixel gives black and 8 bits give white, from the same white-then-black pair.
    for (Case c : { Case { 1, K }, Case { 8, W } }) {
        // A 40-byte header then two 4-byte colour entries; entry 0 stays black.
        std::vector<uint8_t> info(40 + 2 * 4, 0);
        QovBitmapInfoHeader h {};
        h.size = 40;
        h.width = 2;
        h.height = 1;
        h.planes = 1;
        h.bit_count = c.bits;
        h.colors_used = 2;
        std::memcpy(info.data(), &h, sizeof h);
        // Entry 1 starts at offset 44: its blue, green and red bytes are set to 255.
        info[40 + 4] = info[40 + 5] = info[40 + 6] = 255; // entry 1 white
        // For 1 bit the top bit is the first pixel, so 0x80 is white then black; for 8 bits the
        // bytes 1, 0 index white then black. The row is padded to 4 bytes.
        uint8_t bits[4] = { uint8_t(c.bits == 1 ? 0x80 : 1), 0, 0, 0 }; // white, black
        QovDrawTarget source { 2, 0, 0, 0, reinterpret_cast<const QovBitmapInfo*>(info.data()),
            bits, 0 };
        MemoryDc to(1, 1);
        IQovDrawSurface* onto = context(to.target());
        IQovDrawSurface* from = context(source);
        const QovRect one { 0, 0, 1, 1 };
        const QovRect two { .top = 0, .left = 0, .bottom = 1, .right = 2 };
        // A two-pixel source drawn into one pixel forces the shrink.
        ASSERT_EQ(onto->vtbl->DrawDib(onto, &one, from, &two, 0, nullptr, 0), QOV_OK);
        EXPECT_EQ(to.pixels(1, 1)[0], c.pixel) << c.bits << " bits";
    }
}

// A monochrome DC draws its 0 bits in the text colour and its 1 bits in the background colour:
// the record's foreground in RGB, its background as the palette entry of the fifth byte.
TEST_F(GraphicsTest, ColourRecordsSetTextAndBackground)
{
    // Palette entries red, green and blue, used as they are, so entry 2 is blue.
    const plat::PaletteEntry three[] = { { 255, 0, 0, 0 }, { 0, 255, 0, 0 }, { 0, 0, 255, 0 } };
    ASSERT_TRUE(pal_set_palette(plat::create_palette(three, 3), kPalFlagNoStatic, PalUse::as_is));
    // A 2 × 1 monochrome DC in which black gives a 0 bit and white a 1 bit.
    MemoryDc mono(2, 1, 1);
    const uint32_t pair[2] = { K, W };
    mono.fill(pair, 2, 1);
    IQovDrawSurface* from = context(mono.target());
    MemoryDc to(2, 1);
    IQovDrawSurface* onto = context(to.target());
    const QovRect both { .top = 0, .left = 0, .bottom = 1, .right = 2 };
    // Foreground bytes 0x10, 0x20, 0x30 read as red, green, blue give 0x302010; the fifth byte, 2,
    // picks palette entry 2.
    const uint8_t colors[8] = { 0x10, 0x20, 0x30, 1, 2, 0x99, 0x99, 0 };
    ASSERT_EQ(onto->vtbl->DrawDib(onto, &both, from, &both, 0, colors, 0), QOV_OK);
    // The black pixel takes the text colour and the white one the background.
    EXPECT_EQ(to.pixels(2, 1), (std::vector<uint32_t> { 0x302010, B }));
}

TEST_F(GraphicsTest, MasksFromBitmapsAndSurfacesGoWithTheirContext)
{
    IQovMask* masks = mask_service();
    MemoryDib picture(kSource.data(), 4, 4, true);
    MemoryDc from_dc(4, 4);
    from_dc.fill(kSource.data(), 4, 4);
    IQovDrawSurface* dib_surface = context(picture.target());
    IQovDrawSurface* dc_surface = context(from_dc.target());
    struct Case {
        const char* what;
        std::function<QovResult(IQovDrawSurface**)> make;
        std::array<bool, 16> marked; // white in the mask
    };
    // Colour masks mark every white pixel, while mattes mark only the corners, the whites joined
    // to the border.
    std::array<bool, 16> whites {}, border {};
    for (int i = 0; i < 16; i++)
        whites[size_t(i)] = kSource[size_t(i)] == W;
    border[0] = border[15] = true;
    const Case cases[] = {
        { "colour from a bitmap",
            [&](IQovDrawSurface** out) {
                return masks->vtbl->ColorMaskFromDib(
                    masks, picture.header(), picture.bits.data(), out, 1);
            },
            whites },
        { "matte from a bitmap",
            [&](IQovDrawSurface** out) {
                return masks->vtbl->MatteMaskFromDib(
                    masks, picture.header(), picture.bits.data(), out, 1);
            },
            border },
        { "colour from a surface",
            [&](IQovDrawSurface** out) {
                return masks->vtbl->ColorMaskFromSurface(masks, dib_surface, out, 1);
            },
            whites },
        { "matte from a DC",
            [&](IQovDrawSurface** out) {
                return masks->vtbl->MatteMaskFromSurface(masks, dc_surface, out, 1);
            },
            border },
    };
    // Each mask comes back locked with kind 3, and its DC and bitmap go away when it is released.
    for (const Case& c : cases) {
        IQovDrawSurface* mask = nullptr;
        ASSERT_EQ(c.make(&mask), QOV_OK) << c.what;
        ASSERT_NE(mask, nullptr) << c.what;
        QovDrawTarget t {};
        ASSERT_EQ(mask->vtbl->GetTarget(mask, &t), QOV_OK);
        EXPECT_EQ(t.kind, 3);
        plat::DcHandle dc { t.dc };
        std::vector<uint32_t> got, want;
        for (int i = 0; i < 16; i++) {
            // The top 8 bits are dropped before comparing.
            got.push_back(plat::get_pixel(dc, i % 4, i / 4) & 0xFFFFFF);
            want.push_back(c.marked[size_t(i)] ? W : K);
        }
        EXPECT_EQ(got, want) << c.what;
        EXPECT_EQ(mask->vtbl->Retarget(mask, &t), QovResult(-1)) << c.what; // locked
        mask->vtbl->Release(mask);
        // Type 0 means the bitmap object no longer exists.
        EXPECT_EQ(plat::get_object_type(plat::GdiObject { t.bitmap }), 0) << c.what;
        EXPECT_EQ(plat::save_dc(dc), 0) << c.what; // the DC is gone too
    }
    // A picture whose border has no white gives no matte, and no error.
    const uint32_t none[16] = {};
    MemoryDib black(none, 4, 4, false);
    // Preset to a non-null pointer so the test sees MatteMaskFromDib clear it.
    IQovDrawSurface* mask = reinterpret_cast<IQovDrawSurface*>(&black);
    EXPECT_EQ(
        masks->vtbl->MatteMaskFromDib(masks, black.header(), black.bits.data(), &mask, 1), QOV_OK);
    EXPECT_EQ(mask, nullptr);
    EXPECT_EQ(
        masks->vtbl->MatteMaskFromDib(masks, nullptr, nullptr, &mask, 1), QOV_E_INVALID_ARGUMENT);
    masks->vtbl->Release(masks);
}

TEST_F(GraphicsTest, NewContextsByKindAndTheirDepth)
{
    MemoryDc dc(4, 4);
    MemoryDib picture(kSource.data(), 4, 4, false);
    // A target of kind 1 by DC id, a bitmap in memory and MemoryDc's own target.
    QovDrawTarget targets[] = {
        { 1, dc.dc.id, 0, 0, nullptr, nullptr, 0 },
        picture.target(),
        dc.target(),
    };
    for (const QovDrawTarget& t : targets) {
        IQovDrawSurface* surface = context(t);
        ASSERT_NE(surface, nullptr) << t.kind;
        int32_t depth = 0;
        EXPECT_EQ(surface->vtbl->GetDepth(surface, &depth), QOV_OK) << t.kind;
        // All three report a depth of 32 bits here.
        EXPECT_EQ(depth, 32) << t.kind;
        QovDrawTarget back {};
        EXPECT_EQ(surface->vtbl->GetTarget(surface, &back), QOV_OK);
        // GetTarget gives back exactly the bytes that were passed in.
        EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0) << t.kind;
        EXPECT_EQ(surface->vtbl->Retarget(surface, &targets[2]), QOV_OK) << t.kind; // unlocked
    }
    // Kind 4 is refused.
    QovDrawTarget other { 4, dc.dc.id, 0, 0, nullptr, nullptr, 0 };
    // Preset to a non-null pointer so the test sees qov_new_gc clear it on failure.
    IQovDrawSurface* surface = reinterpret_cast<IQovDrawSurface*>(&dc);
    EXPECT_EQ(qov_new_gc(callback(), &other, &surface), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(surface, nullptr);
}

} // namespace
