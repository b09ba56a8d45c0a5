// The link to an authoring window: a runtime started with -TARGETWINDOW and -TARGETICON runs
// its piece as a wizard for that window's file. It tells the window when it starts and ends,
// sends CallTarget's calls there (WM_COPYDATA 1226, the result coming back as 1227 while the
// call is pending) and keeps that window directly below its own.
// It also answers such calls from other programs: the function runs for the piece's top icon.
#pragma once
#include "platform/window/message_types.h"
#include "runtime/base/hook_table.h"
#include "runtime/calc/values/value.h"

#include <cstdint>

constexpr uint32_t kLinkCallData = 1226;
constexpr uint32_t kLinkResultData = 1227;
constexpr uint32_t kLinkNotifyMessage = 1228;

struct WizardLink {
    plat::WindowHandle target {};
    int32_t icon = 0; // 0: no link
};

// How the wizard says why it quits and asks the engine to quit (tests replace them).
struct WizardHooks {
    // Message 259 with the reason (kWizardReason...) as its sub-message.
    void (*say)(plat::WindowHandle owner, int reason) = nullptr;
    void (*quit)() = nullptr; // exec_request_quit
};
inline constexpr HookEntry kWizardHooksRows[] = {
    HOOK_ENTRY(WizardHooks, say, installed), // wizard: its own message box
    HOOK_ENTRY(WizardHooks, quit, installed), // wizard: the engine's quit
};
static_assert(hook_rows_cover(sizeof(WizardHooks), std::size(kWizardHooksRows)));
// Null sets the defaults.
void wizard_set_hooks(const WizardHooks* hooks);
const WizardHooks& wizard_hooks();

// The one link of the runtime.
WizardLink& wizard_link();
// Reads -TARGETWINDOW (a decimal handle) and -TARGETICON from the command line.
void wizard_parse_options(const char* command_line);
// The runtime's presentation window: the sender of calls and notifications.
void wizard_set_window(plat::WindowHandle window);
// The target when it is a window of class SVXMainClass, else null.
plat::WindowHandle wizard_target_window();
// 1 when the runtime was started with a target icon.
int wizard_linked();

// Sends the function and its arguments to the target: the result code (0 success, 18 a send
// or packet that failed, 48 no target window, 52 a value that cannot travel); the target's
// three result values go to results (owned by the caller); CallTarget's status 48 to 51 shows
// message 259 (reasons 1 to 4) and quits. Writes `link call ID COUNT code C`;
// answering another program's call writes `link answer ID code C`.
int wizard_call_target(int id, int argc, ScriptValue* args, ScriptValue* results);
// Message 1228 to the target: its answer (0 without one). A required notification answered
// other than 1 says why and asks the engine to quit. Writes `link notify LPARAM answered A`.
int wizard_notify_target(plat::WParam wparam, int required);
// Why the wizard quits: message 259's sub-messages.
enum : int {
    kWizardReasonNoTarget = 1, // "CallTarget cannot locate the target file."
    kWizardReasonModal = 2, // "A modal dialog is changing the target file."
    kWizardReasonRunning = 3, // "The target file is running."
    kWizardReasonToolbox = 4, // "Using toolbox on target."
};
constexpr uint32_t kWizardQuitMessage = 259; // "%m The wizard will quit."
// CallTarget's status 48 to 51: the target refused, the wizard says why (reasons 1 to 4) and
// the runtime quits; any other status does nothing.
void wizard_refused(int status);
// The reason for a notification answered so.
int wizard_quit_reason(int answer);
// The first look at the presentation window's messages: a call (1226) and a call's result (1227),
// and keeping the target window behind on WM_WINDOWPOSCHANGED, which still goes on to the
// default handling (its WM_MOVE and WM_SIZE). True when handled, with the answer in result.
bool wizard_window_message(plat::WindowHandle window, uint32_t message, plat::WParam wparam,
    plat::LParam lparam, plat::LResult& result);
// CallTarget's hook filled with the link (installed by wizard_install).
void wizard_install();
// Shutdown: drops the link and any pending call.
void wizard_term();
