// Shared by the engine's tests: the node store's fixture with the pieces library and the
// engine started, a piece written by the piece maker into T:\ and opened with its learner's
// records in T:\piece.rec, and helpers that step the kernel and read the records file.
#pragma once
#include "platform/window/message_loop.h"
#include "platform/window/window.h"
#include "runtime/base/errcode.h"
#include "runtime/base/symdict.h"
#include "runtime/base/taglist.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/kernel/idle.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/piece/engine.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/var.h"
#include "runtime/engine/vars/var_names.h"
#include "runtime/files/sched.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pieces/piece_hooks.h"
#include "runtime/pieces/pieces.h"
#include "tests/runtime/node_fixture.h"

#include <string>
#include <vector>

namespace enginetest {

using namespace nodetest;

// A piece with the resume option: calc icons in maps, one empty map.
inline constexpr const char* kWalkPiece = R"(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    icon calc "One"
    icon map "Group" {
        icon calc "Two"
        icon map "Empty"
    }
    icon calc "Three"
}
)";

// The icon a SyncPoint waits for: 0 once its moment has released the wait (or none was set).
inline IconId sync_waits_for()
{
    uint8_t bytes[kSessionBlockSize];
    exec_get_session_info(bytes);
    return session_decode(bytes).sync_icon;
}

// The presentation in place with its window replaced; the rest goes to the one it wraps.
struct PresentationWindow final : PresentationHooks {
    PresentationHooks* live = &provider<PresentationHooks>();
    plat::WindowHandle window;
    explicit PresentationWindow(plat::WindowHandle handle)
        : window(handle)
    {
    }
    plat::WindowHandle presentation_window() override { return window; }
    int peek_message() override { return live->peek_message(); }
    void destroy_presentation() override { live->destroy_presentation(); }
    void dobj_send_idle() override { live->dobj_send_idle(); }
};

class EngineTest : public NodeTest {
protected:
    void SetUp() override
    {
        NodeTest::SetUp();
        pieces_init();
        lib_list_init();
        sched_init();
        trace_set(0);
        engine_init();
    }
    void TearDown() override
    {
        piece_close(0);
        // The program's presentation module frees the stage when a piece closes; it is not
        // registered here, so what the responses showed (clocks, buttons) would keep the stage's
        // block past memory_reset and leave the next test a handle to freed memory.
        dlist_reset();
        engine_term();
        hook_install<ExecCloseHooks>(nullptr);
        hook_install<ExecScrollBarHooks>(nullptr);
        provider_install<PresentationHooks>(nullptr);
        provider_install<RefreshHooks>(nullptr);
        provider_install<EraseHooks>(nullptr);
        provider_install<ButtonHooks>(nullptr);
        provider_install<TransitionHooks>(nullptr);
        provider_install<PulldownMenuHooks>(nullptr);
        provider_install<EntryFieldHooks>(nullptr);
        provider_install<VideoHooks>(nullptr);
        provider_install<MarkHooks>(nullptr);
        provider_install<CourseHooks>(nullptr);
        sched_term();
        pieces_term();
        provider_install<PieceHooks>(nullptr);
        provider_install<PieceOleHooks>(nullptr);
        trace_set(-1);
        // Windows and classes a test made go with it, so the next test can register its own.
        plat::window_system_reset();
        NodeTest::TearDown();
    }

    // Writes the piece and opens it with its records file: piece_open's answer.
    int open_piece_file(const std::string& description, int flags = 0)
    {
        make_file("piece.v5r", description);
        return reopen(flags);
    }
    int reopen(int flags = 0) { return piece_open(disk("piece.v5r"), disk("piece.rec"), flags); }
    // Closes the piece as the window's close does: save, then close.
    void close_piece()
    {
        engine_window_closing();
        piece_close(0);
    }

    IconId piece_icon(const char* title) const { return titled(piece_slot(), title); }
    // "TITLE STATE" of the kernel ("#N" for untitled nodes).
    static std::string where()
    {
        const KernelContext& context = exec_context();
        std::string title = title_of(context.icon);
        if (title.empty())
            title = "#" + std::to_string(node_icon_number(context.icon));
        return title + " " + std::to_string(context.state);
    }
    // Steps until the kernel is idle (at most limit steps): "where" after each step.
    static std::vector<std::string> walk(int limit = 100)
    {
        std::vector<std::string> out;
        for (int i = 0; i < limit; i++) {
            int idle = exec_step();
            out.push_back(where());
            if (idle)
                break;
        }
        return out;
    }
    // The text of the piece's variable of that name ("" when it holds none).
    static std::string variable_text(const char* name)
    {
        ScriptValue value;
        (void)var_get(0, var_find_id(0, name), 0, value);
        const char* text = var_lock_value_data(value);
        std::string copy = text ? text : "";
        var_unlock_value_data(value);
        return copy;
    }
    // Record 1's fields as "tag:size" in order.
    static std::string field_sizes()
    {
        std::vector<uint8_t> list;
        if (urec_read(1, list) != 0)
            return "none";
        std::string out;
        plat::ByteReader r(list.data(), list.size());
        for (;;) {
            uint16_t tag = r.u16le();
            if (r.failed() || tag == 0)
                break;
            uint16_t length = r.u16le();
            out += (out.empty() ? "" : " ") + std::to_string(tag) + ":" + std::to_string(length);
            r.skip(size_t(length) + (length & 1));
        }
        return out;
    }
};

// The value as a text, as a join shows it; the value itself unchanged.
inline std::string value_text(const ScriptValue& value)
{
    ScriptValue copy;
    val_copy(copy, value);
    val_convert(copy, kValString);
    std::string text = var_lock_value_data(copy);
    var_unlock_value_data(copy);
    val_free(copy);
    return text;
}

// The engine with the calculation language's symbols, lists and functions up, for tests that
// run calculations.
class CalcEngineTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(symdict_create(), 0);
        ASSERT_TRUE(list_tables_init());
        ASSERT_TRUE(sysfn_build_table());
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        sysfn_reset();
        list_tables_free();
        symdict_release();
    }
};

} // namespace enginetest
