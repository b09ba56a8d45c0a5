/*
 * Tests the SDL keyboard layer against the window layer it feeds. A table checks that
 * `sdlkeys_virtual_key` turns SDL scan codes, with Num Lock on or off, into Win32 virtual keys,
 * and gives 0 where it knows no key. The typing tests send keys into a top window made by
 * `WindowTest`, either as virtual keys through `input_key` or as SDL events through
 * `sdlkeys_key_event`. They then pump the queue and read back what the window got through the
 * `answer` hook: `WM_CHAR` characters, the key bits in lParam, or wheel messages. Caps Lock is
 * expected to follow the modifier state SDL reports, never a count of presses.
 */
#include "platform/backend/sdl_keys.h"
#include "window_test_support.h"

#include <SDL.h>

namespace {

using namespace wintest;

// `name` goes to SCOPED_TRACE so a failing row is known by it; `vk` 0 means the layer is expected
// to have no key for the scan code.
struct ScanCase {
    const char* name;
    SDL_Scancode scancode;
    NumLock num_lock;
    uint32_t vk;
};

// The keypad rows come in pairs on purpose: with Num Lock on, keypad 7 gives VK_NUMPAD0 + 7;
// without it, VK_HOME. The operators and Enter give the same key either way.
static const ScanCase kScanCases[] = {
    { "first letter", SDL_SCANCODE_A, NumLock::off, 'A' },
    { "last letter", SDL_SCANCODE_Z, NumLock::off, 'Z' },
    { "digit one", SDL_SCANCODE_1, NumLock::off, '1' },
    { "digit zero comes last in SDL's order", SDL_SCANCODE_0, NumLock::off, '0' },
    { "F1", SDL_SCANCODE_F1, NumLock::off, VK_F1 },
    { "F12", SDL_SCANCODE_F12, NumLock::off, VK_F12 },
    { "F13 follows F12 in Win32's numbering", SDL_SCANCODE_F13, NumLock::off, VK_F12 + 1 },
    { "F24", SDL_SCANCODE_F24, NumLock::off, VK_F24 },
    { "keypad digit with Num Lock", SDL_SCANCODE_KP_7, NumLock::on, VK_NUMPAD0 + 7 },
    { "keypad digit without Num Lock moves", SDL_SCANCODE_KP_7, NumLock::off, VK_HOME },
    { "keypad 5 without Num Lock", SDL_SCANCODE_KP_5, NumLock::off, VK_CLEAR },
    { "keypad zero without Num Lock inserts", SDL_SCANCODE_KP_0, NumLock::off, VK_INSERT },
    { "keypad point with Num Lock", SDL_SCANCODE_KP_PERIOD, NumLock::on, VK_DECIMAL },
    { "keypad point without Num Lock deletes", SDL_SCANCODE_KP_PERIOD, NumLock::off, VK_DELETE },
    { "keypad operators ignore Num Lock", SDL_SCANCODE_KP_PLUS, NumLock::off, VK_ADD },
    { "keypad Enter is Enter", SDL_SCANCODE_KP_ENTER, NumLock::on, VK_RETURN },
    { "left shift", SDL_SCANCODE_LSHIFT, NumLock::off, VK_LSHIFT },
    { "right control", SDL_SCANCODE_RCTRL, NumLock::off, VK_RCONTROL },
    { "left alt", SDL_SCANCODE_LALT, NumLock::off, VK_LMENU },
    { "right alt", SDL_SCANCODE_RALT, NumLock::off, VK_RMENU },
    { "windows key", SDL_SCANCODE_LGUI, NumLock::off, VK_LWIN },
    { "caps lock", SDL_SCANCODE_CAPSLOCK, NumLock::off, VK_CAPITAL },
    { "semicolon", SDL_SCANCODE_SEMICOLON, NumLock::off, VK_OEM_1 },
    { "apostrophe", SDL_SCANCODE_APOSTROPHE, NumLock::off, VK_OEM_7 },
    { "grave", SDL_SCANCODE_GRAVE, NumLock::off, VK_OEM_3 },
    { "page up", SDL_SCANCODE_PAGEUP, NumLock::off, VK_PRIOR },
    { "Hangul key", SDL_SCANCODE_LANG1, NumLock::off, VK_HANGUL },
    { "no such key", SDL_SCANCODE_UNKNOWN, NumLock::off, 0 },
    { "a key the layer has not", SDL_SCANCODE_AC_BACK, NumLock::off, 0 },
};

TEST(SdlKeys, ScanCodesGiveVirtualKeys)
{
    for (const ScanCase& c : kScanCases) {
        SCOPED_TRACE(c.name);
        // Each row is checked on its own, so one wrong mapping does not hide the rows after it.
        EXPECT_EQ(sdlkeys_virtual_key(c.scancode, c.num_lock), c.vk);
    }
}

// What a US keyboard sends for "Hi! a;1": each key with Shift held or not.
struct Stroke {
    // When `shift` is set, left Shift goes down before the key and comes up after the key's
    // release.
    SDL_Scancode scancode;
    bool shift;
};

// The last stroke is keypad 1, looked up with Num Lock on, so it gives the digit that ends "Hi!
// a;1".
static const Stroke kTyping[] = {
    { SDL_SCANCODE_H, true },
    { SDL_SCANCODE_I, false },
    { SDL_SCANCODE_1, true },
    { SDL_SCANCODE_SPACE, false },
    { SDL_SCANCODE_A, false },
    { SDL_SCANCODE_SEMICOLON, false },
    { SDL_SCANCODE_KP_1, false },
};

class SdlKeysTyping : public WindowTest {
protected:
    // Installs a hook that appends each `WM_CHAR`'s wparam as one char, pumps the queue, then
    // takes the hook away. Only characters made by messages still waiting in the queue are seen.
    std::string typed_chars()
    {
        std::string chars;
        answer
            = [&](WindowHandle, uint32_t message, WParam wparam, LParam) -> std::optional<LResult> {
            // Returning std::nullopt gives no answer of its own, so the hook only watches.
            if (message == WM_CHAR)
                chars += char(wparam);
            return std::nullopt;
        };
        pump();
        // The hook holds `chars` by reference; it is cleared before `chars` goes out of scope, so
        // a later pump cannot write into it.
        answer = nullptr;
        return chars;
    }
};

// The keys the display reports make the same characters as a headless script's "type".
TEST_F(SdlKeysTyping, DisplayKeysTypeWhatAScriptTypes)
{
    make_top("W");
    // The pump lets the window's creation messages pass before any key is sent.
    pump();
    uint32_t shift = sdlkeys_virtual_key(SDL_SCANCODE_LSHIFT, NumLock::off);
    for (const Stroke& stroke : kTyping) {
        // Num Lock is on for every stroke, so keypad 1 types its digit rather than a movement key.
        uint32_t vk = sdlkeys_virtual_key(stroke.scancode, NumLock::on);
        if (stroke.shift)
            input_key(shift, true);
        input_key(vk, true);
        input_key(vk, false);
        if (stroke.shift)
            input_key(shift, false);
    }
    // Collected before the script runs, so the two sets of characters stay apart.
    std::string from_display = typed_chars();

    std::vector<ScriptCommand> script;
    std::string error;
    ASSERT_TRUE(script_parse("type Hi! a;1\n", script, error)) << error;
    script_start(script);
    // The script has one command, so one `script_run_next` types all of it.
    ASSERT_TRUE(script_run_next(error)) << error;
    EXPECT_EQ(from_display, "Hi! a;1");
    // The second `typed_chars` pumps only what the script's "type" queued.
    EXPECT_EQ(typed_chars(), from_display);
}

// A key event as SDL reports it, or (follow) SDL's modifier state read at start or on focus.
struct SdlKeyStep {
    // `press` sends a key-down then a key-up; `down`, `repeat` and `up` send one event each;
    // `follow` passes `mod` to `sdlkeys_follow_locks`, and its scan code is not used.
    enum Kind { press, down, repeat, up, follow } kind;
    SDL_Scancode scancode;
    uint16_t mod;
};

// `typed` is every character the case must produce; `caps_at_end` is the Caps Lock toggle expected
// once the case's steps are done.
struct CapsCase {
    const char* name;
    std::vector<SdlKeyStep> steps;
    const char* typed;
    bool caps_at_end;
};

static void send_sdl_key(SDL_Scancode scancode, uint16_t mod, bool down, bool repeat)
{
    // The empty braces zero every field the test does not set.
    SDL_KeyboardEvent key {};
    key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    key.repeat = repeat ? 1 : 0;
    key.keysym.scancode = scancode;
    key.keysym.mod = mod;
    sdlkeys_key_event(key);
}

// SDL's modifier state already counts a lock key's own press; the layer must not count it twice.
TEST_F(SdlKeysTyping, CapsLockFollowsTheDisplaysModifierState)
{
    using K = SdlKeyStep;
    const uint16_t caps = KMOD_CAPS;
    // Tracing "its own press turns it on and off": A with mod 0 types 'a'; the Caps Lock press
    // carries KMOD_CAPS, so the next A types 'A'; the second press carries 0, so the last A types
    // 'a'. That gives "aAa" with the lock off at the end.
    const CapsCase cases[] = {
        { "on before the program started: the keys carry it",
            { { K::press, SDL_SCANCODE_A, caps }, { K::press, SDL_SCANCODE_B, caps },
                { K::press, SDL_SCANCODE_C, caps } },
            "ABC", true },
        { "on before the program started: read at start",
            { { K::follow, SDL_SCANCODE_UNKNOWN, caps }, { K::press, SDL_SCANCODE_A, caps } }, "A",
            true },
        { "its own press turns it on and off",
            { { K::press, SDL_SCANCODE_A, 0 }, { K::press, SDL_SCANCODE_CAPSLOCK, caps },
                { K::press, SDL_SCANCODE_A, caps }, { K::press, SDL_SCANCODE_CAPSLOCK, 0 },
                { K::press, SDL_SCANCODE_A, 0 } },
            "aAa", false },
        { "a held Caps Lock repeats without turning",
            { { K::down, SDL_SCANCODE_CAPSLOCK, caps }, { K::repeat, SDL_SCANCODE_CAPSLOCK, caps },
                { K::up, SDL_SCANCODE_CAPSLOCK, caps }, { K::press, SDL_SCANCODE_A, caps } },
            "A", true },
        { "turned off while another program had the keyboard",
            { { K::follow, SDL_SCANCODE_UNKNOWN, caps }, { K::press, SDL_SCANCODE_A, caps },
                { K::follow, SDL_SCANCODE_UNKNOWN, 0 }, { K::press, SDL_SCANCODE_A, 0 } },
            "Aa", false },
        { "Shift with Caps Lock types small letters",
            { { K::down, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT | caps },
                { K::press, SDL_SCANCODE_A, KMOD_LSHIFT | caps },
                { K::up, SDL_SCANCODE_LSHIFT, caps }, { K::press, SDL_SCANCODE_B, caps } },
            "aB", true },
    };
    make_top("W");
    pump();
    for (const CapsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one window; `input_reset` runs before each case's steps.
        input_reset();
        for (const SdlKeyStep& step : c.steps) {
            if (step.kind == K::follow)
                sdlkeys_follow_locks(step.mod);
            if (step.kind == K::press || step.kind == K::down || step.kind == K::repeat)
                send_sdl_key(step.scancode, step.mod, true, step.kind == K::repeat);
            if (step.kind == K::press || step.kind == K::up)
                send_sdl_key(step.scancode, step.mod, false, false);
        }
        // The pump turns all of the case's key events into characters before they are compared.
        EXPECT_EQ(typed_chars(), c.typed);
        // Bit 0 of the key state is the toggle bit, set while Caps Lock is on.
        EXPECT_EQ((get_key_state(VK_CAPITAL) & 1) != 0, c.caps_at_end);
    }
}

TEST_F(SdlKeysTyping, HeldKeysRepeatWithTheRepeatBitAndTheirScanCode)
{
    make_top("W");
    pump();
    uint32_t vk = sdlkeys_virtual_key(SDL_SCANCODE_Q, NumLock::off);
    input_key(vk, true);
    // A second key-down with no key-up between is how a repeat reaches this layer.
    input_key(vk, true); // SDL's repeat: another key-down without a key-up
    input_key(vk, false);
    std::vector<LParam> lparams;
    answer = [&](WindowHandle, uint32_t message, WParam, LParam lparam) -> std::optional<LResult> {
        if (message == WM_KEYDOWN || message == WM_KEYUP)
            lparams.push_back(lparam);
        return std::nullopt;
    };
    pump();
    // Two key-downs and one key-up.
    ASSERT_EQ(lparams.size(), 3u);
    auto bit = [](LParam lparam, int n) { return (uint32_t(lparam) >> n & 1) != 0; };
    // Bit 30 of a key message's lParam is the previous key state, and bit 31 is the transition
    // state, set on release.
    EXPECT_FALSE(bit(lparams[0], 30)) << "first press";
    EXPECT_TRUE(bit(lparams[1], 30)) << "repeat: the key was down";
    EXPECT_TRUE(bit(lparams[2], 31)) << "release";
    // Bits 16 to 23 of lParam hold the scan code; 0x10 is Q's code in the PC keyboard's set.
    for (LParam lparam : lparams)
        EXPECT_EQ(uint32_t(lparam) >> 16 & 0xFF, 0x10u) << "Q's scan code";
}

// SDL reports the wheel in notches; the layer sends WM_MOUSEWHEEL to the focus, and a child
// that does not take it passes it to its parent.
TEST_F(SdlKeysTyping, TheWheelTurnsForTheFocusAndRisesToItsParent)
{
    WindowHandle top = make_top("Top", Rect { 100, 100, 400, 300 });
    WindowHandle child = make_child("Child", top, Rect { 10, 10, 100, 100 });
    pump();
    // The child gets the focus, so the wheel goes to it first.
    set_focus(child);
    pump();
    take_seen();
    std::vector<std::string> got;
    answer = [&](WindowHandle window, uint32_t message, WParam wparam,
                 LParam lparam) -> std::optional<LResult> {
        // The high word of wparam, read as int16_t, is the signed wheel distance; lparam carries
        // the x and y of the point.
        if (message == WM_MOUSEWHEEL)
            got.push_back(label(window) + " " + std::to_string(int16_t(hiword(wparam))) + " at "
                + std::to_string(get_x_lparam(lparam)) + ","
                + std::to_string(get_y_lparam(lparam)));
        return std::nullopt;
    };
    // Two notches down: -2 * 120 = -240, at the point given, which both messages repeat unchanged.
    input_mouse_wheel(-2 * WHEEL_DELTA, Point { 150, 160 });
    pump();
    // The child sees the message first and gives no answer, so the same message then goes to Top.
    EXPECT_EQ(got, (std::vector<std::string> { "Child -240 at 150,160", "Top -240 at 150,160" }));
}

} // namespace
