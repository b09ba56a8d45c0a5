// The host callback's small services: numbered blocks, the utility tables, windows and
// dialogs that do nothing here, application texts, the progress window, palette colours and
// the browser.
#include "platform/gdi/palette.h"
#include "platform/kernel/process.h"
#include "platform/window/window.h"
#include "runtime/display/draw/palette.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/host/hostservices.h"
#include "runtime/plugins/host/values.h"
#include "runtime/ui/dialogs/dlg_progress.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace qov_builtin;

// Each test gets the host callback's handle and utility tables, asked for through the fixture's
// manager. TearDown releases whichever was obtained, then calls dlg_progress_reset and pal_reset,
// because the progress and palette tests change that state.
class HostServicesTest : public pluginhost::NotifyFixture {
protected:
    IQovHandles* handles = nullptr;
    IQovUtils* utils = nullptr;

    void SetUp() override
    {
        NotifyFixture::SetUp();
        // After a fatal failure in the base SetUp, nothing is asked for. Both pointers stay null,
        // so TearDown's checks skip their release.
        if (HasFatalFailure())
            return;
        handles = ask<IQovHandles>(QOV_IID_HANDLES);
        utils = ask<IQovUtils>(QOV_IID_UTILS);
    }
    void TearDown() override
    {
        // A pointer stays null when its QueryInterface failed, so only obtained interfaces are
        // released.
        if (utils)
            utils->vtbl->Release(utils);
        if (handles)
            handles->vtbl->Release(handles);
        dlg_progress_reset();
        pal_reset();
        NotifyFixture::TearDown();
    }
    // Another interface of the same callback object.
    template <typename T> T* ask(const QovGuid& iid)
    {
        void* out = nullptr;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void. On failure the error is recorded and the null out is returned.
        EXPECT_EQ(manager->vtbl->QueryInterface(manager, &iid, &out), QOV_OK);
        return static_cast<T*>(out);
    }
    // Asks for a new numbered block of size bytes, 16 by default, and returns its number.
    int32_t fresh(int32_t size = 16) { return handles->vtbl->NewHandle(handles, size); }
};

// The table starts with 32 numbers. The 33rd request grows it by 32 to 64 entries. Disposed
// numbers queue behind the entries that were still free, in the order they were disposed.
TEST_F(HostServicesTest, TheHandleTableGrowsBy32AndReusesNumbersInTheOrderTheyWereFreed)
{
    const IQovHandlesVtbl* h = handles->vtbl;
    for (int32_t n = 1; n <= 32; n++)
        ASSERT_EQ(fresh(), n);
    EXPECT_EQ(fresh(), 33); // the table grew to 64
    h->DisposeHandle(handles, 5);
    h->DisposeHandle(handles, 2);
    // Number 0, an already free number and a number past the grown table are all ignored, so none
    // of them enters the free queue.
    h->DisposeHandle(handles, 0); // nothing
    h->DisposeHandle(handles, 5); // already free: nothing
    h->DisposeHandle(handles, 65); // outside: nothing
    EXPECT_EQ(fresh(), 34); // the grown entries come first
    for (int32_t n = 35; n <= 64; n++)
        ASSERT_EQ(fresh(), n);
    // Entries 34 to 64 are used up, so the queued 5 and then 2 come back in disposal order.
    EXPECT_EQ(fresh(), 5);
    EXPECT_EQ(fresh(), 2);
    // The free queue is empty, so the table grows again and hands out 65.
    EXPECT_EQ(fresh(), 65);
    // A negative size is refused with number 0.
    EXPECT_EQ(h->NewHandle(handles, -1), 0);
}

TEST_F(HostServicesTest, HandleSizesLocksAndDetachingCheckTheNumber)
{
    const IQovHandlesVtbl* h = handles->vtbl;
    // The block comes zero-filled, which the check on its last byte (index 7) shows.
    int32_t n = h->NewHandleClear(handles, 8);
    ASSERT_EQ(n, 1);
    auto* bytes = static_cast<uint8_t*>(h->LockHandle(handles, n));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[7], 0);
    std::memcpy(bytes, "kept", 5);
    h->UnlockHandle(handles, n);
    // Growing from 8 to 100 bytes keeps the earlier contents, as the check after relocking shows.
    EXPECT_EQ(h->SetHandleSize(handles, n, 100), 1);
    EXPECT_EQ(h->GetHandleSize(handles, n), 100);
    bytes = static_cast<uint8_t*>(h->LockHandle(handles, n));
    EXPECT_STREQ(reinterpret_cast<char*>(bytes), "kept");
    h->UnlockHandle(handles, n);
    // 2 is inside the table but unallocated, 33 is past the table, and 0, -1 and 9000 are out of
    // range. All give 0 or null.
    for (int32_t outside : { 0, -1, 2, 33, 9000 }) {
        EXPECT_EQ(h->GetHandleSize(handles, outside), 0) << outside;
        EXPECT_EQ(h->SetHandleSize(handles, outside, 4), 0) << outside;
        EXPECT_EQ(h->LockHandle(handles, outside), nullptr) << outside;
        // Unlocking a bad number has no effect and does not fail.
        h->UnlockHandle(handles, outside);
    }
    // A negative size is refused and leaves the block at 100 bytes.
    EXPECT_EQ(h->SetHandleSize(handles, n, -1), 0);
    EXPECT_EQ(h->GetHandleSize(handles, n), 100);
    EXPECT_GT(h->FreeMemory(handles), 0);

    auto* detach = ask<IQovHandleDetach>(QOV_IID_HANDLE_DETACH);
    // Detaching hands the block itself to the caller and frees the number in the table.
    uint32_t block = detach->vtbl->DetachHandle(detach, n);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(detach->vtbl->DetachHandle(detach, n), 0u); // twice: nothing
    EXPECT_EQ(h->GetHandleSize(handles, n), 0);
    // The detached block keeps its 100 bytes and is freed here with mem_free, outside the table.
    EXPECT_EQ(mem_size(MemHandle { block }), 100u); // the caller's now
    (void)mem_free(MemHandle { block });
    // Numbers 2 to 32 were already free, so the detached number 1 queues behind them and 2 comes
    // out first.
    EXPECT_EQ(fresh(), 2); // the freed number waits behind the table's other free ones
    detach->vtbl->Release(detach);
}

TEST_F(HostServicesTest, HandleToStringValueDetachesTheBlockThroughEitherTable)
{
    auto* values = ask<IQovValues>(QOV_IID_VALUES);
    // The same conversion runs through both tables. SCOPED_TRACE labels any failure with the table
    // used.
    for (int through_utils = 0; through_utils < 2; through_utils++) {
        SCOPED_TRACE(through_utils ? "IQovUtils" : "IQovValues");
        int32_t n = fresh(6);
        // Six bytes copy "hello" with its terminator into the block.
        std::memcpy(handles->vtbl->LockHandle(handles, n), "hello", 6);
        handles->vtbl->UnlockHandle(handles, n);
        QovValue text {};
        auto convert = [&](int32_t number, QovValue* out) {
            return through_utils ? utils->vtbl->HandleToStringValue(utils, number, out)
                                 : values->vtbl->HandleToStringValue(values, number, out);
        };
        ASSERT_EQ(convert(n, &text), QOV_OK);
        char buffer[16] = "";
        EXPECT_EQ(values->vtbl->ValueToString(values, &text, buffer, sizeof buffer), QOV_OK);
        EXPECT_STREQ(buffer, "hello");
        // The conversion detached the block into the value, so the number now reports size 0.
        EXPECT_EQ(handles->vtbl->GetHandleSize(handles, n), 0); // out of the table
        // Prefilled with a nonzero type, so the test can see the conversion overwrite it.
        QovValue none { 3, 77 };
        EXPECT_EQ(convert(n, &none), QOV_OK);
        // Converting a number that no longer names a block still succeeds but yields type 0, not a
        // string.
        EXPECT_EQ(none.type, 0); // never a string naming no block
        EXPECT_EQ(values->vtbl->ReleaseValue(values, &text), QOV_OK);
    }
    values->vtbl->Release(values);
}

TEST_F(HostServicesTest, UtilsAnswersAsTheValueTableAndOffersNoWindows)
{
    auto* values = ask<IQovValues>(QOV_IID_VALUES);
    const IQovUtilsVtbl* u = utils->vtbl;
    QovValue made {};
    // Values made through IQovUtils read back through IQovValues, and the reverse, because both
    // tables answer for the same values.
    ASSERT_EQ(u->IntegerToValue(utils, 12, &made), QOV_OK);
    int32_t number = 0;
    EXPECT_EQ(values->vtbl->ValueToInteger(values, &made, &number), QOV_OK);
    EXPECT_EQ(number, 12);
    EXPECT_EQ(u->ValueToInteger(utils, &made, &number), QOV_OK);
    EXPECT_EQ(u->ReleaseValue(utils, &made), QOV_OK);
    QovRect rect { 1, 2, 3, 4 };
    ASSERT_EQ(u->RectToValue(utils, &rect, &made), QOV_OK);
    QovRect back {};
    EXPECT_EQ(values->vtbl->ValueToRect(values, &made, &back), QOV_OK);
    EXPECT_EQ(std::memcmp(&back, &rect, sizeof rect), 0);
    EXPECT_EQ(values->vtbl->ReleaseValue(values, &made), QOV_OK);
    values->vtbl->Release(values);

    auto* windows = ask<IQovWindows>(QOV_IID_WINDOWS);
    const IQovWindowsVtbl* w = windows->vtbl;
    // Window1 to Window11 are called with zero arguments on both the windows table and the utils
    // table.
    const QovResult window_answers[] = {
        w->Window1(windows, 0),
        w->Window2(windows, 0),
        w->Window3(windows, 0, 0, 0),
        w->Window4(windows, 0),
        w->Window5(windows, 0, 0),
        w->Window6(windows, 0, 0, 0, 0),
        w->Window7(windows, 0),
        w->Window8(windows, 0, 0, 0),
        w->Window9(windows, 0),
        w->Window10(windows, 0),
        w->Window11(windows, 0),
    };
    const QovResult utils_answers[] = {
        u->Window1(utils, 0),
        u->Window2(utils, 0),
        u->Window3(utils, 0, 0, 0),
        u->Window4(utils, 0),
        u->Window5(utils, 0, 0),
        u->Window6(utils, 0, 0, 0, 0),
        u->Window7(utils, 0),
        u->Window8(utils, 0, 0, 0),
        u->Window9(utils, 0),
        u->Window10(utils, 0),
        u->Window11(utils, 0),
    };
    for (int i = 0; i < 11; i++) {
        // Only Window5 (index 4) answers QOV_OK. Every other slot on both tables reports
        // QOV_E_NOT_IMPLEMENTED.
        QovResult expected = i == 4 ? QOV_OK : QOV_E_NOT_IMPLEMENTED;
        EXPECT_EQ(window_answers[i], expected) << "Window" << i + 1;
        EXPECT_EQ(utils_answers[i], expected) << "Utils Window" << i + 1;
    }
    windows->vtbl->Release(windows);
    EXPECT_EQ(u->Reserved1(utils, 0), QOV_E_NOT_IMPLEMENTED);
    EXPECT_EQ(u->Reserved5(utils, 0, 0, 0, 0, 0), QOV_E_NOT_IMPLEMENTED);
    // Reserved6 and Reserved7 succeed, while Reserved1 and Reserved5 do not.
    EXPECT_EQ(u->Reserved6(utils, 0), QOV_OK);
    EXPECT_EQ(u->Reserved7(utils, 0), QOV_OK);

    auto* dialogs = ask<IQovDialogs>(QOV_IID_DIALOGS);
    // Dialog boxes never open here and return -1.
    EXPECT_EQ(dialogs->vtbl->DialogBox(dialogs, nullptr, "x", nullptr), -1);
    EXPECT_EQ(dialogs->vtbl->DialogBoxParam(dialogs, nullptr, "x", nullptr, 5), -1);
    EXPECT_EQ(u->DialogBox(utils, nullptr, "x", nullptr), -1);
    // module points at itself before the call, so the null check proves GetAppWindow wrote it.
    void* module = &module;
    uint32_t id = 0;
    EXPECT_EQ(dialogs->vtbl->GetAppWindow(dialogs, &module, &id), QOV_OK);
    EXPECT_EQ(module, nullptr);
    // The application window's id is the fixture's own window.
    EXPECT_EQ(id, window.id);
    EXPECT_EQ(dialogs->vtbl->Reserved1(dialogs, 0), QOV_OK);
    dialogs->vtbl->Release(dialogs);
}

TEST_F(HostServicesTest, AppStringsByKind)
{
    auto* info = ask<IQovAppInfo>(QOV_IID_APP_INFO);
    struct Case {
        int32_t kind;
        int32_t size;
        QovResult result;
        const char* text; // null: not compared
    };
    // Kind 1 with a 4-byte buffer keeps 3 characters plus the terminator. Kinds 0, 2 and 3 are in
    // the wrong state, and 7 is unknown. A size of zero or below is invalid. A null text means
    // only that the result must be non-empty.
    static const Case kCases[] = {
        { 1, 64, QOV_OK, "Projector" },
        { 1, 4, QOV_OK, "Pro" }, // cut to the buffer
        { 5, 64, QOV_OK, "Storvel" },
        { 4, 512, QOV_OK, nullptr },
        { 6, 128, QOV_OK, nullptr },
        { 0, 64, QOV_E_WRONG_STATE, nullptr },
        { 2, 64, QOV_E_WRONG_STATE, nullptr },
        { 3, 64, QOV_E_WRONG_STATE, nullptr },
        { 7, 64, QOV_E_UNKNOWN_KIND, nullptr },
        { 1, 0, QOV_E_INVALID_ARGUMENT, nullptr },
        { 1, -3, QOV_E_INVALID_ARGUMENT, nullptr },
    };
    for (const Case& c : kCases) {
        // 512 bytes covers the largest size any case passes.
        char buffer[512] = "";
        EXPECT_EQ(info->vtbl->GetAppString(info, c.kind, buffer, c.size), c.result)
            << c.kind << " " << c.size;
        if (c.text) {
            EXPECT_STREQ(buffer, c.text);
        } else if (c.result == QOV_OK) {
            EXPECT_NE(buffer[0], 0) << c.kind;
        }
    }
    // A null buffer is refused even with a positive size.
    EXPECT_EQ(info->vtbl->GetAppString(info, 1, nullptr, 10), QOV_E_INVALID_ARGUMENT);
    info->vtbl->Release(info);

    auto* alert = ask<IQovAlert>(QOV_IID_ALERT);
    // A null alert text is refused.
    EXPECT_EQ(alert->vtbl->Alert(alert, nullptr), QOV_E_INVALID_ARGUMENT);
    alert->vtbl->Release(alert);
}

TEST_F(HostServicesTest, ProgressScalesTo1000AndIsOneAtATime)
{
    // The dialog class is registered first so that Open can create the progress window.
    ASSERT_EQ(dlg_progress_register_class(), 1);
    auto* progress = ask<IQovProgress>(QOV_IID_PROGRESS);
    const IQovProgressVtbl* p = progress->vtbl;
    ASSERT_EQ(p->Open(progress, 1), QOV_OK);
    // While one progress window is open, a second Open is refused as busy.
    EXPECT_EQ(p->Open(progress, 0), QOV_E_BUSY);
    plat::WindowHandle bar = plat::get_dlg_item(dlg_progress_window(), kProgressBar);
    struct Step {
        int32_t done;
        uint32_t total;
        int32_t position;
    };
    // position is done*1000/total, clamped to 0..1000, and 0 when total is 0. Worked cases: 1/3
    // gives 333. INT_MAX*1000 overflows 32 bits, so the product needs 64 bits before clamping to
    // 1000. -7 clamps to 0. A total of 4000000000 (above INT_MAX) with done 2000000000 gives 500.
    static const Step kSteps[] = {
        { 5, 0, 0 },
        { 1, 3, 333 },
        { 3, 3, 1000 },
        { INT_MAX, 2, 1000 }, // needs 64 bits, then clamped
        { -7, 3, 0 },
        { 2000000000, 4000000000u, 500 },
    };
    for (const Step& s : kSteps) {
        EXPECT_EQ(p->SetProgress(progress, s.done, s.total), QOV_OK);
        // Window long 0 of the bar holds its position.
        EXPECT_EQ(plat::get_window_long(bar, 0), s.position) << s.done << "/" << s.total;
    }
    // The percent signs must appear as written, not be read as format directives.
    EXPECT_EQ(p->SetText(progress, "100%s %n done"), QOV_OK); // plain text, never a format
    // An 80-character title is accepted.
    EXPECT_EQ(p->SetTitle(progress, std::string(80, 't').c_str()), QOV_OK);
    EXPECT_EQ(p->CheckCancel(progress), 0);
    // Close waits for the dialog's 300 ms minimum showing time, so the test clock is moved past
    // it.
    plat::clock_advance(300); // the dialog shows for 300 ms at least
    EXPECT_EQ(p->Close(progress), QOV_OK);
    // After Close no progress window remains, so a new Open is accepted.
    EXPECT_FALSE(dlg_progress_window());
    EXPECT_EQ(p->Open(progress, 0), QOV_OK);
    plat::clock_advance(300);
    EXPECT_EQ(p->Close(progress), QOV_OK);
    progress->vtbl->Release(progress);
}

TEST_F(HostServicesTest, PaletteColoursNeedACurrentPalette)
{
    auto* utils2 = ask<IQovUtils2>(QOV_IID_UTILS2);
    const uint8_t green[3] = { 0, 250, 0 };
    // index is prefilled with 9 to see whether the call writes it.
    uint8_t index = 9;
    uint8_t rgb[3] = {};
    // Without a current palette, both colour lookups are in the wrong state on either table.
    EXPECT_EQ(utils2->vtbl->RgbToIndex(utils2, green, &index), QOV_E_WRONG_STATE);
    EXPECT_EQ(utils2->vtbl->IndexToRgb(utils2, 1, rgb), QOV_E_WRONG_STATE);
    EXPECT_EQ(utils->vtbl->IndexToRgb(utils, 1, rgb), QOV_E_WRONG_STATE);

    const plat::PaletteEntry three[] = { { 255, 0, 0, 0 }, { 0, 255, 0, 0 }, { 0, 0, 255, 0 } };
    // The palette holds red, green and blue, in that order.
    ASSERT_TRUE(pal_set_palette(plat::create_palette(three, 3), kPalFlagNoStatic, PalUse::as_is));
    EXPECT_EQ(utils2->vtbl->RgbToIndex(utils2, green, &index), QOV_OK);
    // (0,250,0) is nearest to entry 1, the pure green.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(utils->vtbl->RgbToIndex(utils, green, &index), QOV_OK);
    EXPECT_EQ(index, 1);
    // Only the low byte of 0x102 is used, so entry 2, blue, is read.
    EXPECT_EQ(utils2->vtbl->IndexToRgb(utils2, 0x102, rgb), QOV_OK); // the low byte
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 255);
    // surface is prefilled with a non-null pointer, so the test can see the refused call clear it.
    IQovDrawSurface* surface = reinterpret_cast<IQovDrawSurface*>(&index);
    EXPECT_EQ(utils2->vtbl->NewGC(utils2, nullptr, &surface), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(surface, nullptr);
    utils2->vtbl->Release(utils2);
}

// The argv of each launch the observer sees, in order.
std::vector<std::vector<std::string>> g_launched;

// Records the launch and tells the platform to skip it, so no process starts.
plat::LaunchDecision note_launch(const std::vector<std::string>& argv, const std::string&)
{
    g_launched.push_back(argv);
    return plat::LaunchDecision::skip;
}

// Records the launch and lets the platform try to start it.
plat::LaunchDecision let_launch(const std::vector<std::string>& argv, const std::string&)
{
    g_launched.push_back(argv);
    return plat::LaunchDecision::start;
}

TEST_F(HostServicesTest, TheBrowserGetsTheAddressAsOneArgument)
{
    auto* browser = ask<IQovBrowser>(QOV_IID_BROWSER);
    plat::process_set_launch_observer(note_launch);
    struct Case {
        const char* address;
        QovResult result;
    };
    // Spaces and shell characters stay inside the one argument. Uppercase schemes and mailto are
    // accepted. A file scheme, a leading dash and an empty address are refused before any launch.
    static const Case kCases[] = {
        { "https://example.org/a b;rm -rf ~", QOV_OK },
        { "HTTP://example.org", QOV_OK },
        { "mailto:someone@example.org", QOV_OK },
        { "file:///etc/passwd", QOV_E_INVALID_ARGUMENT },
        { "-n http://example.org", QOV_E_INVALID_ARGUMENT },
        { "", QOV_E_INVALID_ARGUMENT },
    };
    for (const Case& c : kCases) {
        g_launched.clear();
        EXPECT_EQ(browser->vtbl->OpenUrl(browser, c.address), c.result) << c.address;
        if (c.result == QOV_OK) {
            ASSERT_EQ(g_launched.size(), 1u) << c.address;
            // argv is exactly the opener name and the untouched address.
            EXPECT_EQ(g_launched[0], (std::vector<std::string> { "xdg-open", c.address }));
        } else {
            EXPECT_TRUE(g_launched.empty()) << c.address;
        }
    }
    EXPECT_EQ(browser->vtbl->OpenUrl(browser, nullptr), QOV_E_INVALID_ARGUMENT);

    // No opener on the search path: nothing could start.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent-folder", 1);
    plat::process_set_launch_observer(let_launch);
    // The launch is tried but nothing can start, so OpenUrl reports the wrong state.
    EXPECT_EQ(browser->vtbl->OpenUrl(browser, "http://example.org"), QOV_E_WRONG_STATE);
    setenv("PATH", path.c_str(), 1);
    plat::process_set_launch_observer(nullptr);
    browser->vtbl->Release(browser);
}

} // namespace
