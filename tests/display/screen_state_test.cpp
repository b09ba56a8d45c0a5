// The presentation state: Init, Save and Restore through the real learner's records, the four
// records byte for byte, Restores from damaged records, the relays of the other module
// messages, and the keyboard focus.
#include "platform/backend/backend.h"
#include "platform/backend/script.h"
#include "platform/kernel/clock.h"
#include "platform/window/focus.h"
#include "runtime/base/errcode.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/objects/dobj_focus.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/objects/shapes.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/display/screen/screen_state.h"
#include "runtime/display/screen/screen_window.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/records/urec.h"
#include "tests/display/display_fixture.h"
#include "tests/display/stage_window.h"
#include "tests/runtime/rec_store_fixture.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace disptest;

// A kind of the kind table that writes two pieces (tags 3 and 4) and reads back 3, 4 and 5.
constexpr uint32_t kTwoPieceKind = 7;
// A kind of the kind table that answers the focus message with its kind data's first byte.
constexpr uint32_t kFocusKind = 8;
// Number of kind-data bytes each icon object made by create gets; the "shorter than a tail" row
// cuts kKindData + 8 bytes, more than the kind data alone.
constexpr uint32_t kKindData = 8;

// What the test kinds' handlers record: calls holds "id:message/sub_code" texts, and read_back
// gets one entry per tag 3, 4 and 5 read during a restore, empty when no piece came back.
struct Log {
    std::vector<std::string> calls;
    std::vector<std::vector<uint8_t>> read_back; // pieces 3, 4, 5 as read ("" for none)
};
// The handlers are plain functions registered by kind, so they reach the fixture's log through
// this pointer; SetUp sets it before any object exists and TearDown clears it.
Log* g_log = nullptr;

// Same text form as the heard lambdas and call_text_of build, so log entries compare as strings.
std::string call_text(const uint8_t* object, int message, int sub_code)
{
    return std::to_string(dobj_id(object)) + ":" + std::to_string(message) + "/"
        + std::to_string(sub_code);
}

// Message 66 writes two pieces through arg->stream, passing the text and its length; message 67
// calls stream with a null buffer and length 0 for each tag and treats the return as a memory
// handle. Every other message goes to recording_handler.
int32_t two_piece_kind(uint8_t* object, int message, DisplayMsgArg* arg)
{
    if (message == 66) {
        arg->stream(3, const_cast<char*>("three"), 5, arg->caller_data);
        arg->stream(4, const_cast<char*>("four!!"), 6, arg->caller_data);
        return 0;
    }
    if (message == 67) {
        for (int tag : { 3, 4, 5 }) {
            // A zero handle means no piece with that tag; tag 5 is never written, so the expected
            // read_back ends with an empty vector.
            MemHandle piece { uint32_t(arg->stream(tag, nullptr, 0, arg->caller_data)) };
            const auto* bytes = piece ? static_cast<const uint8_t*>(mem_address(piece)) : nullptr;
            g_log->read_back.push_back(bytes ? std::vector<uint8_t>(bytes, bytes + mem_size(piece))
                                             : std::vector<uint8_t> {});
            // Each handle is freed once its bytes are copied, the zero handle included.
            mem_free(piece);
        }
        return 0;
    }
    return recording_handler(object, message, arg);
}

// Logs only the messages the tests check, with the sub code or 0 when there is no argument, and
// answers the focus message with the first kind-data byte: create(..., 1) makes an object that
// takes the focus, 0 one that refuses it.
int32_t focus_kind(uint8_t* object, int message, DisplayMsgArg* arg)
{
    if (message == kMsgFocus || message == 65 || message == 38 || message == 39
        || message == kMsgDestroy || message == kMsgIdle)
        g_log->calls.push_back(call_text(object, message, arg ? arg->sub_code : 0));
    if (message == kMsgFocus)
        return object[kDobjHeaderSize];
    return dobj_default_handler(object, message, arg);
}

// For messages sent with sub code 0, such as the idle tick.
std::string call_text_of(uint32_t id, int message)
{
    return std::to_string(id) + ":" + std::to_string(message) + "/0";
}

std::vector<uint8_t> bytes_of(const char* text)
{
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// Each test gets reset palette, icon, sequence and state-module tables, the three test kinds
// registered, and a learner's record store opened through urec_open; the presentation state lives
// in the state member below.
class ScreenStateTest : public rectest::RecStoreTest {
protected:
    Screen screen;
    Log log;
    DisplayList& stage = dlist_stage();

    void SetUp() override
    {
        RecStoreTest::SetUp();
        display_setup(screen);
        pal_reset();
        dobj_icon_reset();
        icon_seq_reset();
        dobj_icon_init();
        screen_state_reset();
        screen_state_init();
        dobj_register_kind(kKindDisplayIcon, group_handler);
        dobj_register_kind(kTwoPieceKind, two_piece_kind);
        dobj_register_kind(kFocusKind, focus_kind);
        g_log = &log;
        // A failed open stops the test here, before any record is written.
        ASSERT_EQ(urec_open(nullptr, 1), 0);
    }
    void TearDown() override
    {
        // The stage is released while the record store is still open, then the store is closed and
        // the modules reset.
        release();
        urec_close();
        screen_state_reset();
        screen_reset();
        dobj_icon_reset();
        modmsg_reset();
        display_teardown();
        g_log = nullptr;
        RecStoreTest::TearDown();
    }

    // Passes a ModuleMessage straight to the state module's handler; size defaults to the full
    // state size, and restore takes a smaller one to test refusal.
    int send(int type, uint8_t* state = nullptr, int16_t size = kPresentationStateSize)
    {
        ModuleMessage message;
        message.message = type;
        message.state = state;
        message.size = size;
        return screen_state_module_handler(&message);
    }
    // init, save and restore all use the fixture's state buffer, so record numbers written by save
    // are the ones record_number reads back.
    void init() { ASSERT_EQ(send(kModInit, state), 0); }
    int save() { return send(kModSave, state); }
    void release() { send(kModRelease); }
    int restore(int16_t size = kPresentationStateSize) { return send(kModRestore, state, size); }

    // An icon object of the kind with kind_data bytes (the first byte as given).
    uint32_t create(
        uint32_t node, uint32_t kind, uint8_t first_byte = 0, Rect bounds = Rect { 10, 10, 50, 50 })
    {
        // Header plus kKindData bytes of kind data, then kIconTailSize bytes added after it; the
        // tail is where a save stores the kind's table index, as
        // TheFourRecordsAreWrittenByteForByte checks.
        std::vector<uint8_t> record = make_record(kDobjHeaderSize + kKindData, 0, 0, bounds);
        record[kDobjHeaderSize] = first_byte;
        record.resize(record.size() + kIconTailSize);
        // The object is tied to icon (1, node); the focus tests look it up again through
        // icon(node).
        return dobj_create_for_icon(
            record.data(), kind, node_make_icon(1, node), 0, kDobjPlaneBottom, 0);
    }
    // A Display icon object whose group holds a rectangle, an oval and a line.
    uint32_t create_group(uint32_t node)
    {
        DisplayList members;
        DrawStyle style;
        gdi_style_init(&style);
        shape_add_box(members, kMemberRect, style, Rect { 50, 50, 100, 100 },
            kDobjVisible | kDobjPlaneBottom);
        shape_add_box(
            members, kMemberOval, style, Rect { 0, 0, 30, 20 }, kDobjVisible | kDobjPlaneBottom);
        shape_add_line(
            members, style, Point { 5, 5 }, Point { 60, 40 }, kDobjVisible | kDobjPlaneBottom);
        // The group's record holds the header and a list header, which group_set_members fills
        // with the three shapes.
        std::vector<uint8_t> record
            = make_record(kDobjHeaderSize + kDlistHeaderSize, 0, 0, Rect { 0, 0, 100, 100 });
        group_set_members(record.data(), members);
        record.resize(record.size() + kIconTailSize);
        return dobj_create_for_icon(
            record.data(), kKindDisplayIcon, node_make_icon(1, node), 0, kDobjPlaneBottom, 0);
    }
    uint32_t add_foreign()
    {
        // A visible object of a kind that is not an icon object; a restore brings it back only as
        // a deleted placeholder.
        return append(
            stage, kDobjOtherKinds + 9, kDobjVisible | kDobjPlaneBottom, Rect { 1, 1, 5, 5 });
    }

    // A list block as a later run compares it: list words and member blocks' ids mean nothing.
    static std::vector<uint8_t> comparable(std::vector<uint8_t> bytes)
    {
        // A zero length word ends the list; each object is length bytes plus two, since its length
        // word also follows the object, as the kind test rewrites at list[2] and list[2 + length].
        // For each one the bytes from kDobjUpdate up to kDobjExtent are zeroed, and so is a
        // group's member-list word after the header.
        for (uint32_t at = 2; at < bytes.size() && plat::load_u16le(&bytes[at]) != 0;
             at += dobj_length(&bytes[at]) + 2u) {
            std::fill(bytes.begin() + at + kDobjUpdate, bytes.begin() + at + kDobjExtent, 0);
            if (group_has_members(&bytes[at]))
                plat::store_u32le(&bytes[at + kDobjHeaderSize], 0);
        }
        return bytes;
    }
    std::vector<uint8_t> stage_bytes()
    {
        // An empty stage has no block and compares as no bytes.
        return stage.block ? comparable(block_bytes(stage)) : std::vector<uint8_t> {};
    }
    std::vector<uint8_t> members_of(uint32_t id)
    {
        std::vector<uint8_t> bytes;
        dlist_lock(stage);
        // Empty when no top-level object has the id; the list is locked only while the member
        // block is copied.
        if (uint8_t* group = dlist_find_top(stage, id))
            bytes = block_bytes(group_members(group));
        dlist_unlock(stage);
        return bytes;
    }
    std::vector<uint8_t> record(uint16_t number)
    {
        std::vector<uint8_t> bytes;
        // EXPECT rather than ASSERT, so a failed read is reported and the caller gets an empty
        // vector.
        EXPECT_EQ(urec_read(number, bytes), 0);
        return bytes;
    }
    // State offsets 0, 2, 4 and 6 hold the record numbers of the list, data, index and palette
    // records.
    uint16_t record_number(uint32_t offset) const { return plat::load_u16le(state + offset); }

    uint8_t state[kPresentationStateSize] = {};
};

TEST_F(ScreenStateTest, SaveAndRestoreGiveBackTheSameStage)
{
    init();
    uint32_t group = create_group(3);
    uint32_t pieces = create(4, kTwoPieceKind);
    uint32_t foreign = add_foreign();
    std::vector<uint8_t> before = stage_bytes();
    std::vector<uint8_t> members = comparable(members_of(group));
    ASSERT_EQ(save(), 0);
    release();
    // Release empties the stage entirely, so the restore below rebuilds it from the records alone.
    EXPECT_FALSE(stage.block);

    ASSERT_EQ(restore(), 0);
    std::vector<uint8_t> after = stage_bytes();
    // The foreign object comes back as a deleted placeholder of the base kind.
    dlist_lock(stage);
    uint8_t* placeholder = dlist_find_top(stage, foreign);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(dobj_kind(placeholder), kDobjKindBase);
    EXPECT_TRUE(dobj_flags(placeholder) & kDobjDeleted);
    dlist_unlock(stage);
    ASSERT_EQ(after.size(), before.size());
    // The foreign object is last in the list, so only the bytes before it are compared; its
    // placeholder differs in kind and flags.
    uint32_t foreign_at = uint32_t(before.size()) - 2 - 60 - 2;
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + foreign_at),
        std::vector<uint8_t>(before.begin(), before.begin() + foreign_at));
    EXPECT_EQ(comparable(members_of(group)), members);
    // The restore asked for tags 3, 4 and 5 and got back exactly what the save wrote; tag 5 has no
    // piece.
    EXPECT_EQ(log.read_back,
        (std::vector<std::vector<uint8_t>> { bytes_of("three"), bytes_of("four!!"), {} }));

    // The next refresh purges the placeholder; new ids never repeat saved ones.
    screen_refresh();
    EXPECT_EQ(ids_of(stage), (std::vector<uint32_t> { group, pieces }));
    // A new object gets a higher id than the foreign one, so the saved next id was restored.
    EXPECT_GT(add_foreign(), foreign);
}

TEST_F(ScreenStateTest, TheFourRecordsAreWrittenByteForByte)
{
    init();
    uint32_t group = create_group(3);
    uint32_t pieces = create(4, kTwoPieceKind);
    add_foreign();
    std::vector<uint8_t> live = block_bytes(stage);
    std::vector<uint8_t> members = members_of(group);
    ASSERT_EQ(save(), 0);

    // The state: four record numbers, no focus, told active 0, the id after the last one.
    uint32_t next_id = dlist_next_id() - 1;
    // The three fields between the record numbers and the next id are all 0 with no focus set.
    EXPECT_EQ(plat::load_u32le(state + 8), 0u);
    EXPECT_EQ(plat::load_u16le(state + 12), 0u);
    EXPECT_EQ(plat::load_u32le(state + 14), 0u);
    EXPECT_EQ(plat::load_u32le(state + 18), next_id);

    // The list: icon objects carry kind 0 and their kind's table index in the tail.
    std::vector<uint8_t> expected = live;
    uint32_t at = 2;
    for (uint32_t index : { kKindDisplayIcon, kTwoPieceKind }) {
        uint16_t length = dobj_length(&expected[at]);
        plat::store_u32le(&expected[at + kDobjKind], 0);
        plat::store_u32le(&expected[at + length - kIconTailSize], index);
        at += length + 2u;
    }
    // The foreign object keeps its block but is stored under kStoredForeignKind.
    plat::store_u32le(&expected[at + kDobjKind], kStoredForeignKind);
    EXPECT_EQ(record(record_number(0)), expected);

    // The data: the group's member list with member table indexes, then the two pieces.
    std::vector<uint8_t> member_piece = members;
    for (uint32_t m = 2; plat::load_u16le(&member_piece[m]) != 0;
         m += dobj_length(&member_piece[m]) + 2u)
        plat::store_u32le(
            &member_piece[m + kDobjKind], group_handler_to_index(dobj_kind(&member_piece[m])));
    // The data record is the member list followed by the two pieces in the order they were
    // streamed.
    std::vector<uint8_t> data = member_piece;
    for (const char* text : { "three", "four!!" })
        data.insert(data.end(), text, text + std::strlen(text));
    EXPECT_EQ(record(record_number(2)), data);

    // The index: {object id, tag, offset, length} for each piece.
    std::vector<uint8_t> index;
    // Each index entry is four little-endian 32-bit words, 16 bytes in all.
    auto entry = [&](uint32_t id, uint32_t tag, uint32_t offset, uint32_t length) {
        for (uint32_t value : { id, tag, offset, length })
            for (int shift = 0; shift < 32; shift += 8)
                index.push_back(uint8_t(value >> shift));
    };
    uint32_t size = uint32_t(member_piece.size());
    // Offsets follow the data layout: the group's piece at 0 with the member list's size, "three"
    // at size with length 5, "four!!" at size + 5 with length 6.
    entry(group, kGroupPieceTag, 0, size);
    entry(pieces, 3, size, 5);
    entry(pieces, 4, size + 5, 6);
    EXPECT_EQ(record(record_number(4)), index);
    // The palette record holds exactly what pal_save_entries gives.
    EXPECT_EQ(record(record_number(6)), pal_save_entries());
}

TEST_F(ScreenStateTest, AnEmptyStageIsSavedAsAnEmptyListAndRestoredEmpty)
{
    init();
    ASSERT_EQ(save(), 0);
    EXPECT_TRUE(record(record_number(0)).empty());
    EXPECT_TRUE(record(record_number(2)).empty());
    EXPECT_TRUE(record(record_number(4)).empty());
    // Made after the save, so the restore of the empty list has to remove it.
    create(5, kFocusKind);
    ASSERT_EQ(restore(), 0);
    EXPECT_FALSE(stage.block);
}

TEST_F(ScreenStateTest, AStateOfAnotherSizeIsRefusedAndChangesNothing)
{
    init();
    uint32_t id = create(5, kFocusKind);
    ASSERT_EQ(save(), 0);
    uint32_t next = dlist_next_id();
    // A state of 20 bytes is refused before anything is touched: the object stays and the id
    // counter is not reset, so the next call hands out next + 1.
    EXPECT_EQ(restore(20), kErrStateSize);
    EXPECT_EQ(ids_of(stage), std::vector<uint32_t> { id });
    EXPECT_EQ(dlist_next_id(), next + 1);
}

// Damaged records, as the fuzz target gives them: every failure leaves an empty stage and no
// object of the old run hears a word.
struct DamageCase {
    // damage edits copies of the list, data and index records; objects_present and error are the
    // argument and the result expected of screen_state_restore_from.
    const char* name;
    std::function<void(
        std::vector<uint8_t>& list, std::vector<uint8_t>& data, std::vector<uint8_t>& index)>
        damage;
    bool objects_present;
    int error;
};

TEST_F(ScreenStateTest, DamagedRecordsLeaveAnEmptyStage)
{
    // Row by row: the first object's length word is off by 2 so the chain misses the next object;
    // the zero terminator is cut; the data is a byte short so the last index entry runs past it;
    // one stray byte makes a partial index entry; unchanged records with objects_present false;
    // the first 16-byte index entry, the group's piece, is dropped.
    static const DamageCase kCases[] = {
        { "list chain broken", [](auto& list, auto&, auto&) { list[2] += 2; }, true,
            kErrStateSize },
        { "list without terminator", [](auto& list, auto&, auto&) { list.resize(list.size() - 2); },
            true, kErrStateSize },
        { "index entry past the data",
            [](auto&, auto& data, auto&) { data.resize(data.size() - 1); }, true, kErrStateSize },
        { "index of a partial entry", [](auto&, auto&, auto& index) { index.push_back(0); }, true,
            kErrStateSize },
        { "objects' records missing", [](auto&, auto&, auto&) {}, false, kErrObjectRecordsMissing },
        { "group's piece missing",
            [](auto&, auto&, auto& index) { index.assign(index.begin() + 16, index.end()); }, true,
            kErrOutOfMemory },
    };
    init();
    create_group(3);
    uint32_t focus = create(5, kFocusKind);
    ASSERT_EQ(save(), 0);
    release();
    for (const DamageCase& row : kCases) {
        SCOPED_TRACE(row.name);
        // Every row starts from fresh copies of the saved records, so damage never carries over to
        // the next row.
        std::vector<uint8_t> list = record(record_number(0)), data = record(record_number(2)),
                             index = record(record_number(4));
        // The group's piece is the first entry: dropping it fails the group, the object after
        // it is never reached.
        row.damage(list, data, index);
        log.calls.clear();
        EXPECT_EQ(screen_state_restore_from(list, data, index, row.objects_present), row.error);
        EXPECT_FALSE(stage.block);
        // Message 12 with sub code 0 is what the relays test sees an erased object get as it goes;
        // the focus object from before the release must never get it here.
        for (const std::string& call : log.calls)
            EXPECT_NE(
                call, std::to_string(focus) + ":12/0"); // the old run's object never hears of it
    }
}

struct KindCase {
    const char* name;
    uint32_t stored_index;
    // Bytes removed right after the header, shrinking the object's kind data.
    uint32_t length_cut; // bytes taken from the kind data
    bool live; // else a deleted placeholder
    uint32_t kind; // the tail's kind when live
};

// Each row saves a single focus-kind object, writes row.stored_index into its tail, optionally
// cuts kind data, and restores the list alone with no data or index.
TEST_F(ScreenStateTest, IconTailsAndKindIndexesAreCheckedAsTheyComeBack)
{
    static const KindCase kCases[] = {
        { "known kind", kFocusKind, 0, true, kFocusKind },
        { "index past the table", 99, 0, true, kDobjKindBase },
        { "group kind without room for members", kKindDisplayIcon, 0, false, 0 },
        { "shorter than a tail", kFocusKind, kKindData + 8, false, 0 },
    };
    for (const KindCase& row : kCases) {
        SCOPED_TRACE(row.name);
        init();
        create(5, kFocusKind);
        ASSERT_EQ(save(), 0);
        release();
        std::vector<uint8_t> list = record(record_number(0));
        // The new length is taken before the cut, while dobj_length still reads the saved word.
        uint16_t length = uint16_t(dobj_length(&list[2]) - row.length_cut);
        // The index goes in at the uncut offset; the erase below removes bytes before the tail, so
        // the tail moves down with the rest.
        plat::store_u32le(&list[2 + dobj_length(&list[2]) - kIconTailSize], row.stored_index);
        list.erase(list.begin() + 2 + kDobjHeaderSize,
            list.begin() + 2 + kDobjHeaderSize + row.length_cut);
        // Both copies of the length word are rewritten, the leading one and the one just after the
        // object.
        plat::store_u16le(&list[2], length);
        plat::store_u16le(&list[2 + length], length);
        ASSERT_EQ(screen_state_restore_from(list, {}, {}, true), 0);
        dlist_lock(stage);
        uint8_t* object = dlist_first(stage);
        ASSERT_NE(object, nullptr);
        // Index 99 lies past the table yet comes back live with the base kind's handler; a group
        // kind whose 8 kind-data bytes hold no members, or an object shorter than a tail, becomes
        // a deleted placeholder.
        EXPECT_EQ(!(dobj_flags(object) & kDobjDeleted), row.live);
        if (row.live) {
            EXPECT_EQ(dobj_kind(object), kDobjKindIconWrapper);
            EXPECT_EQ(dobj_icon_kind_handler(object), row.kind);
        } else {
            EXPECT_EQ(dobj_kind(object), kDobjKindBase);
        }
        dlist_unlock(stage);
        release();
    }
}

TEST_F(ScreenStateTest, ModuleMessagesReachTheObjects)
{
    init();
    uint32_t id = create(5, kFocusKind);
    auto heard = [&](int message, int sub_code) {
        return std::to_string(id) + ":" + std::to_string(message) + "/" + std::to_string(sub_code);
    };
    // Suspend and resume both arrive as message 65, sub codes 0 and 1; window shown arrives as 38
    // and window closing as 39.
    send(kModSuspend);
    send(kModResume);
    send(kModWindowShown);
    // The erased object is still in the list when closing is sent, hears 39, then 12 as it goes,
    // and no longer exists afterwards.
    dobj_erase_icon(node_make_icon(1, 5), 0);
    send(kModWindowClosing); // and the erased object goes
    EXPECT_EQ(log.calls,
        (std::vector<std::string> {
            heard(65, 0), heard(65, 1), heard(38, 0), heard(39, 0), heard(12, 0) }));
    EXPECT_FALSE(dobj_icon_exists(node_make_icon(1, 5), 0));
}

TEST_F(ScreenStateTest, TheIdleTickReachesLiveIconObjectsFromTheFront)
{
    init();
    // Later objects lie in front, so the tick goes to node 7 first; the erased node 6 and the
    // foreign object hear nothing.
    uint32_t back = create(5, kFocusKind);
    create(6, kFocusKind);
    uint32_t front = create(7, kFocusKind);
    add_foreign();
    dobj_erase_icon(node_make_icon(1, 6), 0);
    log.calls.clear();
    dobj_send_idle();
    EXPECT_EQ(log.calls,
        (std::vector<std::string> { call_text_of(front, kMsgIdle), call_text_of(back, kMsgIdle) }));
}

// --- the keyboard focus --------------------------------------------------------------------------

class FocusTest : public ScreenStateTest {
protected:
    plat::WindowHandle window;
    // Focus needs a stage window: one is opened, given to the screen and made active before the
    // state module starts.
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        window = open_stage_window("FocusTestStage", 200, 100);
        ASSERT_TRUE(window);
        screen_set_window(window);
        plat::set_active_window(window);
        init();
    }
    void TearDown() override
    {
        // The planes are released and the platform reset before the base TearDown releases the
        // stage.
        screen_release_planes();
        plat::window_system_reset();
        plat::script_reset();
        plat::backend_set(nullptr);
        plat::clock_set_wait_hook(nullptr);
        plat::clock_use_real();
        ScreenStateTest::TearDown();
    }
    IconId icon(uint32_t node) { return node_make_icon(1, node); }
};

TEST_F(FocusTest, AnObjectThatRefusesLeavesTheOldFocus)
{
    uint32_t taker = create(5, kFocusKind, 1);
    uint32_t refuser = create(6, kFocusKind, 0);
    auto heard = [](uint32_t id, int sub_code) {
        return std::to_string(id) + ":62/" + std::to_string(sub_code);
    };

    // The taker hears 62/1 and the module records that it was told of activation; the platform
    // focus moves to the stage window.
    EXPECT_TRUE(dobj_set_focus(icon(5), 0));
    EXPECT_EQ(dobj_get_focus(), (FocusObject { icon(5), 0 }));
    EXPECT_EQ(dobj_focus_state().told_active, 1u);
    EXPECT_EQ(plat::get_focus(), window);

    // The refuser is asked with 62/1 and refuses, so the call fails and the taker is never told it
    // lost the focus.
    EXPECT_FALSE(dobj_set_focus(icon(6), 0));
    EXPECT_EQ(dobj_get_focus(), (FocusObject { icon(5), 0 }));
    // Icon 0 clears the focus and tells the old holder 62/0.
    EXPECT_TRUE(dobj_set_focus(0, 0));
    EXPECT_EQ(dobj_get_focus(), FocusObject {});
    EXPECT_EQ(log.calls,
        (std::vector<std::string> { heard(taker, 1), heard(refuser, 1), heard(taker, 0) }));
}

TEST_F(FocusTest, ActivationIsToldOncePerChangeAndErasingDropsTheFocus)
{
    uint32_t taker = create(5, kFocusKind, 1);
    ASSERT_TRUE(dobj_set_focus(icon(5), 0));
    log.calls.clear();
    send(kModAppDeactivate);
    // A second deactivation while already inactive tells nothing, so the log holds one 62/0 and
    // one 62/1.
    send(kModAppDeactivate);
    send(kModAppActivate);
    auto heard
        = [&](int sub_code) { return std::to_string(taker) + ":62/" + std::to_string(sub_code); };
    EXPECT_EQ(log.calls, (std::vector<std::string> { heard(0), heard(1) }));

    // Erasing the icon that holds the focus clears it too.
    dobj_erase_icon(icon(5), 0);
    EXPECT_EQ(dobj_get_focus(), FocusObject {});
}

TEST_F(FocusTest, WithoutAWindowEveryIconIsRefused)
{
    create(5, kFocusKind, 1);
    // With the planes released there is no window, so any icon is refused, while clearing with
    // icon 0 still succeeds.
    screen_release_planes();
    EXPECT_FALSE(dobj_set_focus(icon(5), 0));
    EXPECT_TRUE(dobj_set_focus(0, 0));
}

// The Tab walk: objects 5 to 9 from the back; 6 refuses the focus, 7 is invisible. From the front
// the order is 9, 8, 7, 6, 5; Shift+Tab walks it from the back.
TEST_F(FocusTest, TabGivesTheFocusToTheNextVisibleObjectThatTakesIt)
{
    struct Row {
        const char* name;
        uint32_t focus; // node, 0: none
        KeyCode code;
        int moved;
        uint32_t after;
    };
    // Tab walks toward the back: from 8 it skips the invisible 7 and refusing 6 to land on 5, from
    // 5 it wraps to 9, and with no focus it starts at 9. Shift walks toward the front and wraps
    // from 9 to 5; code 13 is no Tab, so moved is 0.
    const Row rows[] = {
        { "no focus: the front one", 0, 9, 1, 9 },
        { "past a hidden and a refusing one", 8, 9, 1, 5 },
        { "wraps round from the back", 5, 9, 1, 9 },
        { "Shift walks the other way", 8, kKeyShift | 9, 1, 9 },
        { "Shift wraps round from the front", 9, kKeyShift | 9, 1, 5 },
        { "not Tab", 8, 13, 0, 8 },
    };
    // The visible flag is set on every object but node 7, where it is cleared, so visibility does
    // not depend on create's flags.
    for (uint32_t node = 5; node <= 9; ++node) {
        create(node, kFocusKind, node == 6 ? 0 : 1);
        DlistRecord object = dobj_find_icon(icon(node), 0);
        ASSERT_TRUE(object);
        uint16_t flags = dobj_flags(object.get());
        plat::store_u16le(
            object.get() + kDobjFlags, node == 7 ? flags & ~kDobjVisible : flags | kDobjVisible);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row sets its starting focus itself, so rows are independent; node 0 clears it.
        ASSERT_TRUE(dobj_set_focus(row.focus ? icon(row.focus) : 0, 0));
        EXPECT_EQ(exec_key_tab(row.code), row.moved);
        EXPECT_EQ(dobj_get_focus(), (FocusObject { icon(row.after), 0 }));
    }
}

TEST_F(FocusTest, TabWithNoOtherTakerLeavesTheFocus)
{
    // Only node 5 takes the focus; the walk from 5 meets only the refusing 6 and returns to 5, so
    // nothing moves.
    for (uint32_t node : { 5, 6 }) {
        create(node, kFocusKind, node == 5 ? 1 : 0);
        DlistRecord object = dobj_find_icon(icon(node), 0);
        ASSERT_TRUE(object);
        plat::store_u16le(object.get() + kDobjFlags, dobj_flags(object.get()) | kDobjVisible);
    }
    ASSERT_TRUE(dobj_set_focus(icon(5), 0));
    log.calls.clear();
    EXPECT_EQ(exec_key_tab(9), 0);
    EXPECT_EQ(dobj_get_focus(), (FocusObject { icon(5), 0 }));
}

} // namespace
