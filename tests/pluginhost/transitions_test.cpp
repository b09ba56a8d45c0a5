// Plug-in transitions: the registry the plug-in system's start builds from the fixture library
// senders.p32, the report of missing names (message 24, once per name), and runs of its actor
// on the virtual clock: parameters from the icon or the piece-level record, pacing to the
// duration, Esc, and the plain copy when creation fails.
#include "platform/kernel/clock.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "runtime/base/symdict.h"
#include "runtime/display/screen/fx.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/assets/transitions.h"
#include "tests/platform/gdi_test_support.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using gditest::Canvas;

constexpr int32_t kWidth = 8, kHeight = 2;

Canvas* g_target = nullptr;
std::vector<std::string> g_frames; // distinct states of the target seen while waiting
int g_waits_before_escape = -1;

std::string picture(const Canvas& canvas)
{
    std::string text;
    for (int32_t y = 0; y < kHeight; y++)
        text += (y ? "|" : "") + canvas.row(y, 0, kWidth);
    return text;
}

void watch(uint32_t max_ms)
{
    if (g_target) {
        std::string now = picture(*g_target);
        if (g_frames.empty() || g_frames.back() != now)
            g_frames.push_back(now);
    }
    if (g_waits_before_escape > 0 && --g_waits_before_escape == 0)
        plat::post_message(plat::WindowHandle {}, plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    plat::clock_advance(max_ms == plat::INFINITE ? 1 : max_ms);
}

const char* const kPiece = R"(kind PCRS
icon map "Top" {
    icon display "One" {
        transition plugin "slide" parameters "01" duration "0.2"
    }
    icon display "Nowhere" {
        transition plugin "Nowhere"
    }
}
)";

class TransitionsTest : public pluginhost::VozovaFixture {
protected:
    void SetUp() override
    {
        VozovaFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(symdict_create(), 0);
        put("senders.p32", "exe/VOZOVA/senders.p32");
        transitions_install();
        ASSERT_EQ(qov_services_start(), 1);
        ASSERT_EQ(open_piece_file(kPiece), 0);
        plat::clock_set_wait_hook(watch);
        g_frames.clear();
        g_waits_before_escape = -1;
    }
    void TearDown() override
    {
        g_target = nullptr;
        qov_services_stop();
        transitions_uninstall();
        symdict_release();
        VozovaFixture::TearDown();
    }
    static int made(const char* name) { return counter("senders.p32", name); }
    // Sets a switch of the fixture library (loaded while the services run).
    static void set(const char* name, int value)
    {
        plat::ModuleHandle module = plat::load_library("T:\\exe\\VOZOVA\\senders.p32");
        auto* at = static_cast<int*>(plat::get_proc_address(module, name));
        ASSERT_NE(at, nullptr);
        *at = value;
        plat::free_library(module);
    }
    // Runs transition n from a black source onto a white target: the frames seen, then the
    // last, and whether it ran.
    std::vector<std::string> run(int n, const char* name, IconId icon, FxSettings settings,
        const std::vector<uint8_t>* parameters, bool& ran)
    {
        Canvas source(kWidth, kHeight), target(kWidth, kHeight);
        plat::pat_blt(source.dc, 0, 0, kWidth, kHeight, plat::BLACKNESS);
        g_target = &target;
        Rect all { 0, 0, kWidth, kHeight };
        FxPluginRun job { name, target.dc, source.dc, all, all, icon, kPropFxIcon, parameters,
            &settings };
        ran = transition_run_plexa(n, job);
        g_target = nullptr;
        std::vector<std::string> frames = g_frames;
        frames.push_back(picture(target));
        g_frames.clear();
        return frames;
    }
};

TEST_F(TransitionsTest, TheRegistryKeepsOneEntryPerNameAndNoCutNames)
{
    std::vector<std::string> names = fx_registry_names();
    ASSERT_EQ(names.size(), 2u); // "Slide" and "SLIDE" leave one; the long name is left out
    EXPECT_EQ(names[0], "Broken");
    EXPECT_EQ(fx_find_plugin("broken"), 1);
    EXPECT_EQ(fx_find_plugin("sLiDe"), 2);
    EXPECT_EQ(fx_find_plugin("ATransitionNameLongerThan32Chars"), 0);
    EXPECT_EQ(fx_find_plugin("ATransitionNameLongerThan32Chars!"), 0);
    EXPECT_EQ(fx_find_plugin(""), 0);
    qov_services_stop();
    EXPECT_TRUE(fx_registry_names().empty());
    EXPECT_EQ(fx_find_plugin("Slide"), 0);
}

TEST_F(TransitionsTest, AMissingNameIsReportedOnceAndCopiedPlainly)
{
    answer(1);
    bool ran = true;
    FxSettings settings;
    settings.duration = 200;
    std::vector<std::string> frames
        = run(0, "Nowhere", piece_icon("Nowhere"), settings, nullptr, ran);
    EXPECT_FALSE(ran);
    EXPECT_EQ(frames.back(), "........|........"); // the caller copies
    EXPECT_EQ(fx_report_missing("NOWHERE"), 1); // reported before, shown no more
    EXPECT_EQ(plat::script_has_next(), false);
}

TEST_F(TransitionsTest, TheActorRevealsByTheElapsedTimeWithTheIconsParameters)
{
    int slide = fx_find_plugin("Slide");
    FxSettings settings;
    settings.duration = 200;
    settings.smoothness = 0;
    bool ran = false;
    std::vector<std::string> frames
        = run(slide, "Slide", piece_icon("One"), settings, nullptr, ran);
    EXPECT_TRUE(ran);
    EXPECT_EQ(made("senders_slide_parameter"), 1);
    EXPECT_EQ(made("senders_slide_begun"), 1);
    EXPECT_EQ(made("senders_slide_ended"), 1);
    EXPECT_EQ(made("senders_slide_steps"), 10); // a frame every 20 ms
    EXPECT_EQ(made("senders_slide_last_elapsed"), 200);
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0], "........|........");
    EXPECT_EQ(frames.back(), "########|########");
    // Halfway through, the left half.
    bool half = false;
    for (const std::string& f : frames)
        half = half || f == "####....|####....";
    EXPECT_TRUE(half);
}

TEST_F(TransitionsTest, AnActorThatNeverEndsIsStoppedByTheClockOrEsc)
{
    int slide = fx_find_plugin("Slide");
    FxSettings settings;
    settings.duration = 200;
    bool ran = true;
    // The piece-level record's parameters: 2, never done; the clock stops it at the duration.
    std::vector<uint8_t> parameters { 2 };
    std::vector<std::string> frames = run(slide, "Slide", 0, settings, &parameters, ran);
    EXPECT_FALSE(ran); // the caller copies what is left
    EXPECT_EQ(made("senders_slide_parameter"), 2);
    EXPECT_EQ(made("senders_slide_steps"), 10);
    EXPECT_EQ(made("senders_slide_ended"), 1);
    g_waits_before_escape = 3;
    frames = run(slide, "Slide", piece_icon("One"), settings, nullptr, ran);
    EXPECT_FALSE(ran);
    EXPECT_LT(made("senders_slide_steps"), 20);
    EXPECT_EQ(made("senders_slide_ended"), 2);
    EXPECT_NE(frames.back(), "########|########");
}

TEST_F(TransitionsTest, FailingCreationCopiesPlainly)
{
    FxSettings settings;
    settings.duration = 200;
    bool ran = true;
    (void)run(fx_find_plugin("Broken"), "Broken", 0, settings, nullptr, ran); // no actor
    EXPECT_FALSE(ran);
    answer(1);
    (void)run(99, "Slide", 0, settings, nullptr, ran); // no such entry: reported, copied
    EXPECT_FALSE(ran);
    int slide = fx_find_plugin("Slide");
    std::vector<uint8_t> refused { 0xEE };
    (void)run(slide, "Slide", 0, settings, &refused, ran); // StreamInProps fails
    EXPECT_FALSE(ran);
    EXPECT_EQ(made("senders_slide_parameter"), 0xEE);
    set("senders_refuse_assets", 1);
    (void)run(slide, "Slide", 0, settings, nullptr, ran); // the asset is not made
    EXPECT_FALSE(ran);
    EXPECT_EQ(made("senders_slide_begun"), 0);
    set("senders_refuse_assets", 0);
    std::vector<uint8_t> done { 1 };
    (void)run(slide, "Slide", 0, settings, &done, ran);
    EXPECT_TRUE(ran);
}

} // namespace
