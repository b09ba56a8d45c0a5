// The piece, player and stage-change services on an open piece.
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/host/values.h"
#include "runtime/plugins/piece/events.h"
#include "runtime/plugins/piece/pieceservices.h"
#include "tests/display/display_fixture.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace qov_builtin;

// The "Target" display icon has content (record 100, a 40 by 30 picture); "Bare" has none. Two
// calc icons share the title "Twin", so lookups by that title are ambiguous. The piece variable
// hits starts at 3.
const char* const kProbePiece = R"(kind PCRS
var hits 3
icon map "Top" {
    icon display "Target" {
        content 100
    }
    icon display "Bare"
    icon calc "Twin"
    icon calc "Twin"
    icon calc "Add"
}
record 100 52 zlib
    pic header 0 0 40 30
    pic fill-color 255 0 0
    pic line-color 255 0 0
    pic rect 0 0 40 30
end
)";

// Builds on the notify fixture and adds the player interface got from its notify manager;
// open_probe then fills in the active piece.
class PieceServicesTest : public pluginhost::NotifyFixture {
protected:
    IQovPlayer* player = nullptr;
    IQovPiece* piece = nullptr;

    void SetUp() override
    {
        NotifyFixture::SetUp();
        if (HasFatalFailure())
            return;
        void* out = nullptr;
        // QueryInterface adds a reference, which TearDown releases.
        ASSERT_EQ(manager->vtbl->QueryInterface(manager, &QOV_IID_PLAYER, &out), QOV_OK);
        player = static_cast<IQovPlayer*>(out);
    }
    void TearDown() override
    {
        // The piece and player are released before NotifyFixture::TearDown closes the session they
        // came from.
        if (piece)
            piece->vtbl->Release(piece);
        if (player)
            player->vtbl->Release(player);
        NotifyFixture::TearDown();
    }
    void open_probe()
    {
        ASSERT_EQ(open_piece_file(kProbePiece), 0);
        // Hands out a counted reference to the piece, which TearDown releases.
        ASSERT_EQ(player->vtbl->GetActivePiece(player, &piece), QOV_OK);
        ASSERT_NE(piece, nullptr);
    }
    std::string text(const QovValue& value)
    {
        char buffer[200];
        qov_value_to_text(buffer, sizeof buffer, &value);
        return buffer;
    }
};

TEST_F(PieceServicesTest, NoPieceBeforeOneIsOpen)
{
    // Seeded with a non-null address so the test can see that the failed call writes null.
    IQovPiece* none = reinterpret_cast<IQovPiece*>(&none);
    EXPECT_EQ(player->vtbl->GetActivePiece(player, &none), QOV_E_NOT_FOUND);
    EXPECT_EQ(none, nullptr);
    // Stopping sound succeeds with no piece open.
    EXPECT_EQ(player->vtbl->StopSound(player), QOV_OK);
}

TEST_F(PieceServicesTest, CalculationsTitlesAndVariables)
{
    open_probe();
    const IQovPieceVtbl* p = piece->vtbl;
    QovValue out {};
    int32_t start = -1, end = -1;
    // hits starts at 3 in the probe piece, so 3 * 14 = 42.
    EXPECT_EQ(p->EvalExpression(piece, "hits * 14", &out, 0, &start, &end), QOV_OK);
    EXPECT_EQ(text(out), "42");
    // The assignment asks for no result value, and later reads see hits as 9.
    EXPECT_EQ(p->EvalExpression(piece, "hits := 9", nullptr, 1, nullptr, nullptr), QOV_OK);
    // A syntax error at the fifth character: its range, and nothing runs.
    EXPECT_NE(p->EvalExpression(piece, "hits:=)1", &out, 1, &start, &end), QOV_OK);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 7);
    // An assignment with nothing after ":=" is also refused.
    EXPECT_NE(p->EvalExpression(piece, "hits :=", nullptr, 1, nullptr, nullptr), QOV_OK);
    EXPECT_EQ(p->EvalExpression(piece, nullptr, &out, 0, nullptr, nullptr), QOV_E_INVALID_ARGUMENT);

    // Seeded with 99 so the test can see that the ambiguous lookup writes 0.
    uint32_t icon = 99;
    EXPECT_EQ(p->FindIconByTitle(piece, "Add", &icon), QOV_OK);
    // Only the low 16 bits of the found id are checked, and only for being nonzero.
    EXPECT_NE(icon & 0xFFFF, 0u);
    // "Twin" titles two icons, so the lookup fails with this code instead of picking one.
    EXPECT_EQ(p->FindIconByTitle(piece, "Twin", &icon), QovResult(0x8004137Du));
    EXPECT_EQ(icon, 0u);

    EXPECT_EQ(p->GetVariableValue(piece, "hits", 0, &out), QOV_OK);
    // Reads 9, the value set by the assignment expression above.
    EXPECT_EQ(text(out), "9");
    QovValue five { 1, 5 };
    // With a fourth argument of 0, an existing variable is set, but "nosuch" is refused. With 1,
    // the unknown name "probed" is created and then reads back.
    EXPECT_EQ(p->SetVariableValue(piece, "hits", 0, 0, &five), QOV_OK);
    EXPECT_EQ(p->GetVariableValue(piece, "hits", 0, &out), QOV_OK);
    EXPECT_EQ(text(out), "5");
    EXPECT_EQ(p->SetVariableValue(piece, "nosuch", 0, 0, &five), QovResult(0x80041379u));
    EXPECT_EQ(p->GetVariableValue(piece, "nosuch", 0, &out), QovResult(0x80041379u));
    EXPECT_EQ(p->SetVariableValue(piece, "probed", 0, 1, &five), QOV_OK);
    EXPECT_EQ(p->GetVariableValue(piece, "probed", 0, &out), QOV_OK);
    EXPECT_EQ(text(out), "5");
    // A null name or a null output is refused before any lookup.
    EXPECT_EQ(p->SetVariableValue(piece, nullptr, 0, 1, &five), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(p->GetVariableValue(piece, "hits", 0, nullptr), QOV_E_INVALID_ARGUMENT);
}

TEST_F(PieceServicesTest, PicturesAsNumberedBlocks)
{
    open_probe();
    // The blocks are in the table of the context's callback object, which the piece answers from.
    IQovCallback* callback = &session->callback->iface;
    void* found = nullptr;
    // The query adds a reference to the handles interface, which is released at the end.
    ASSERT_EQ(callback->vtbl->QueryInterface(callback, &QOV_IID_HANDLES, &found), QOV_OK);
    auto* handles = static_cast<IQovHandles*>(found);
    int32_t handle = -1;
    uint32_t add = 0, bare = 0, target = 0;
    ASSERT_EQ(piece->vtbl->FindIconByTitle(piece, "Add", &add), QOV_OK);
    ASSERT_EQ(piece->vtbl->FindIconByTitle(piece, "Bare", &bare), QOV_OK);
    ASSERT_EQ(piece->vtbl->FindIconByTitle(piece, "Target", &target), QOV_OK);
    // A calc icon such as "Add" is refused as an invalid argument and the handle zeroed. A display
    // icon with no content ("Bare") is not found.
    EXPECT_EQ(piece->vtbl->GetIconDib(piece, &handle, 0, add), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(piece->vtbl->GetIconDib(piece, &handle, 0, bare), QOV_E_NOT_FOUND);
    EXPECT_EQ(piece->vtbl->GetIconDib(piece, &handle, 0, target), QOV_OK);
    // The block holds more than the 40-byte header, so it carries the picture's bits too.
    EXPECT_GT(handles->vtbl->GetHandleSize(handles, handle), 40);
    // If the lock returns null, the header checks are skipped, but the unlock and dispose still
    // run.
    auto* header = static_cast<QovBitmapInfoHeader*>(handles->vtbl->LockHandle(handles, handle));
    if (header) {
        EXPECT_EQ(header->size, 40u);
        EXPECT_EQ(header->width, 40);
        EXPECT_EQ(header->height, 30);
    }
    handles->vtbl->UnlockHandle(handles, handle);
    // The test disposes of the block the piece made, since the block now belongs to the caller.
    handles->vtbl->DisposeHandle(handles, handle);
    uint32_t metafile = 7;
    // Seeded with 7 so the test can see that the unimplemented call writes 0.
    EXPECT_EQ(piece->vtbl->GetIconMetafile(piece, &metafile, target), QOV_E_NOT_IMPLEMENTED);
    EXPECT_EQ(metafile, 0u);
    handles->vtbl->Release(handles);
}

TEST_F(PieceServicesTest, PathsAndPosts)
{
    open_probe();
    char buffer[300];
    std::memset(buffer, 'x', sizeof buffer);
    // A 261-character name is refused before anything is written; the buffer's first byte stays
    // 'x'.
    std::string long_path(261, 'a');
    EXPECT_EQ(piece->vtbl->ResolvePath(piece, long_path.c_str(), buffer, sizeof buffer),
        QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(buffer[0], 'x');
    // A name that exists comes back as a path rooted at a drive letter and ending in that name.
    EXPECT_EQ(piece->vtbl->ResolvePath(piece, "piece.v5r", buffer, sizeof buffer), QOV_OK);
    std::string found = buffer;
    EXPECT_EQ(found.substr(1, 2), ":\\"); // a full path
    EXPECT_EQ(found.substr(found.size() - 10), "\\piece.v5r");
    EXPECT_EQ(
        piece->vtbl->ResolvePath(piece, "missing.txt", buffer, sizeof buffer), QOV_E_NOT_FOUND);

    QovValue argument { 1, 4 };
    // Without the plug-in events installed the posts are kept nowhere (EventsTest follows them
    // into the queue).
    EXPECT_EQ(piece->vtbl->PostEvent(piece, 7, nullptr, 1, &argument), QOV_OK);
    // Both posts succeed, yet with no plug-in events installed the queue stays empty.
    EXPECT_EQ(piece->vtbl->PostEventWithReply(piece, 7, nullptr, 1, &argument, 33), QOV_OK);
    EXPECT_EQ(xevt_queue_count(), 0);
}

// The stage's context is locked and gives its DC back to the presentation when it goes.
TEST_F(PieceServicesTest, TheStageContextOwnsTheStagesDc)
{
    open_probe();
    // Seeded with a non-null address so the test can see that the refusal writes null.
    IQovDrawSurface* stage = reinterpret_cast<IQovDrawSurface*>(&stage);
    EXPECT_EQ(piece->vtbl->GetStageGC(piece, &stage), QOV_E_WRONG_STATE); // no window yet
    EXPECT_EQ(stage, nullptr);
    // With the fixture's window set on the screen, the stage has a DC to hand out.
    screen_set_window(window);
    ASSERT_EQ(piece->vtbl->GetStageGC(piece, &stage), QOV_OK);
    QovDrawTarget target {};
    ASSERT_EQ(stage->vtbl->GetTarget(stage, &target), QOV_OK);
    // The target names the fixture's window and carries the DC that the checks below probe.
    EXPECT_EQ(target.kind, 1);
    EXPECT_EQ(target.window, window.id);
    plat::DcHandle dc { target.dc };
    // save_dc succeeds only while the DC is live, so this shows the context still holds it.
    EXPECT_NE(plat::save_dc(dc), 0);
    EXPECT_EQ(stage->vtbl->Retarget(stage, &target), QovResult(-1));
    stage->vtbl->Release(stage);
    EXPECT_EQ(plat::save_dc(dc), 0); // released
    // Undoes screen_set_window for the tests that follow.
    screen_reset();
}

// A palette handed out stays the plug-in's until it hands it back; those it kept go with the
// piece.
TEST_F(PieceServicesTest, PalettesHandedOutAreDeletedWithThePiece)
{
    open_probe();
    uint32_t kept = 0, given_back = 0;
    ASSERT_EQ(piece->vtbl->GetPalette(piece, &kept), QOV_OK);
    // Each call makes its own palette object, as the inequality below checks.
    ASSERT_EQ(piece->vtbl->GetPalette(piece, &given_back), QOV_OK);
    EXPECT_NE(kept, given_back);
    EXPECT_EQ(plat::get_object_type(plat::GdiObject { kept }), plat::OBJ_PAL);
    // A zero handle, and a value that was never handed out as a palette, are both refused.
    EXPECT_EQ(piece->vtbl->SetStagePalette(piece, 0, 0, 0), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(piece->vtbl->SetStagePalette(piece, 0xDEAD, 1, 0), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(piece->vtbl->SetStagePalette(piece, given_back, 1, 0), QOV_OK);
    EXPECT_EQ(pal_current().id, given_back); // taken as it is
    // Deletes the palettes still held by the plug-in. given_back survives because the stage now
    // holds it.
    qov_piece_palettes_free();
    EXPECT_EQ(plat::get_object_type(plat::GdiObject { kept }), 0);
    EXPECT_EQ(plat::get_object_type(plat::GdiObject { given_back }), plat::OBJ_PAL); // the stage's
    // Clears the current palette set above.
    pal_reset();
}

TEST_F(PieceServicesTest, AStageChangeReachesItsObjectsLists)
{
    // Sets up its own display and puts one recording-kind object on the stage's list at 10,10 to
    // 110,110. The stage change is then bound to that object.
    disptest::Screen screen;
    disptest::display_setup(screen);
    uint32_t id = disptest::append(
        dlist_stage(), disptest::kRecordingKind, kDobjPlaneBottom, Rect { 10, 10, 110, 110 });
    ASSERT_NE(id, 0u);
    void* out = nullptr;
    ASSERT_EQ(
        qov_create_instance(session, &QOV_CLSID_STAGE_CHANGE, &QOV_IID_STAGE_CHANGE, &out), QOV_OK);
    auto* change = static_cast<IQovStageChange*>(out);
    // The bind interface is another view of the same stage-change object and chooses which display
    // object the rectangles go to.
    ASSERT_EQ(change->vtbl->QueryInterface(change, &QOV_IID_STAGE_CHANGE_BIND, &out), QOV_OK);
    auto* bind = static_cast<IQovStageChangeBind*>(out);
    EXPECT_EQ(bind->vtbl->SetDisplayObject(bind, id), QOV_OK);
    // QovRect is ordered top, left, bottom, right, while Rect is left, top, right, bottom. So this
    // damage rectangle appears below as Rect { 20, 30, 40, 50 }.
    QovRect damage { .top = 30, .left = 20, .bottom = 50, .right = 40 };
    // The expected result cuts it to right 640 and bottom 480: { 600, 400, 640, 480 }.
    QovRect update { .top = 400, .left = 600, .bottom = 500, .right = 700 }; // clipped to the stage
    EXPECT_EQ(change->vtbl->AddDamageRect(change, &damage), QOV_OK);
    EXPECT_EQ(change->vtbl->AddUpdateRect(change, &update), QOV_OK);
    // A null rectangle is refused, and the object's lists keep only the two rectangles above.
    EXPECT_EQ(change->vtbl->AddDamageRect(change, nullptr), QOV_E_INVALID_ARGUMENT);
    {
        // The list is locked while the object is read, and stays locked until the scope ends.
        DlistLock lock(dlist_stage());
        uint8_t* object = dlist_find_top(dlist_stage(), id);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(disptest::Screen::rects(dobj_list_word(object, kDobjDamage)),
            (std::vector<Rect> { Rect { 20, 30, 40, 50 } }));
        EXPECT_EQ(disptest::Screen::rects(dobj_list_word(object, kDobjUpdate)),
            (std::vector<Rect> { Rect { 600, 400, 640, 480 } }));
    }
    // Both interfaces are released, the bind one first.
    bind->vtbl->Release(bind);
    change->vtbl->Release(change);
    // Tears down the display set up at the start of the test.
    disptest::display_teardown();
}

TEST_F(PieceServicesTest, AStageChangeForAnObjectThatIsGoneChangesNothing)
{
    void* out = nullptr;
    ASSERT_EQ(
        qov_create_instance(session, &QOV_CLSID_STAGE_CHANGE, &QOV_IID_STAGE_CHANGE, &out), QOV_OK);
    auto* change = static_cast<IQovStageChange*>(out);
    ASSERT_EQ(change->vtbl->QueryInterface(change, &QOV_IID_STAGE_CHANGE_BIND, &out), QOV_OK);
    auto* bind = static_cast<IQovStageChangeBind*>(out);
    QovRect rect { 0, 0, 10, 10 };
    // Before SetDisplayObject, the change has no object, so adding a rectangle reports it gone.
    EXPECT_EQ(change->vtbl->AddDamageRect(change, &rect), QOV_E_OBJECT_GONE);
    // Binding to an id that no display object has is accepted, but the next add still reports the
    // object gone.
    EXPECT_EQ(bind->vtbl->SetDisplayObject(bind, 12345), QOV_OK);
    EXPECT_EQ(change->vtbl->AddUpdateRect(change, &rect), QOV_E_OBJECT_GONE);
    bind->vtbl->Release(bind);
    change->vtbl->Release(change);
}

} // namespace
