// Arbitrary bytes as plug-in events of a fixed piece (written once by the piece maker into a
// temporary folder mapped as drive T:): the event maps (properties 77 and 78) of its two Event
// responses, the active set's saved record, the event table a sender made here answers, then a
// program of posts (names, arguments of every value type, replies), dispatches, BackDoor 12
// calls, saves and restores of the active set, replies, flushes and suspensions. The queue never
// holds more than 100 events and the shutdown lets go of every sender reference.
#include "fuzz/records_fixture.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/display/backdoor.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/nodes/node_group.h"
#include "runtime/plugins/piece/event_map.h"
#include "runtime/plugins/piece/events.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace fuzzrecords;

// Node numbers: Box 7 (the icon sprite posts name; no asset type exists here), Wait 8, A 9, B 10.
constexpr const char* kPiece = R"P(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    icon calc "Box"
    icon interaction "Wait" {
        interaction erase 2
        icon calc "A" response event {
            event-map name "Plexa Fuzz" "tick" "ask"
        }
        icon calc "B" response event {
            event-map icon "Box" "tick"
            suspend-events
        }
    }
}
)P";

constexpr uint32_t kBox = 7, kA = 9, kB = 10;

std::vector<uint8_t> s_base;

struct Sender {
    const IQovEventSenderVtbl* vtbl;
    int refs;
    std::string table;
    bool table_fails;
};

Sender* of(IQovEventSender* self) { return reinterpret_cast<Sender*>(self); }

QovResult QOV_CALL query(IQovEventSender*, const QovGuid*, void** out)
{
    *out = nullptr;
    return QOV_E_NO_INTERFACE;
}
uint32_t QOV_CALL add_ref(IQovEventSender* self) { return uint32_t(++of(self)->refs); }
uint32_t QOV_CALL release(IQovEventSender* self) { return uint32_t(--of(self)->refs); }
// The table fills the whole buffer when it is that long, without a terminator.
QovResult QOV_CALL table(IQovEventSender* self, char* buffer, int32_t size)
{
    Sender* s = of(self);
    if (s->table_fails)
        return QOV_E_NOT_IMPLEMENTED;
    std::memset(buffer, 0, size_t(size));
    std::memcpy(buffer, s->table.data(), std::min(s->table.size(), size_t(size)));
    return QOV_OK;
}
QovResult QOV_CALL name(IQovEventSender*, char* buffer, int32_t size)
{
    std::memset(buffer, 'F', size_t(size)); // no terminator at all
    std::memcpy(buffer, "Fuzz", 5);
    return QOV_OK;
}
QovResult QOV_CALL reply(IQovEventSender* self, uint32_t, const QovValue*, int32_t)
{
    check(of(self)->refs > 1); // the table holds it while it hears replies
    return QOV_OK;
}

const IQovEventSenderVtbl kVtbl = { query, add_ref, release, table, table, name, reply };

IconId icon_at(uint32_t node) { return node_make_icon(piece_slot(), node); }

struct Program {
    const uint8_t* data;
    size_t size;
    uint8_t byte()
    {
        if (!size)
            return 0;
        --size;
        return *data++;
    }
    int32_t word()
    {
        uint32_t x = 0;
        for (int i = 0; i < 4; ++i)
            x |= uint32_t(byte()) << (8 * i);
        return int32_t(x);
    }
};

void post(Program& p, Sender& sender)
{
    static const char* const kNames[] = { "tick", "ask", "other", "" };
    uint8_t how = p.byte();
    uint32_t event = symdict_intern(kNames[how & 3], 0);
    int32_t count = (how >> 2) & 7;
    std::vector<QovValue> args(static_cast<size_t>(count));
    for (QovValue& v : args) {
        v.type = p.byte() % 12;
        v.payload = p.word();
    }
    IQovEventSender* from = (how & 0x20) ? nullptr : reinterpret_cast<IQovEventSender*>(&sender);
    IconId icon = (how & 0x40) ? icon_at(kBox) : 0;
    (void)xevt_post(event, from, count, args.data(), p.word(), how >> 7, icon);
}

void backdoor(Program& p)
{
    static const uint32_t kIcons[] = { kA, kB, kBox, 1 };
    ScriptValue args[6], result;
    val_set_integer(12, args[0]);
    val_set_integer(int8_t(p.byte()) % 12, args[1]);
    uint8_t which = p.byte();
    val_set_integer(int32_t(icon_at(kIcons[which & 3])), args[2]);
    for (int i = 3; i < 6; ++i)
        val_set_integer(int8_t(p.byte()) % 4, args[i]);
    backdoor_function(6, args, result);
    val_free(result);
}

void send_reply(Program& p)
{
    ScriptValue queue, event, args[2], result;
    xevt_queue_value(queue);
    if (list_get_at(queue, 1, event) == 0) {
        args[0] = event;
        val_set_integer(p.word(), args[1]);
        SysFnHandler handler = sysfn_desc(kSysFnFirstId + 241).handler;
        handler(2, args, result);
        val_free(result);
    }
    val_free(event);
    val_free(queue);
}

void run_program(Program p, Sender& sender)
{
    IconId wait = icon_at(8);
    exec_set_current(wait, kStateWaiting);
    while (p.size) {
        switch (p.byte() % 9) {
        case 0: post(p, sender); break;
        case 1: (void)xevt_dispatch(); break;
        case 2: backdoor(p); break;
        case 3: {
            std::vector<uint8_t> saved;
            if (xevt_active_set_save(saved))
                check(xevt_active_set_restore(saved.data(), saved.size()));
            break;
        }
        case 4: send_reply(p); break;
        case 5: {
            ScriptValue result;
            sysfn_desc(kSysFnFirstId + 242).handler(0, nullptr, result);
            break;
        }
        case 6: {
            ScriptValue v;
            val_set_integer(p.byte() & 1, v);
            (void)sysvar_assign(0, kSysVarFirstId + kSvEventsSuspended, 0, v);
            break;
        }
        case 7: (void)xevt_reset(); break;
        default: run_steps(3); break;
        }
        check(xevt_queue_count() <= kEventQueueLimit);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int ready = [] {
        bool started = start_runtime("fuzz_pluginevents", kPiece, s_base);
        sysvar_build_table();
        xevt_install();
        return started;
    }();
    check(ready == 1);
    SizedChunk by_name = take_sized(data, size);
    SizedChunk by_icon = take_sized(data, size);
    SizedChunk active = take_sized(data, size);
    SizedChunk table_text = take_sized(data, size);
    Sender sender { &kVtbl, 1,
        std::string(reinterpret_cast<const char*>(table_text.data), table_text.size),
        table_text.size == 1 };
    queue_answers();
    RecordSpecs specs;
    write_host("p.rec", s_base.data(), s_base.size());
    if (piece_open(specs.piece, specs.records, 0) == 0) {
        if (by_name.size)
            (void)node_put_prop(
                icon_at(kA), kPropEventsByName, by_name.data, uint32_t(by_name.size));
        if (by_icon.size)
            (void)node_put_prop(
                icon_at(kB), kPropEventsByIcon, by_icon.data, uint32_t(by_icon.size));
        if (active.size)
            (void)xevt_active_set_restore(active.data, active.size);
        run_program(Program { data, size }, sender);
        (void)urec_save_all(1);
        engine_window_closing();
        piece_close(0);
    }
    (void)xevt_shutdown();
    check(sender.refs == 1 && xevt_sender_count() == 0 && xevt_queue_count() == 0);
    check(piece_slot() == 0 && !exec_records_open());
    plat::script_reset();
    return 0;
}
