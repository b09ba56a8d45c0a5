// Notifications on the virtual clock: idle clients with and without a period, the wake-up
// time the idle loop asks for, registrations twice and unregistrations inside Notify, frame
// steps paced by GlobalTempo without catching up after a stall.
#include "runtime/calc/code/sysvar.h"
#include "runtime/engine/sysfn/engine_sysvar.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/var.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pkernel/qov_host_guard.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

namespace pluginhost {
namespace {

struct Call {
    int kind; // 0 palette, 1 frame step, 2 idle
    int32_t elapsed;
    uintptr_t user;
    bool operator==(const Call&) const = default;
};

// A client that records its calls and may act inside Notify.
struct Client {
    IQovNotifyClient iface;
    uint32_t refs = 1;
    std::vector<Call> calls;
    std::function<void(Client&)> inside;

    Client();
};

Client* client_of(IQovNotifyClient* self) { return reinterpret_cast<Client*>(self); }

const IQovNotifyClientVtbl kClientVtbl = {
    [](IQovNotifyClient*, const QovGuid*, void** out) -> QovResult {
        *out = nullptr;
        return QOV_E_NO_INTERFACE;
    },
    [](IQovNotifyClient* self) -> uint32_t { return ++client_of(self)->refs; },
    [](IQovNotifyClient* self) -> uint32_t { return --client_of(self)->refs; },
    [](IQovNotifyClient* self, const QovGuid* kind, void* data, uintptr_t user) -> QovResult {
        Client* c = client_of(self);
        int k = qov_guid_equal(kind, &QOV_NOTIFY_IDLE)     ? 2
            : qov_guid_equal(kind, &QOV_NOTIFY_FRAME_STEP) ? 1
                                                           : 0;
        c->calls.push_back({ k, k == 2 ? *static_cast<int32_t*>(data) : -1, user });
        if (c->inside)
            c->inside(*c);
        return QOV_OK;
    },
};

Client::Client()
    : iface { &kClientVtbl }
{
}

// Clients live until the fixture's end, which releases those still registered.
struct NotifyTest : NotifyFixture {
    std::deque<Client> made;
    Client& make() { return made.emplace_back(); }
};

QovResult idle() { return qov_notify(&QOV_NOTIFY_IDLE); }

TEST_F(NotifyTest, AnIdleClientWithAPeriod)
{
    Client& client = make();
    int32_t period = 5;
    ASSERT_EQ(manager->vtbl->RegisterClient(manager, &client.iface, &QOV_NOTIFY_IDLE, &period, 7),
        QOV_OK);
    EXPECT_EQ(client.refs, 2u);
    struct Step {
        uint32_t advance;
        int32_t due; // before the notification
        size_t calls; // after it
    };
    const Step steps[] = {
        { 0, 80, 0 }, { 40, 40, 0 }, { 39, 1, 0 }, { 1, 0, 1 }, // T + 80: elapsed 5
        { 50, 30, 1 }, { 70, 0, 2 }, // 120 ms after the last call: elapsed 7
    };
    for (const Step& s : steps) {
        plat::clock_advance(s.advance);
        EXPECT_EQ(qov_notify_next_due(false), s.due);
        EXPECT_EQ(qov_notify_next_due(true), s.due > 2 ? s.due - 2 : 0);
        EXPECT_EQ(idle(), QOV_OK);
        EXPECT_EQ(client.calls.size(), s.calls);
    }
    EXPECT_EQ(client.calls, (std::vector<Call> { { 2, 5, 7 }, { 2, 7, 7 } }));
    // The period is read at every notification.
    period = 0;
    EXPECT_EQ(idle(), QOV_OK);
    EXPECT_EQ(client.calls.size(), 3u);
    EXPECT_EQ(manager->vtbl->UnregisterClient(manager, &client.iface, &QOV_NOTIFY_IDLE, 7), QOV_OK);
    EXPECT_EQ(client.refs, 1u);
    EXPECT_EQ(qov_notify_next_due(false), -1);
}

TEST_F(NotifyTest, AnIdleClientWithoutAPeriod)
{
    Client& client = make();
    ASSERT_EQ(manager->vtbl->RegisterClient(manager, &client.iface, &QOV_NOTIFY_IDLE, nullptr, 0),
        QOV_OK);
    EXPECT_EQ(qov_notify_next_due(false), 192);
    for (int i = 0; i < 3; i++) {
        plat::clock_advance(16);
        EXPECT_EQ(idle(), QOV_OK);
    }
    EXPECT_EQ(client.calls, (std::vector<Call> { { 2, 1, 0 }, { 2, 1, 0 }, { 2, 1, 0 } }));
    EXPECT_EQ(qov_notify_next_due(false), 192);
    // Other kinds pass it by.
    EXPECT_EQ(qov_notify(&QOV_NOTIFY_PALETTE_CHANGED), QOV_OK);
    EXPECT_EQ(qov_notify(&QOV_NOTIFY_FRAME_STEP), QOV_OK);
    EXPECT_EQ(client.calls.size(), 3u);
    qov_notify_release_clients();
    EXPECT_EQ(client.refs, 1u);
    EXPECT_EQ(qov_notify_clients(&QOV_NOTIFY_IDLE), 0);
}

TEST_F(NotifyTest, AnIdleClientWakesTheIdleLoopAsItRegisters)
{
    Client& palette = make();
    Client& idle_client = make();
    ASSERT_EQ(exec_idle_pass(kAllTaskKinds), 1); // the loop is about to sleep
    (void)wakes();
    ASSERT_EQ(manager->vtbl->RegisterClient(
                  manager, &palette.iface, &QOV_NOTIFY_PALETTE_CHANGED, nullptr, 0),
        QOV_OK);
    EXPECT_EQ(wakes(), 0);
    ASSERT_EQ(
        manager->vtbl->RegisterClient(manager, &idle_client.iface, &QOV_NOTIFY_IDLE, nullptr, 0),
        QOV_OK);
    EXPECT_EQ(wakes(), 1);
    EXPECT_EQ(qov_notify(&QOV_NOTIFY_PALETTE_CHANGED), QOV_OK);
    EXPECT_EQ(palette.calls, (std::vector<Call> { { 0, -1, 0 } }));
}

TEST_F(NotifyTest, RegisteredTwiceCalledTwiceOneUnregisterRemovesTheLater)
{
    Client& client = make();
    int32_t period = 5;
    ASSERT_EQ(manager->vtbl->RegisterClient(manager, &client.iface, &QOV_NOTIFY_IDLE, &period, 1),
        QOV_OK);
    plat::clock_advance(50);
    ASSERT_EQ(manager->vtbl->RegisterClient(manager, &client.iface, &QOV_NOTIFY_IDLE, &period, 1),
        QOV_OK);
    EXPECT_EQ(client.refs, 3u);
    EXPECT_EQ(qov_notify_next_due(false), 30); // the first is due first
    ASSERT_EQ(manager->vtbl->UnregisterClient(manager, &client.iface, &QOV_NOTIFY_IDLE, 1), QOV_OK);
    EXPECT_EQ(client.refs, 2u);
    EXPECT_EQ(qov_notify_next_due(false), 30); // the first stays
    ASSERT_EQ(manager->vtbl->RegisterClient(manager, &client.iface, &QOV_NOTIFY_IDLE, &period, 1),
        QOV_OK);
    plat::clock_advance(80);
    EXPECT_EQ(idle(), QOV_OK);
    EXPECT_EQ(client.calls.size(), 2u); // both due: called twice
    // Another user word or kind matches nothing.
    EXPECT_EQ(manager->vtbl->UnregisterClient(manager, &client.iface, &QOV_NOTIFY_IDLE, 2), QOV_OK);
    EXPECT_EQ(
        manager->vtbl->UnregisterClient(manager, &client.iface, &QOV_NOTIFY_PALETTE_CHANGED, 1),
        QOV_OK);
    EXPECT_EQ(client.refs, 3u);
}

TEST_F(NotifyTest, WrongArguments)
{
    Client& client = make();
    const QovGuid foreign = { 0x12345678, 0, 0, {} };
    struct Case {
        const char* name;
        IQovNotifyClient* client;
        const QovGuid* kind;
        QovResult result;
    };
    const Case cases[] = {
        { "a foreign kind", &client.iface, &foreign, QOV_E_INVALID_ARGUMENT },
        { "no kind", &client.iface, nullptr, QOV_E_INVALID_ARGUMENT },
        { "no client", nullptr, &QOV_NOTIFY_IDLE, QOV_E_NO_CLIENT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager->vtbl->RegisterClient(manager, c.client, c.kind, nullptr, 0), c.result);
    }
    EXPECT_EQ(client.refs, 1u);
    EXPECT_EQ(qov_notify(&foreign), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(qov_notify(nullptr), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(manager->vtbl->Notify(manager, &foreign, nullptr), QOV_E_INVALID_ARGUMENT);
}

TEST_F(NotifyTest, ClientsThatUnregisterOrRegisterInsideNotify)
{
    Client& self_removing = make();
    Client& other = make();
    Client& late = make();
    self_removing.inside = [&](Client& me) {
        EXPECT_EQ(
            manager->vtbl->UnregisterClient(manager, &me.iface, &QOV_NOTIFY_FRAME_STEP, 0), QOV_OK);
        EXPECT_EQ(
            manager->vtbl->RegisterClient(manager, &late.iface, &QOV_NOTIFY_FRAME_STEP, nullptr, 0),
            QOV_OK);
    };
    ASSERT_EQ(
        manager->vtbl->RegisterClient(manager, &other.iface, &QOV_NOTIFY_FRAME_STEP, nullptr, 0),
        QOV_OK);
    ASSERT_EQ(manager->vtbl->RegisterClient(
                  manager, &self_removing.iface, &QOV_NOTIFY_FRAME_STEP, nullptr, 0),
        QOV_OK);
    EXPECT_EQ(qov_notify(&QOV_NOTIFY_FRAME_STEP), QOV_OK);
    EXPECT_EQ(self_removing.calls.size(), 1u);
    EXPECT_EQ(other.calls.size(), 1u); // the walk went on
    EXPECT_TRUE(late.calls.empty()); // registered during the walk: heard from the next one
    EXPECT_EQ(self_removing.refs, 1u);
    // Through the manager's Notify, the kind's count is not asked.
    EXPECT_EQ(manager->vtbl->Notify(manager, &QOV_NOTIFY_FRAME_STEP, nullptr), QOV_OK);
    EXPECT_EQ(late.calls.size(), 1u);
    EXPECT_EQ(other.calls.size(), 2u);
}

// The motion task over a piece whose GlobalTempo assignments it reads, with a client that waits
// to register for frame steps.
struct FrameStepTest : NotifyTest {
    Client* client = nullptr;

    void SetUp() override
    {
        NotifyTest::SetUp();
        ASSERT_EQ(open_piece_file("kind PCRS\nicon map \"Top\" {\n    icon calc \"Code\"\n}\n"), 0);
        sysvar_build_table();
        engine_sysvar_set_hooks(true);
        motion_install();
        motion_bind_tempo();
        client = &make();
    }
    void TearDown() override
    {
        motion_reset();
        engine_sysvar_set_hooks(false);
        sysvar_reset_table();
        NotifyTest::TearDown();
    }
    QovResult want_frames(bool on)
    {
        return on
            ? manager->vtbl->RegisterClient(
                manager, &client->iface, &QOV_NOTIFY_FRAME_STEP, nullptr, 0)
            : manager->vtbl->UnregisterClient(manager, &client->iface, &QOV_NOTIFY_FRAME_STEP, 0);
    }
    // An assignment of GlobalTempo, which the motion task reads at once.
    bool assign_tempo(const ScriptValue& tempo)
    {
        uint32_t context = (uint32_t(piece_slot()) << 16) | 1;
        return var_set(context, VariableId(kSysVarFirstId + kSvGlobalTempo), 0, &tempo);
    }
    bool set_tempo(int32_t tempo)
    {
        ScriptValue value;
        val_set_integer(tempo, value);
        return assign_tempo(value);
    }
};

// The motion task sends the frames GlobalTempo paces; a frame-step client starts it and keeps
// it running.
TEST_F(FrameStepTest, AFrameStepClientHearsTheFramesGlobalTempoPaces)
{
    EXPECT_EQ(motion_step(0, 0), 0); // nobody wants frames
    task_remove(kTaskMotion, 0, 0);
    ASSERT_EQ(want_frames(true), QOV_OK);
    EXPECT_EQ(task_exists(kTaskMotion, 0, 0), 1);
    // A second of the task's steps, one a millisecond: the frames heard.
    auto second = [&] {
        size_t before = client->calls.size();
        for (int ms = 0; ms < 1000; ms++) {
            EXPECT_EQ(motion_step(0, 0), 1);
            plat::clock_advance(1);
        }
        return client->calls.size() - before;
    };
    for (int32_t tempo : { 20, 0 }) {
        ASSERT_TRUE(set_tempo(tempo));
        EXPECT_EQ(second(), size_t(tempo)) << "GlobalTempo " << tempo;
    }
    ASSERT_FALSE(client->calls.empty());
    EXPECT_EQ(client->calls[0], (Call { 1, -1, 0 }));
    EXPECT_EQ(want_frames(false), QOV_OK);
    EXPECT_EQ(motion_step(0, 0), 0);
}

// The frames keep their period from the frame sent, not from the frame missed: after a stall
// one frame goes out, and the next a period later.
TEST_F(FrameStepTest, GlobalTempoPacesFrameStepsWithoutCatchingUp)
{
    ASSERT_EQ(want_frames(true), QOV_OK);
    ScriptValue tempo;
    val_set_real(30, tempo);
    ASSERT_TRUE(assign_tempo(tempo));
    EXPECT_EQ(motion_frame_period(), 33u);
    struct Step {
        uint32_t advance;
        int steps;
        size_t frames; // heard after the steps
    };
    const Step steps[] = {
        { 0, 1, 1 },
        { 32, 1, 1 },
        { 1, 1, 2 },
        { 500, 2, 3 }, // a stall: one frame, not 15 at once
        { 33, 1, 4 },
    };
    for (const Step& s : steps) {
        plat::clock_advance(s.advance);
        for (int i = 0; i < s.steps; i++)
            motion_step(0, 0);
        EXPECT_EQ(client->calls.size(), s.frames) << "after " << s.advance << " ms";
    }
    // 0 or below: no frame steps.
    ASSERT_TRUE(set_tempo(0));
    plat::clock_advance(1000);
    motion_step(0, 0);
    EXPECT_EQ(client->calls.size(), 4u);
    EXPECT_EQ(want_frames(false), QOV_OK);
}

QovResult QOV_CALL throwing_operation(IQovRegistry*, int32_t code)
{
    if (code)
        throw std::runtime_error("inside a table slot");
    return QOV_OK;
}

TEST_F(NotifyTest, AClientRemovedByAnEarlierOneIsNotCalled)
{
    Client& first = make();
    Client& removing = make();
    removing.inside = [&](Client&) {
        EXPECT_EQ(
            manager->vtbl->UnregisterClient(manager, &first.iface, &QOV_NOTIFY_PALETTE_CHANGED, 0),
            QOV_OK);
    };
    ASSERT_EQ(manager->vtbl->RegisterClient(
                  manager, &first.iface, &QOV_NOTIFY_PALETTE_CHANGED, nullptr, 0),
        QOV_OK);
    ASSERT_EQ(manager->vtbl->RegisterClient(
                  manager, &removing.iface, &QOV_NOTIFY_PALETTE_CHANGED, nullptr, 0),
        QOV_OK);
    EXPECT_EQ(qov_notify(&QOV_NOTIFY_PALETTE_CHANGED), QOV_OK); // the later is called first
    EXPECT_EQ(removing.calls.size(), 1u);
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(first.refs, 1u); // the walk's reference went too
}

TEST_F(NotifyTest, AnExceptionInAHostCallWaitsForThePluginToReturn)
{
    EXPECT_EQ(qov_guarded<throwing_operation>(nullptr, 0), QOV_OK);
    EXPECT_EQ(qov_guarded<throwing_operation>(nullptr, 1), QOV_E_WRONG_STATE);
    EXPECT_THROW(qov_raise_held(), std::runtime_error);

    EXPECT_EQ(qov_host_call([]() -> QovResult { throw std::runtime_error("inside"); }),
        QOV_E_WRONG_STATE);
    EXPECT_EQ(qov_host_call([]() -> QovResult { throw std::bad_alloc(); }), QOV_E_OUT_OF_MEMORY);
    EXPECT_TRUE(qov_exception_held());
    EXPECT_THROW(qov_raise_held(), std::runtime_error);
    EXPECT_FALSE(qov_exception_held());
    EXPECT_NO_THROW(qov_raise_held());
}

} // namespace
} // namespace pluginhost
