// Plug-in events: posts into the queue, their records, dispatch to the active Event responses,
// replies, event maps, BackDoor 12 and the active set kept with the learner's records.
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/display/backdoor.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/sysfn/engine_sysvar.h"
#include "runtime/engine/vars/var.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/host/values.h"
#include "runtime/plugins/piece/event_map.h"
#include "runtime/plugins/piece/events.h"
#include "runtime/plugins/piece/pieceservices.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// An event sender made here: its name, its table (null: GetEventTable fails) and the replies.
struct FakeSender {
    // Takes the method table the host will call through; every other field starts at its default.
    explicit FakeSender(const IQovEventSenderVtbl* table)
        : vtbl(table)
    {
    }
    // Must stay the first field: sender() and of() reinterpret the struct's address as the
    // interface object, whose first word the host reads as its method table.
    const IQovEventSenderVtbl* vtbl;
    // Starts at 1 for the test's own hold. add_ref and release move it, so the tests read 2 while
    // the host keeps the sender and 1 once it lets go.
    int refs = 1;
    const char* name = "Ticker";
    // One line per event: its name, then its argument names split by commas, so tick's two
    // arguments are recorded as count and label. ask names none and gets arg0, as does every
    // argument of a sender whose table is null.
    const char* table = "tick count, label\nask\n";
    // Counts every get_table call, failing ones included, so tests can see how often the host
    // reads the table.
    int tables_read = 0;
    std::vector<std::string> replies; // "EVENT TYPE PAYLOAD REFCON"

    static FakeSender* of(IQovEventSender* self) { return reinterpret_cast<FakeSender*>(self); }
    // Refuses every interface and clears the out pointer before returning.
    static QovResult QOV_CALL query(IQovEventSender*, const QovGuid*, void** out)
    {
        *out = nullptr;
        return QOV_E_NO_INTERFACE;
    }
    static uint32_t QOV_CALL add_ref(IQovEventSender* self) { return uint32_t(++of(self)->refs); }
    static uint32_t QOV_CALL release(IQovEventSender* self) { return uint32_t(--of(self)->refs); }
    // Copies the table only when it fits with its terminator. The default text is 22 characters,
    // so a size of 22 fails and 23 succeeds; a null table gives the same failure code.
    static QovResult QOV_CALL get_table(IQovEventSender* self, char* buffer, int32_t size)
    {
        FakeSender* s = of(self);
        s->tables_read++;
        if (!s->table || int32_t(std::strlen(s->table)) >= size)
            return QOV_E_NOT_IMPLEMENTED;
        std::strcpy(buffer, s->table);
        return QOV_OK;
    }
    static QovResult QOV_CALL get_name(IQovEventSender* self, char* buffer, int32_t size)
    {
        // Fills the whole buffer without a terminator when the name is that long.
        std::string name = of(self)->name;
        // Prefilling with 'z' means a name as long as the buffer leaves no NUL anywhere in it. The
        // record test expects the host to keep 249 of a 300-character name.
        std::memset(buffer, 'z', size_t(size));
        std::memcpy(buffer, name.data(), std::min(name.size() + 1, size_t(size)));
        return QOV_OK;
    }
    static QovResult QOV_CALL reply(
        IQovEventSender* self, uint32_t event, const QovValue* value, int32_t refcon)
    {
        // Starts empty so a symbol that symdict_name cannot resolve still yields a line, just with
        // an empty event name.
        char name[64] = "";
        (void)symdict_name(event, name, sizeof name);
        // Type and payload are printed as numbers, so a text reply shows type 3 and the payload
        // word the host passed, not the text itself.
        of(self)->replies.push_back(std::string(name) + " " + std::to_string(value->type) + " "
            + std::to_string(value->payload) + " " + std::to_string(refcon));
        return QOV_OK;
    }
    // The same cast as of(), the other way round.
    IQovEventSender* sender() { return reinterpret_cast<IQovEventSender*>(this); }
};

// Slot order must follow IQovEventSenderVtbl; get_table fills two neighbouring slots, so either
// entry reads the same table.
const IQovEventSenderVtbl kFakeVtbl = { FakeSender::query, FakeSender::add_ref, FakeSender::release,
    FakeSender::get_table, FakeSender::get_table, FakeSender::get_name, FakeSender::reply };

// Two piece variables, a sprite Box and an interaction Wait whose three event responses set seen
// to 1, 2 and 3. First and Second both wait for the Ticker sender, spelt in different case, and
// Second also waits for ask. Clicked waits for Box's clicked event and carries suspend-events.
const char* const kEventsPiece = R"(kind PCRS
var seen 0
var kept 0
icon map "Top" {
    attr 0x2000308 1
    icon sprite "Box" {
        prop 74 textz "Box"
    }
    icon interaction "Wait" {
        interaction erase 2
        icon calc "First" response event {
            event-map name "Plexa Ticker" "tick"
            calc "seen := 1"
        }
        icon calc "Second" response event {
            event-map name "plexa ticker" "TICK" "ask"
            calc "seen := 2"
        }
        icon calc "Clicked" response event {
            event-map icon "Box" "clicked"
            suspend-events
            calc "seen := 3"
        }
    }
}
)";

// Each test starts with the piece open but not yet walked, so no response is active until
// wait_in_interaction runs it.
class EventsTest : public pluginhost::VozovaFixture {
protected:
    // The default sender for post(); the host records it as "Plexa Ticker", its name after a fixed
    // prefix.
    FakeSender ticker { &kFakeVtbl };

    void SetUp() override
    {
        VozovaFixture::SetUp();
        // Stops here if the base fixture failed, rather than building the event host on a
        // half-made one.
        if (HasFatalFailure())
            return;
        // Turns on the event trace whose lines lines() and count() later match, such as event
        // dropped, refused, taken and lost.
        trace_set(kTraceEvents);
        sysvar_build_table();
        ASSERT_TRUE(sysfn_build_table());
        engine_bind_system_variables();
        asset_install();
        // Created before the services start and the piece is opened; symdict_release in TearDown
        // undoes it.
        ASSERT_EQ(symdict_create(), 0);
        put("senders.p32", "exe/VOZOVA/senders.p32");
        ASSERT_EQ(qov_services_start(), 1);
        xevt_install();
        // Opens the piece last, once every table and service it uses is up.
        ASSERT_EQ(open_piece_file(kEventsPiece), 0);
    }
    void TearDown() override
    {
        // Tears down in roughly the reverse order of SetUp, starting with the event system.
        xevt_uninstall();
        asset_cache_clear();
        qov_services_stop();
        asset_uninstall();
        symdict_release();
        sysfn_reset();
        sysvar_reset_table();
        VozovaFixture::TearDown();
    }
    // Events are posted and compared by these interned ids.
    static uint32_t symbol(const char* name) { return symdict_intern(name, 0); }
    // Posts through xevt_post with the fixture's ticker unless another sender is given. A reply of
    // 0 asks for none and icon 0 names no sender icon, so such records carry neither __ReplyRefcon
    // nor __SenderIconId.
    QovResult post(const char* event, std::vector<QovValue> args = {}, int reply = 0,
        int32_t refcon = 0, IQovEventSender* sender = nullptr, IconId icon = 0)
    {
        return xevt_post(symbol(event), sender ? sender : ticker.sender(), int32_t(args.size()),
            args.data(), refcon, reply, icon);
    }
    // Goes through sysvar_assign, so the host sees the change the way a piece's own assignment of
    // the variable would.
    static void suspend(int on)
    {
        ScriptValue v;
        val_set_integer(on, v);
        ASSERT_TRUE(sysvar_assign(0, kSysVarFirstId + kSvEventsSuspended, 0, v));
    }
    // The queued record n (from 1) as "key=value" pairs.
    static std::string record(int n)
    {
        ScriptValue queue, event;
        xevt_queue_value(queue);
        // Gives "none" when list_get_at cannot find record n; both values are freed either way.
        std::string out = list_get_at(queue, n, event) == 0 ? pairs(event) : "none";
        val_free(event);
        val_free(queue);
        return out;
    }
    // Walks the property list in order and writes key=value pairs split by spaces. Symbol values
    // get a leading '#' and anything else is converted to text, giving for example
    // "__EventName=#tick __NumArgs=2".
    static std::string pairs(const ScriptValue& event)
    {
        std::string out;
        for (int i = 1; i <= list_count(event); ++i) {
            ScriptValue key, value;
            (void)list_prop_key_at(event, i, key);
            (void)list_prop_value_at(event, i, value);
            char name[64] = "";
            (void)symdict_name(val_word(key), name, sizeof name);
            if (val_type(value) == kValSymbol) {
                char text[64] = "";
                (void)symdict_name(val_word(value), text, sizeof text);
                out += std::string(out.empty() ? "" : " ") + name + "=#" + text;
            } else {
                (void)val_convert(value, kValString);
                const char* text = var_lock_value_data(value);
                out += std::string(out.empty() ? "" : " ") + name + "=" + text;
                var_unlock_value_data(value);
            }
            val_free(key);
            val_free(value);
        }
        return out;
    }
    // Runs the piece until it stops and requires that it stopped at Wait, where its three event
    // responses are active.
    void wait_in_interaction()
    {
        walk();
        ASSERT_EQ(where().substr(0, 5), "Wait ");
    }
    // Reads the piece variable that each response sets, so 0 means no response has run yet.
    static int32_t seen()
    {
        ScriptValue v;
        (void)var_get(0, var_find_id(0, "seen"), 0, v);
        return val_integer(v);
    }
    // Type 1 carries the integer in the payload; the records print it as a plain number.
    static QovValue integer(int32_t x) { return QovValue { 1, x }; }
};

TEST_F(EventsTest, PostsAreKeptOnlyWhileAResponseWasActivatedOrEventsAreSuspended)
{
    // Before the walk no response has been activated and events are not suspended, so the post
    // succeeds but is dropped and traced.
    EXPECT_EQ(post("early"), QOV_OK);
    EXPECT_EQ(xevt_queue_count(), 0);
    EXPECT_EQ(lines("event "),
        (std::vector<std::string> { "event dropped \"early\" sender \"Plexa Ticker\"" }));

    suspend(1); // through the variable's assignment, which resets the cached answer
    // With events suspended the queue keeps every post up to kEventQueueLimit.
    for (int i = 0; i < kEventQueueLimit; ++i)
        ASSERT_EQ(post("tick"), QOV_OK) << i;
    // One more is refused with QOV_E_OUT_OF_MEMORY and traced once with that code, and the queue
    // stays full.
    EXPECT_EQ(post("tick"), QOV_E_OUT_OF_MEMORY);
    EXPECT_EQ(xevt_queue_count(), kEventQueueLimit);
    EXPECT_EQ(count("event refused \"tick\" 0x80040002"), 1);
    EXPECT_EQ(xevt_dispatch(), 0); // held while suspended
    EXPECT_EQ(xevt_has_pending(), 0);

    ScriptValue result;
    (void)sysfn_desc(kSysFnFirstId + 242).handler(0, nullptr, result); // FlushEventQueue
    EXPECT_EQ(xevt_queue_count(), 0);
    EXPECT_EQ(post("tick"), QOV_OK); // a new queue for the next post
    EXPECT_EQ(xevt_queue_count(), 1);
    EXPECT_EQ(xevt_sender_count(), 1); // one entry however often a sender posts
}

TEST_F(EventsTest, RecordsNameTheirSenderEventAndArguments)
{
    // Suspended, so every post is kept and record n is the n-th post.
    suspend(1);
    // bare has no table, so its arguments are named arg0 and arg1 even for tick, which the
    // ticker's table names.
    FakeSender bare { &kFakeVtbl };
    bare.name = "Bare";
    bare.table = nullptr;
    // A 300-character name, of which the record keeps only the first 249 characters after the
    // prefix.
    FakeSender long_name { &kFakeVtbl };
    std::string name(300, 'n');
    long_name.name = name.c_str();
    IconId box = piece_icon("Box");
    struct Row {
        const char* event;
        std::vector<QovValue> args;
        int reply;
        IQovEventSender* sender;
        IconId icon;
        std::string expected;
    };
    // Each expected text leaves out the leading __Sender pair, which the loop splits off.
    // __SenderIconId appears only when an icon is given, and __ReplyRefcon only when a reply is
    // asked for, always with the refcon 77 passed below.
    const Row rows[] = {
        { "tick", { integer(5), integer(6) }, 0, ticker.sender(), 0,
            "__SenderPlexaName=Plexa Ticker __EventName=#tick __NumArgs=2 count=5 "
            "label=6" },
        { "ask", { integer(1) }, 1, ticker.sender(), 0,
            "__SenderPlexaName=Plexa Ticker __EventName=#ask __NumArgs=1 arg0=1 "
            "__ReplyRefcon=77" },
        { "tick", { integer(5), integer(6) }, 0, bare.sender(), 0,
            "__SenderPlexaName=Plexa Bare __EventName=#tick __NumArgs=2 arg0=5 "
            "arg1=6" },
        { "tick", {}, 0, ticker.sender(), box,
            "__SenderPlexaName=Plexa Ticker __SenderIconId=" + std::to_string(box)
                + " __EventName=#tick __NumArgs=0" },
        { "tick", {}, 0, long_name.sender(), 0,
            "__SenderPlexaName=Plexa " + std::string(249, 'n') + " __EventName=#tick __NumArgs=0" },
    };
    // Sender ids are the table's: one per sender, never reused in a run.
    int n = 0;
    std::vector<std::string> ids;
    for (const Row& row : rows) {
        ASSERT_EQ(xevt_post(symbol(row.event), row.sender, int32_t(row.args.size()),
                      row.args.data(), 77, row.reply, row.icon),
            QOV_OK);
        std::string got = record(++n);
        // The first pair is __Sender=id; the rest is compared with the row.
        size_t end = got.find(' ');
        ids.push_back(got.substr(0, end));
        EXPECT_EQ(got.substr(end + 1), row.expected) << n;
    }
    // Rows 0, 1 and 3 share the ticker and so its id, while bare and long_name each get an id of
    // their own.
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[0], ids[3]);
    EXPECT_NE(ids[0], ids[2]);
    EXPECT_NE(ids[2], ids[4]);
    // A stored event comes back with __Sender=0, so a live sender must get some other id.
    EXPECT_NE(ids[0], "__Sender=0");
    // The table was read once per sender and event, however many arguments it names.
    EXPECT_EQ(ticker.tables_read, 2);
    // Three more ticks with two arguments each read nothing, because the host keeps the answer for
    // tick.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(post("tick", { integer(1), integer(2) }), QOV_OK);
    EXPECT_EQ(ticker.tables_read, 2);

    // An argument that does not convert gives its code and keeps nothing.
    QovValue broken { 3, 123456 }; // a string naming no block
    // The failed post must leave the queue as it was, with no partial record.
    int before = xevt_queue_count();
    EXPECT_NE(post("tick", { integer(1), broken }), QOV_OK);
    EXPECT_EQ(xevt_queue_count(), before);
    (void)xevt_shutdown(); // the senders made here go before they do
    // The host's reference on bare is given back, leaving only the test's own.
    EXPECT_EQ(bare.refs, 1);
}

TEST_F(EventsTest, DispatchOffersOneEventPerTickToTheActiveResponses)
{
    wait_in_interaction();
    // Activated in child order, so the last child is tried first; the judge takes the first
    // child that waits for the event.
    EXPECT_EQ(xevt_active_set(),
        (std::vector<IconId> { piece_icon("Clicked"), piece_icon("Second"), piece_icon("First") }));
    // tick is waited for by First and Second, while no response waits for nobody.
    ASSERT_EQ(post("tick"), QOV_OK);
    ASSERT_EQ(post("nobody"), QOV_OK);
    EXPECT_EQ(xevt_has_pending(), 1);
    // One dispatch hands out one event and returns the icon that took it; nobody stays queued.
    EXPECT_EQ(IconId(xevt_dispatch()), piece_icon("First"));
    EXPECT_EQ(xevt_queue_count(), 1);
    // walk runs First, which sets seen to 1, and the piece comes back to Wait.
    walk();
    EXPECT_EQ(seen(), 1);
    wait_in_interaction();
    // The next dispatch finds no taker for nobody, drops it with an event lost trace and returns
    // 0.
    EXPECT_EQ(xevt_dispatch(), 0);
    EXPECT_EQ(xevt_queue_count(), 0);
    // ask is waited for only by Second.
    ASSERT_EQ(post("ask"), QOV_OK);
    EXPECT_EQ(IconId(xevt_dispatch()), piece_icon("Second"));
    walk();
    EXPECT_EQ(seen(), 2);
    // The trace prints only the low 16 bits of each response's icon id.
    EXPECT_EQ(lines("event t"),
        (std::vector<std::string> {
            "event taken \"tick\" response " + std::to_string(piece_icon("First") & 0xFFFF),
            "event taken \"ask\" response " + std::to_string(piece_icon("Second") & 0xFFFF) }));
    EXPECT_EQ(count("event lost \"nobody\""), 1);

    // EventLastMatched: the piece's last, and each response's own.
    ScriptValue last;
    // Icon 0 reads the piece's last matched event, here ask; a response's icon reads the one that
    // response took, here tick for First.
    sysvar_read(0, kSysVarFirstId + kSvEventLastMatched, 0, last);
    EXPECT_NE(pairs(last).find("__EventName=#ask"), std::string::npos);
    val_free(last);
    sysvar_read(0, kSysVarFirstId + kSvEventLastMatched, piece_icon("First"), last);
    EXPECT_NE(pairs(last).find("__EventName=#tick"), std::string::npos);
    val_free(last);

    // The last response deactivated still lets posts in; the next dispatch loses them.
    for (const char* title : { "First", "Second", "Clicked" })
        xevt_response_deactivate(piece_icon(title));
    ASSERT_EQ(post("tick"), QOV_OK);
    EXPECT_EQ(xevt_queue_count(), 1);
    EXPECT_EQ(xevt_dispatch(), 0);
    EXPECT_EQ(xevt_queue_count(), 0);
}

// Answers the maps gave stand until the reset, even after an edit; then the map is read again.
TEST_F(EventsTest, AnEditedMapLeavesTheAnswersMatchedBeforeUntilTheReset)
{
    wait_in_interaction();
    // First takes tick, and the host keeps that answer for Ticker's tick from here on.
    ASSERT_EQ(post("tick"), QOV_OK);
    EXPECT_EQ(IconId(xevt_dispatch()), piece_icon("First"));
    walk();
    wait_in_interaction();
    // BackDoor 12 operation 6 on First: sender 1, which is Ticker, event 0, which is tick, and a
    // final 0 to remove, as in the BackDoor table test.
    std::vector<ScriptValue> args(6);
    for (int32_t i = 0; int32_t n : { 12, 6, int32_t(piece_icon("First")), 1, 0, 0 })
        val_set_integer(n, args[size_t(i++)]);
    ScriptValue result;
    backdoor_function(6, args.data(), result); // Ticker's tick removed from First's map
    ASSERT_EQ(post("tick"), QOV_OK);
    // Still First: the kept answer outlives the edit of the map.
    EXPECT_EQ(IconId(xevt_dispatch()), piece_icon("First"));
    walk();
    wait_in_interaction();
    (void)xevt_reset();
    xevt_response_activate(piece_icon("First"));
    xevt_response_activate(piece_icon("Second"));
    ASSERT_EQ(post("tick"), QOV_OK);
    EXPECT_EQ(IconId(xevt_dispatch()), piece_icon("Second"));
}

TEST_F(EventsTest, RepliesReachOnlyASenderTheTableStillHolds)
{
    // Suspended, so both posts stay queued and can be read back as records 1 and 2.
    suspend(1);
    ASSERT_EQ(post("ask", {}, 1, 77), QOV_OK);
    ASSERT_EQ(post("tick"), QOV_OK); // no reply asked for
    ScriptValue queue, asked, plain;
    xevt_queue_value(queue);
    ASSERT_EQ(list_get_at(queue, 1, asked), 0);
    ASSERT_EQ(list_get_at(queue, 2, plain), 0);
    // System function 241 sends a reply: its arguments are the event record and then the value.
    SysFnHandler reply = sysfn_desc(kSysFnFirstId + 241).handler;
    ScriptValue args[2], result;
    args[0] = asked;
    ASSERT_TRUE(val_set_string(args[1], "ninety-nine"));
    // A string value reaches the sender as type 3 with the record's refcon 77; the handler returns
    // 0.
    reply(2, args, result);
    EXPECT_EQ(val_integer(result), 0);
    ASSERT_EQ(ticker.replies.size(), 1u);
    EXPECT_EQ(ticker.replies[0].substr(0, 6), "ask 3 "); // a text the host let go after the call
    EXPECT_EQ(ticker.replies[0].substr(ticker.replies[0].size() - 3), " 77");
    ASSERT_STREQ(var_lock_value_data(args[1]), "ninety-nine"); // the caller keeps its value
    var_unlock_value_data(args[1]);
    val_free(args[1]);

    // Without __ReplyRefcon, with a forged sender or with a cleared one, nothing is sent.
    val_set_integer(99, args[1]);
    args[0] = plain;
    // plain has no __ReplyRefcon, so nothing is sent.
    reply(2, args, result);
    ScriptValue key, forged;
    val_set_symbol(symbol("__Sender"), key);
    ScriptValue own;
    ASSERT_EQ(list_prop_get(asked, key, own), 0);
    val_set_integer(val_integer(own) + 1000, forged); // an id the table never gave out
    // Overwrites __Sender in the asked record so it names a sender the table does not hold.
    ASSERT_EQ(list_prop_set(asked, key, forged), 0);
    args[0] = asked;
    reply(2, args, result);
    // After this hook the forged id reads 0.
    provider<EventStoreHooks>().clear_saved_sender(key, forged);
    EXPECT_EQ(val_integer(forged), 0);
    // Still only the reply from the first send.
    EXPECT_EQ(ticker.replies.size(), 1u);
    val_free(asked);
    val_free(plain);
    val_free(queue);

    // The table keeps its reference until the shutdown, which lets go of every sender.
    EXPECT_EQ(ticker.refs, 2);
    (void)xevt_shutdown();
    // Back to the test's own reference alone.
    EXPECT_EQ(ticker.refs, 1);
    EXPECT_EQ(xevt_queue_count(), 0);
}

TEST_F(EventsTest, SuspendEventsHoldsDeliveryWhileTheResponseRuns)
{
    wait_in_interaction();
    xevt_suspend_for_response(piece_icon("First")); // without the option: nothing
    EXPECT_EQ(xevt_has_pending(), 0);
    // Once a post is queued, has_pending reports it.
    ASSERT_EQ(post("tick"), QOV_OK);
    EXPECT_EQ(xevt_has_pending(), 1);
    // Clicked carries suspend-events, so delivery is held while it runs.
    xevt_suspend_for_response(piece_icon("Clicked"));
    EXPECT_EQ(xevt_has_pending(), 0);
    // A resume with 0 for a response other than the one that suspended leaves the hold in place.
    xevt_resume_for_response(piece_icon("First"), 0); // another response's question: held
    EXPECT_EQ(xevt_has_pending(), 0);
    xevt_resume_for_response(piece_icon("Clicked"), 0);
    EXPECT_EQ(xevt_has_pending(), 1);
    xevt_suspend_for_response(piece_icon("Clicked"));
    // With the second argument 1, resuming for First releases the hold that Clicked placed.
    xevt_resume_for_response(piece_icon("First"), 1);
    EXPECT_EQ(xevt_has_pending(), 1);
}

TEST_F(EventsTest, TheActiveSetRoundTripsAndABadBlockRestoresNothing)
{
    std::vector<uint8_t> saved;
    EXPECT_FALSE(xevt_active_set_save(saved)); // none since the reset
    wait_in_interaction();
    ASSERT_TRUE(xevt_active_set_save(saved));
    // A 4-byte little-endian count followed by one 4-byte id for each of the three active
    // responses: 4 + 3 × 4 = 16.
    EXPECT_EQ(saved.size(), 16u);
    std::vector<IconId> active = xevt_active_set();
    (void)xevt_reset();
    EXPECT_TRUE(xevt_active_set().empty());
    ASSERT_TRUE(xevt_active_set_restore(saved.data(), saved.size()));
    EXPECT_EQ(xevt_active_set(), active);
    struct Row {
        std::vector<uint8_t> bytes;
        bool restored;
    };
    const Row rows[] = {
        { { 0, 0, 0, 0 }, true }, // an empty set exists: posts are kept
        { { 2, 0, 0, 0, 1, 0, 0, 0 }, false }, // one id short
        { { 0xFF, 0xFF, 0xFF, 0x3F }, false }, // a count whose size wraps 32 bits
        { { 1, 0 }, false },
    };
    // Shutdown after each row clears the set and the queue, so a row whose restore fails finds no
    // set and its post is dropped.
    for (const Row& row : rows) {
        EXPECT_EQ(xevt_active_set_restore(row.bytes.data(), row.bytes.size()), row.restored);
        // A post is kept only where a restored set, even an empty one, exists.
        EXPECT_EQ(post("tick") == QOV_OK && xevt_queue_count() > 0, row.restored);
        (void)xevt_shutdown();
    }
}

TEST_F(EventsTest, AStoredEventComesBackWithoutItsSenderAndRepliesToNobody)
{
    // While the kernel runs icons no input may be taken: the event stays in the queue.
    wait_in_interaction();
    IconId wait = exec_context().icon;
    // With Wait's state set to running, has_pending and dispatch both hold off, but the post is
    // still queued.
    exec_set_current(wait, kStateRunning);
    ASSERT_EQ(post("ask", {}, 1, 77), QOV_OK);
    EXPECT_EQ(xevt_has_pending(), 0);
    EXPECT_EQ(xevt_dispatch(), 0);
    EXPECT_EQ(xevt_queue_count(), 1);
    // Back to waiting, the same event is offered and Second takes it.
    exec_set_current(wait, kStateWaiting);
    EXPECT_EQ(xevt_has_pending(), 1);
    EXPECT_EQ(IconId(xevt_dispatch()), piece_icon("Second"));
    walk();
    wait_in_interaction();
    ScriptValue last;
    sysvar_read(0, kSysVarFirstId + kSvEventLastMatched, 0, last);
    // Stores the matched event in the piece variable kept, which the test then reads again after
    // closing and reopening the piece.
    ASSERT_NE(var_set(0, var_find_id(0, "kept"), 0, &last), 0);
    val_free(last);
    std::vector<IconId> active = xevt_active_set();
    close_piece();
    // Reopening brings back the variable and the active set saved with the piece.
    ASSERT_EQ(reopen(), 0);

    ScriptValue kept;
    ASSERT_NE(var_get(0, var_find_id(0, "kept"), 0, kept), 0);
    ASSERT_EQ(val_type(kept), kValEventList);
    // The sender pointer is not stored: __Sender comes back as 0, while the name, event, argument
    // count and refcon survive.
    EXPECT_EQ(pairs(kept),
        "__Sender=0 __SenderPlexaName=Plexa Ticker __EventName=#ask __NumArgs=0 "
        "__ReplyRefcon=77");
    ScriptValue args[2], result;
    args[0] = kept;
    val_set_integer(99, args[1]);
    // A reply through a record whose sender id is 0 reaches nobody.
    sysfn_desc(kSysFnFirstId + 241).handler(2, args, result); // SendEventReply
    EXPECT_TRUE(ticker.replies.empty());
    val_free(kept);
    // The active set is the one saved before closing.
    EXPECT_EQ(xevt_active_set(), active);
}

TEST_F(EventsTest, BackDoorListsSendersAndEditsEventMaps)
{
    IconId first = piece_icon("First");
    // Every call is BackDoor 12 followed by the row's numbers. A string result is returned as it
    // stands and an integer as its decimal text.
    auto call = [](std::vector<int32_t> numbers) {
        std::vector<ScriptValue> args(numbers.size() + 1);
        val_set_integer(12, args[0]);
        for (size_t i = 0; i < numbers.size(); ++i)
            val_set_integer(numbers[i], args[i + 1]);
        ScriptValue result;
        backdoor_function(int(args.size()), args.data(), result);
        std::string text;
        if (val_type(result) == kValString) {
            text = var_lock_value_data(result);
            var_unlock_value_data(result);
        } else {
            text = std::to_string(val_integer(result));
        }
        val_free(result);
        return text;
    };
    int32_t a = int32_t(first);
    struct Row {
        std::vector<int32_t> numbers;
        std::string result;
    };
    // Operation 0 counts senders, 1 names a sender, 2 counts its events and 3 names one, all by
    // 0-based index, so tick and TICK count once. 5 asks whether the icon waits for sender and
    // event, with -1 meaning any event of that sender. 6 adds with a final 1 and removes with 0.
    const Row rows[] = {
        { { 0 }, "2" }, // the Box icon, then the Ticker class
        { { 1, 0, 0 }, "Icon Box" },
        { { 1, 0, 1 }, "Plexa Ticker" },
        { { 1, 0, 2 }, "" },
        { { 2, 0, 1 }, "2" },
        { { 3, 0, 1, 1 }, "ask" },
        { { 3, 0, 1, -1 }, "" },
        { { 3, 0, 0, 0 }, "clicked" },
        { { 5, a, 1, 0 }, "1" }, // First waits for Ticker's tick
        { { 5, a, 1, 1 }, "0" },
        { { 5, a, 1, -1 }, "1" },
        { { 6, a, 1, 1, 1 }, "0" }, // ask added
        { { 5, a, 1, 1 }, "1" },
        { { 6, a, 1, 0, 0 }, "0" }, // tick removed
        { { 6, a, 1, 1, 0 }, "0" }, // ask removed: tag 1 alone is left
        { { 5, a, 1, -1 }, "1" },
        { { 5, a, 1, 0 }, "0" },
        { { 6, a, 0, 0, 1 }, "0" }, // the Box's clicked, by icon
        { { 5, a, 0, 0 }, "1" },
        { { 6, a, 1, -1, 0 }, "0" }, // the whole Ticker record goes
        { { 5, a, 1, -1 }, "0" },
        { { 9, a }, "0" },
    };
    // Rows run in order, so each edit is seen by the rows after it; the message names the
    // operation and the argument count.
    for (const Row& row : rows)
        EXPECT_EQ(call(row.numbers), row.result) << row.numbers[0] << " " << row.numbers.size();
    std::vector<uint8_t> bytes;
    // First's by-icon property now holds one record, whose sender is the Box node by its low 16
    // bits.
    ASSERT_TRUE(node_prop_bytes(first, kPropEventsByIcon, bytes));
    std::vector<EventMapRecord> records;
    ASSERT_TRUE(event_map_read(bytes.data(), bytes.size(), records));
    ASSERT_EQ(records.size(), 1u);
    EventMapSender sender;
    ASSERT_TRUE(event_map_read_sender(records[0], true, sender));
    EXPECT_EQ(sender.node, uint16_t(piece_icon("Box")));
    ASSERT_TRUE(node_prop_bytes(first, kPropEventsByName, bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t> { 0, 0 })); // the property stays, empty
    // Operations 7 to 9: the active set and the suspend-events option.
    EXPECT_EQ(call({ 7, a, 1 }), "0");
    EXPECT_EQ(xevt_active_set(), (std::vector<IconId> { first }));
    EXPECT_EQ(call({ 8, a }), "0");
    EXPECT_EQ(node_get_attr(first, kAttrSuspendEvents), 1u);
    EXPECT_EQ(call({ 7, a, 0 }), "0");
    EXPECT_TRUE(xevt_active_set().empty());
}

TEST_F(EventsTest, PostsThroughThePieceServiceReachTheQueue)
{
    suspend(1);
    void* made = nullptr;
    // Creates the piece object from the session; the test releases it after its two posts.
    ASSERT_EQ(qov_create_instance(qov_session(), &QOV_CLSID_PIECE, &QOV_IID_PIECE, &made), QOV_OK);
    auto* piece = static_cast<IQovPiece*>(made);
    QovValue args[2] = { integer(5), integer(6) };
    // PostEvent passes no icon, so the record has no __SenderIconId.
    EXPECT_EQ(piece->vtbl->PostEvent(piece, symbol("tick"), ticker.sender(), 2, args), QOV_OK);
    // PostEventWithReply carries its refcon, here 9, into __ReplyRefcon.
    EXPECT_EQ(piece->vtbl->PostEventWithReply(piece, symbol("ask"), ticker.sender(), 0, nullptr, 9),
        QOV_OK);
    piece->vtbl->Release(piece);
    EXPECT_EQ(record(1).find("__SenderIconId"), std::string::npos);
    EXPECT_NE(record(1).find("count=5 label=6"), std::string::npos);
    EXPECT_NE(record(2).find("__ReplyRefcon=9"), std::string::npos);
}

// Event maps read from bytes: damaged lists, records without a sender and names without their
// NUL match nothing.
TEST(EventMapTest, StoredMapsAreReadTagByTag)
{
    // A record is a little-endian 16-bit tag and a 16-bit size, then the data, then one pad byte
    // when the size is odd, so records keep even lengths. text("go") is 3 bytes and its record
    // becomes 8.
    auto record = [](uint16_t tag, std::vector<uint8_t> data) {
        std::vector<uint8_t> out { uint8_t(tag), uint8_t(tag >> 8), uint8_t(data.size()),
            uint8_t(data.size() >> 8) };
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() % 2)
            out.push_back(0);
        return out;
    };
    // A list is its records back to back, ended by a zero tag and a zero size.
    auto list = [](std::vector<std::vector<uint8_t>> records) {
        std::vector<uint8_t> out;
        for (auto& r : records)
            out.insert(out.end(), r.begin(), r.end());
        out.push_back(0);
        out.push_back(0);
        return out;
    };
    // The text followed by its NUL unless nul is false.
    auto text = [](const char* s, bool nul = true) {
        std::vector<uint8_t> out(s, s + std::strlen(s));
        if (nul)
            out.push_back(0);
        return out;
    };
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* event;
        bool held;
    };
    // One sender record, tag 1, whose data is a list holding the name under tag 1 and the event go
    // under tag 3: 12 + 8 + 2 = 22 inner bytes and 28 in all.
    std::vector<uint8_t> good
        = list({ record(1, list({ record(1, text("Plexa A")), record(3, text("go")) })) });
    std::vector<uint8_t> cut = good;
    // Dropping 3 bytes removes the outer end mark and one byte of the inner one, so the sender
    // record claims 22 bytes where only 21 remain.
    cut.resize(cut.size() - 3);
    // Names and events match whatever their case, and an empty event asks only whether the sender
    // is listed. A sender whose data is not a list, or whose name is missing, empty or has no NUL,
    // holds nothing.
    const Row rows[] = {
        { "held", good, "GO", true },
        { "sender alone", good, "", true },
        { "other event", good, "stop", false },
        { "cut short", cut, "go", false },
        { "no tag 1", list({ record(1, list({ record(2, text("go")) })) }), "go", false },
        { "name without NUL",
            list({ record(1, list({ record(1, text("Plexa A", false)), record(2, text("go")) })) }),
            "go", false },
        { "event without NUL",
            list({ record(1, list({ record(1, text("Plexa A")), record(2, text("go", false)) })) }),
            "go", false },
        { "sender no list", list({ record(1, text("Plexa A")) }), "", false },
        { "empty name record", list({ record(1, list({ record(1, {}), record(2, text("go")) })) }),
            "go", false },
        { "empty event record",
            list({ record(1, list({ record(1, text("Plexa A")), record(2, {}) })) }), "go", false },
    };
    for (const Row& row : rows)
        EXPECT_EQ(
            event_map_holds(row.bytes.data(), row.bytes.size(), false, "plexa a", 0, row.event),
            row.held)
            << row.what;
    // A new event takes the tag after the sender's last; its records otherwise stay as read.
    std::vector<EventMapRecord> records;
    // event_map_edit adds stop as tag 4, one past go's 3; STOP is then refused as already present.
    ASSERT_TRUE(event_map_read(good.data(), good.size(), records));
    ASSERT_TRUE(event_map_edit(records, true, false, "Plexa A", 0, "stop", true));
    EXPECT_FALSE(event_map_edit(records, true, false, "Plexa A", 0, "STOP", true));
    EventMapSender sender;
    ASSERT_TRUE(event_map_read_sender(records[0], false, sender));
    ASSERT_EQ(sender.records.size(), 3u);
    EXPECT_EQ(sender.records[2].tag, 4);
    // A new sender in a property that exists but is empty takes tag 2.
    records.clear();
    ASSERT_TRUE(event_map_edit(records, true, true, "", 9, "", true));
    EXPECT_EQ(records[0].tag, 2);
    records.clear();
    // The same call with the second argument false gives the first sender tag 1.
    ASSERT_TRUE(event_map_edit(records, false, true, "", 9, "", true));
    EXPECT_EQ(records[0].tag, 1);
}

} // namespace
