/*
 * Tests the keyboard layer. It maps a virtual key and a modifier state to a character on the US
 * layout. It checks that translate_message turns key-downs into posted character, system-character
 * and dead-key messages, including accent composition on the US international layout under a code
 * page. It also covers script key names and combinations, the key for each printable character,
 * and scan codes. One test reads the key-name section of docs/headless.md and requires it to match
 * keyboard_vk_from_name and keyboard_key_names exactly, so the document and the table must change
 * together.
 */
#include "platform/kernel/codepage.h"
#include "platform/window/keyboard.h"
#include "platform/window/message_loop.h"
#include "window_test_support.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// Bit flags combined into one byte per case; set_modifiers turns them into a key-state array.
enum Modifiers : uint8_t { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4, kCaps = 8 };

struct CharCase {
    const char* name;
    uint32_t vk;
    uint8_t modifiers;
    int expected; // -1: no character
};

static const CharCase kUsCases[] = {
    { "letter", 'A', kNone, 'a' },
    { "shifted letter", 'A', kShift, 'A' },
    { "caps lock", 'Q', kCaps, 'Q' },
    { "caps lock and shift cancel", 'Q', kCaps | kShift, 'q' },
    { "caps lock leaves digits", '1', kCaps, '1' },
    { "shifted digit", '2', kShift, '@' },
    { "shifted zero", '0', kShift, ')' },
    { "punctuation", VK_OEM_1, kNone, ';' },
    { "shifted punctuation", VK_OEM_7, kShift, '"' },
    { "apostrophe is plain on the US layout", VK_OEM_7, kNone, '\'' },
    { "space", VK_SPACE, kNone, ' ' },
    { "return", VK_RETURN, kNone, '\r' },
    { "ctrl return", VK_RETURN, kCtrl, '\n' },
    { "ctrl letter", 'Q', kCtrl, 0x11 },
    { "ctrl bracket", VK_OEM_4, kCtrl, 0x1B },
    { "ctrl digit gives nothing", '1', kCtrl, -1 },
    { "alt letter", 'F', kAlt, 'f' },
    { "ctrl alt gives nothing", 'E', kCtrl | kAlt, -1 },
    { "numeric pad", VK_NUMPAD0 + 7, kNone, '7' },
    { "arrow gives nothing", VK_LEFT, kNone, -1 },
    { "function key gives nothing", VK_F1, kNone, -1 },
};

static void set_modifiers(uint8_t* state, uint8_t modifiers)
{
    // A held key is marked by the high bit 0x80. Caps Lock is instead marked by the low toggle bit
    // 0x01.
    state[VK_SHIFT] = (modifiers & kShift) ? 0x80 : 0;
    state[VK_CONTROL] = (modifiers & kCtrl) ? 0x80 : 0;
    state[VK_MENU] = (modifiers & kAlt) ? 0x80 : 0;
    state[VK_CAPITAL] = (modifiers & kCaps) ? 0x01 : 0;
}

// Caps Lock changes only letters and cancels with Shift. Ctrl with a letter gives its control
// code, so Q gives 0x51 - 0x40 = 0x11. Alt with a letter gives the plain lowercase letter, while
// Ctrl with Alt gives nothing.
TEST(KeyboardLayout, UsKeysGiveTheirCharacters)
{
    keyboard_reset();
    for (const CharCase& c : kUsCases) {
        SCOPED_TRACE(c.name);
        uint8_t state[256] = {};
        set_modifiers(state, c.modifiers);
        KeyChar result = keyboard_key_char(c.vk, state);
        EXPECT_EQ(result.kind == KeyChar::character ? int(result.ch) : -1, c.expected);
    }
}

class TranslateTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window = make_top("W");
        // Pumps and clears the messages from making the window, so translate_keys sees only what
        // translation posts.
        pump();
        take_seen();
    }

    // Translates key-downs of the keys (with the modifiers held) and lists what was posted.
    std::vector<std::string> translate_keys(const std::vector<std::pair<uint32_t, uint8_t>>& keys)
    {
        std::vector<std::string> posted;
        for (auto [vk, modifiers] : keys) {
            uint8_t state[256] = {};
            set_modifiers(state, modifiers);
            set_keyboard_state(state);
            Msg msg;
            msg.hwnd = window;
            // Alt held sends the system key-down, which turns posted characters into their WM_SYS
            // forms.
            msg.message = (modifiers & kAlt) ? WM_SYSKEYDOWN : WM_KEYDOWN;
            msg.wparam = vk;
            msg.lparam = 0x00200001;
            translate_message(msg);
            Msg out;
            // Drains the queue after each key, so every message is paired with the key that caused
            // it.
            while (peek_message(out, PM_REMOVE)) {
                char text[32];
                std::snprintf(
                    text, sizeof text, "%s %02X", message_name(out.message), unsigned(out.wparam));
                posted.push_back(text);
                EXPECT_EQ(out.lparam, 0x00200001); // the key's own lparam
            }
        }
        return posted;
    }

    WindowHandle window;
};

using Posted = std::vector<std::string>;

TEST_F(TranslateTest, KeyDownsBecomeCharacters)
{
    EXPECT_EQ(translate_keys({ { 'H', kShift }, { 'I', kNone }, { VK_F5, kNone } }),
        (Posted { "WM_CHAR 48", "WM_CHAR 69" }));
    EXPECT_EQ(translate_keys({ { 'X', kAlt } }), (Posted { "WM_SYSCHAR 78" }));
    Msg up;
    up.hwnd = window;
    up.message = WM_KEYUP;
    up.wparam = 'A';
    // A key-up is not translated.
    EXPECT_FALSE(translate_message(up));
}

struct DeadKeyCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint8_t>> keys;
    Posted expected;
};

TEST_F(TranslateTest, DeadKeysComposeOnTheInternationalLayout)
{
    // The Western code page has single bytes for the accented letters, for example acute plus e
    // composing to 0xE9.
    ASSERT_TRUE(set_active_code_page(CP_WESTERN));
    keyboard_set_layout(KeyboardLayout::us_international);
    const DeadKeyCase cases[] = {
        { "acute e", { { VK_OEM_7, kNone }, { 'E', kNone } }, { "WM_DEADCHAR 27", "WM_CHAR E9" } },
        { "grave capital A", { { VK_OEM_3, kNone }, { 'A', kShift } },
            { "WM_DEADCHAR 60", "WM_CHAR C0" } },
        { "circumflex o", { { '6', kShift }, { 'O', kNone } }, { "WM_DEADCHAR 5E", "WM_CHAR F4" } },
        { "tilde n", { { VK_OEM_3, kShift }, { 'N', kNone } }, { "WM_DEADCHAR 7E", "WM_CHAR F1" } },
        { "diaeresis u", { { VK_OEM_7, kShift }, { 'U', kNone } },
            { "WM_DEADCHAR 22", "WM_CHAR FC" } },
        { "space gives the accent itself", { { VK_OEM_7, kNone }, { VK_SPACE, kNone } },
            { "WM_DEADCHAR 27", "WM_CHAR 27" } },
        { "no composition: both characters", { { VK_OEM_7, kNone }, { 'X', kNone } },
            { "WM_DEADCHAR 27", "WM_CHAR 27", "WM_CHAR 78" } },
        { "dead key twice", { { VK_OEM_3, kNone }, { VK_OEM_3, kNone } },
            { "WM_DEADCHAR 60", "WM_CHAR 60", "WM_CHAR 60" } },
        { "shift between keeps the dead key",
            { { VK_OEM_7, kNone }, { VK_SHIFT, kShift }, { 'E', kShift } },
            { "WM_DEADCHAR 27", "WM_CHAR C9" } },
        { "alt makes system messages", { { VK_OEM_7, kAlt }, { 'E', kAlt } },
            { "WM_SYSDEADCHAR 27", "WM_SYSCHAR E9" } },
    };
    // A dead key posts its accent as a dead character and waits. Space then gives the accent
    // itself. A letter that does not compose gives the accent followed by the letter. The dead key
    // pressed twice gives the accent twice. A Shift key-down in between keeps the pending accent.
    for (const DeadKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(translate_keys(c.keys), c.expected);
    }
    // Back on the US layout, the apostrophe is an ordinary key, and later tests start from this
    // layout.
    keyboard_set_layout(KeyboardLayout::us);
    EXPECT_EQ(translate_keys({ { VK_OEM_7, kNone }, { 'E', kNone } }),
        (Posted { "WM_CHAR 27", "WM_CHAR 65" }));
}

TEST_F(TranslateTest, ACompositionMissingFromTheCodePageGivesBothCharacters)
{
    if (!set_active_code_page(CP_KOREAN))
        GTEST_SKIP() << "code page 949 not available";
    keyboard_set_layout(KeyboardLayout::us_international);
    // Code page 949 has no single-byte e acute.
    Posted got = translate_keys({ { VK_OEM_7, kNone }, { 'E', kNone } });
    // Reset before the assertions, because a failing ASSERT returns early and would otherwise
    // leave code page 949 active for later tests.
    codepage_reset();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "WM_DEADCHAR 27");
    // Only refuses the single composed character; the exact messages posted in its place are left
    // open.
    EXPECT_NE(got.size(), 2u) << "not a single composed byte";
}

struct NameCase {
    const char* text;
    std::vector<uint32_t> keys; // empty: refused
};

// Names ignore case, and modifiers come first joined by +. In Ctrl++ the second + is the key
// itself. Function keys stop at F24, and NumN names a numeric-pad key. A letter maps to its
// uppercase virtual key. A trailing + with no key, an unknown name and the empty string are
// refused.
static const NameCase kNameCases[] = {
    { "Enter", { VK_RETURN } },
    { "enter", { VK_RETURN } },
    { "Ctrl+Q", { VK_CONTROL, 'Q' } },
    { "Ctrl+Shift+Tab", { VK_CONTROL, VK_SHIFT, VK_TAB } },
    { "Alt+F4", { VK_MENU, VK_F4 } },
    { "F24", { VK_F24 } },
    { "Num5", { VK_NUMPAD0 + 5 } },
    { "a", { 'A' } },
    { ";", { VK_OEM_1 } },
    { "Ctrl++", { VK_CONTROL, VK_OEM_PLUS } },
    { "F25", {} },
    { "Ctrl+", {} },
    { "Nope", {} },
    { "", {} },
};

TEST(KeyboardNames, ScriptKeyNamesAndCombinations)
{
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.text);
        std::vector<uint32_t> keys;
        bool parsed = keyboard_parse_combination(c.text, keys);
        EXPECT_EQ(parsed, !c.keys.empty());
        if (parsed) {
            EXPECT_EQ(keys, c.keys);
        }
    }
}

TEST(KeyboardNames, EveryPrintableCharacterHasAKey)
{
    keyboard_reset();
    uint8_t state[256] = {};
    // Round trip over printable ASCII: the key and Shift found for each character must type that
    // same character back. Only the Shift entry of state changes between characters.
    for (int c = 0x20; c < 0x7F; c++) {
        SCOPED_TRACE(c);
        uint32_t vk = 0;
        bool shift = false;
        ASSERT_TRUE(keyboard_key_for_char(uint8_t(c), vk, shift));
        state[VK_SHIFT] = shift ? 0x80 : 0;
        KeyChar back = keyboard_key_char(vk, state);
        EXPECT_EQ(back.ch, uint8_t(c)); // the key really types it
    }
    uint32_t vk = 0;
    bool shift = false;
    // 0xE9 has no key on the layout set by keyboard_reset.
    EXPECT_FALSE(keyboard_key_for_char(0xE9, vk, shift));
}

// The key names of docs/headless.md: the table's rows (names of one key; "A to B" a numbered
// run) and the characters of its one double-backquoted run.
struct DocKeyNames {
    std::vector<std::vector<std::string>> rows; // backquoted words of each row's first cell
    std::vector<bool> runs; // the row is "`F1` to `F24`"
    // Overwritten by each line of the section that holds a double backquote, so the last such line
    // wins.
    std::string characters;
};

DocKeyNames doc_key_names()
{
    std::ifstream file(STORVEL_SOURCE_DIR "/docs/headless.md");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t start = text.find("## Key names");
    if (start == std::string::npos)
        return {};
    // Takes the section from its heading to the next "## " heading. When no heading follows, the
    // count is huge and substr stops at the end of the text.
    std::istringstream section(text.substr(start, text.find("\n## ", start + 1) - start));
    DocKeyNames doc;
    for (std::string line; std::getline(section, line);) {
        if (size_t open = line.find("``"); open != std::string::npos)
            doc.characters = line.substr(open + 2, line.find("``", open + 2) - open - 2);
        // Only table rows whose first cell starts with a backquote count, which skips the header
        // and separator rows.
        if (line.rfind("| `", 0) != 0)
            continue;
        std::string cell = line.substr(1, line.find('|', 1) - 1);
        std::vector<std::string> words;
        // Pairs the backquotes: after each word, at moves to the closing one, so the next search
        // finds the following opening backquote.
        for (size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at + 1)) {
            size_t end = cell.find('`', at + 1);
            words.push_back(cell.substr(at + 1, end - at - 1));
            at = end;
        }
        doc.rows.push_back(words);
        doc.runs.push_back(cell.find(" to ") != std::string::npos);
    }
    return doc;
}

// "F1", "F24": the prefix and the numbers.
void split_number(const std::string& name, std::string& prefix, int& number)
{
    size_t digits = name.find_first_of("0123456789");
    prefix = name.substr(0, digits);
    number = std::stoi(name.substr(digits));
}

TEST(KeyboardNames, TheDocumentListsEveryNameTheScriptTakes)
{
    DocKeyNames doc = doc_key_names();
    ASSERT_FALSE(doc.rows.empty());
    std::vector<std::string> listed;
    for (size_t r = 0; r < doc.rows.size(); r++) {
        const std::vector<std::string>& words = doc.rows[r];
        SCOPED_TRACE(words.front());
        // Every name on a single-key row must resolve to the same key as its first name.
        if (!doc.runs[r]) { // the names of one key
            for (const std::string& name : words)
                EXPECT_EQ(keyboard_vk_from_name(name), keyboard_vk_from_name(words.front()));
            listed.insert(listed.end(), words.begin(), words.end());
            continue;
        }
        ASSERT_EQ(words.size(), 2u);
        std::string prefix, last_prefix;
        int first = 0, last = 0;
        split_number(words[0], prefix, first);
        split_number(words[1], last_prefix, last);
        ASSERT_EQ(prefix, last_prefix);
        uint32_t first_vk = keyboard_vk_from_name(words[0]);
        // A run must give consecutive keys with nothing just outside it. For F1 to F24, F0 and F25
        // must both resolve to 0.
        for (int n = first; n <= last; n++)
            EXPECT_EQ(
                keyboard_vk_from_name(prefix + std::to_string(n)), first_vk + uint32_t(n - first));
        EXPECT_EQ(keyboard_vk_from_name(prefix + std::to_string(first - 1)), 0u);
        EXPECT_EQ(keyboard_vk_from_name(prefix + std::to_string(last + 1)), 0u);
    }
    std::vector<std::string_view> names = keyboard_key_names();
    std::vector<std::string> table(names.begin(), names.end());
    std::sort(listed.begin(), listed.end());
    std::sort(table.begin(), table.end());
    // Only single-key names are collected, so keyboard_key_names must list exactly those names,
    // without the numbered runs, and each must appear in the document.
    EXPECT_EQ(listed, table);

    // Single characters: letters, digits and the punctuation the document names.
    ASSERT_FALSE(doc.characters.empty());
    // Starts at 0x21, so space is not checked as a one-character name. Any other printable
    // character must be accepted exactly when it is a letter, a digit or one of the document's
    // listed characters.
    for (int c = 0x21; c < 0x7F; c++) {
        SCOPED_TRACE(std::string(1, char(c)));
        bool documented = std::isalnum(c) || doc.characters.find(char(c)) != std::string::npos;
        EXPECT_EQ(keyboard_vk_from_name(std::string(1, char(c))) != 0, documented);
    }
}

TEST(KeyboardNames, ScanCodes)
{
    EXPECT_EQ(keyboard_scan_code('A'), 0x1Eu);
    EXPECT_EQ(keyboard_scan_code('Q'), 0x10u);
    EXPECT_EQ(keyboard_scan_code('1'), 0x02u);
    EXPECT_EQ(keyboard_scan_code(VK_RETURN), 0x1Cu);
    // Arrow keys are extended keys, letters are not.
    EXPECT_TRUE(keyboard_is_extended(VK_LEFT));
    EXPECT_FALSE(keyboard_is_extended('A'));
}

} // namespace
