// A context with the built-in library registered, the notification list, and a window the
// idle loop can post its wake timer to, on the virtual clock.
#pragma once
#include "platform/kernel/clock.h"
#include "platform/window/defproc.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "runtime/files/sched.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/builtin.h"
#include "runtime/plugins/notify.h"
#include "tests/engine/engine_fixture.h"

namespace pluginhost {

// A context whose class dictionary holds the built-in library alone.
inline void open_builtin_session(QovSession** session)
{
    ASSERT_EQ(qov_session_create(
                  nullptr, nullptr, &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, session),
        QOV_OK);
    ASSERT_EQ(qov_registry_open(*session), QOV_OK);
    QovEntryPoints entry = qov_builtin_entry_points();
    ASSERT_EQ(qov_register_builtin(*session, &entry), QOV_OK);
    ASSERT_EQ(qov_register_libraries(*session, false, nullptr, nullptr), QOV_OK);
}

class NotifyFixture : public enginetest::EngineTest {
protected:
    QovSession* session = nullptr;
    IQovNotifyManager* manager = nullptr;
    plat::WindowHandle window;

    void SetUp() override
    {
        EngineTest::SetUp();
        plat::clock_use_virtual(1000, 0);
        plat::window_system_reset();
        plat::WindowClass watch;
        watch.proc = plat::def_window_proc;
        watch.class_name = "NotifyWatch";
        ASSERT_NE(plat::register_class(watch), 0);
        window = plat::create_window_ex(
            0, "NotifyWatch", "", plat::WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, {}, 0, {}, nullptr);
        PieceHooks hooks = piece_hooks();
        hooks.main_window = [] { return top; };
        top = window;
        piece_set_hooks(&hooks);
        ASSERT_EQ(qov_notify_init(), QOV_OK);
        ASSERT_EQ(qov_session_create(
                      nullptr, nullptr, &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, &session),
            QOV_OK);
        ASSERT_EQ(qov_registry_open(session), QOV_OK);
        QovEntryPoints entry = qov_builtin_entry_points();
        ASSERT_EQ(qov_register_builtin(session, &entry), QOV_OK);
        ASSERT_EQ(qov_register_libraries(session, false, nullptr, nullptr), QOV_OK);
        void* out = nullptr;
        ASSERT_EQ(
            qov_create_instance(session, &QOV_CLSID_HOST_CALLBACK, &QOV_IID_NOTIFY_MANAGER, &out),
            QOV_OK);
        manager = static_cast<IQovNotifyManager*>(out);
    }
    void TearDown() override
    {
        qov_notify_free();
        if (manager)
            manager->vtbl->Release(manager);
        qov_session_close(session);
        plat::window_system_reset();
        plat::clock_reset();
        EngineTest::TearDown();
    }
    // Wake timers waiting in the queue, taken out.
    int wakes()
    {
        int found = 0;
        plat::Msg msg;
        while (plat::peek_message(msg, plat::PM_REMOVE))
            found += msg.message == plat::WM_TIMER && msg.wparam == kSchedWakeTimerId;
        return found;
    }
    static inline plat::WindowHandle top;
};

} // namespace pluginhost
