/*
 * Tests a clipboard with Win32 rules. Data goes in only between open and close, and only one
 * window may have it open. Emptying makes the opener the owner, sends WM_DESTROYCLIPBOARD to the
 * previous owner and frees that owner's blocks. Registered format names match whatever their case.
 * CF_TEXT crosses to an optional host clipboard as UTF-8 with LF line ends, converted from the
 * active code page. The fixture builds movable global blocks from C strings and reads them back.
 */
#include "control_test_support.h"
#include "platform/kernel/error.h"
#include "platform/window/clipboard.h"

#include <cstring>

namespace {

using namespace wintest;

class ClipboardTest : public ControlTest {
protected:
    // Copies the text and its terminator into a movable block, then unlocks it so the clipboard
    // can take it.
    GlobalHandle text_block(const char* text)
    {
        GlobalHandle block = global_alloc(GMEM_MOVEABLE, strlen(text) + 1);
        std::memcpy(global_lock(block), text, strlen(text) + 1);
        global_unlock(block);
        return block;
    }
    std::string text_of_block(GlobalHandle block)
    {
        const char* bytes = static_cast<const char*>(global_lock(block));
        // A null lock, as when no block is stored for the format, reads as empty text.
        std::string text = bytes ? bytes : "";
        global_unlock(block);
        return text;
    }
    std::string clipboard_text()
    {
        open_clipboard({});
        std::string text = text_of_block(get_clipboard_data(CF_TEXT));
        close_clipboard();
        return text;
    }
};

TEST_F(ClipboardTest, DataGoesInAndOutOnlyWhileOpen)
{
    set_last_error(0);
    GlobalHandle refused = text_block("x");
    EXPECT_FALSE(set_clipboard_data(CF_TEXT, refused)); // the caller keeps a block refused
    EXPECT_EQ(get_last_error(), ERROR_CLIPBOARD_NOT_OPEN);
    global_free(refused);
    EXPECT_FALSE(close_clipboard());
    ASSERT_TRUE(open_clipboard(host));
    // The host window still has the clipboard open, so an open by another top window fails until
    // close.
    EXPECT_FALSE(open_clipboard(make_top("Other"))); // another window has it
    EXPECT_TRUE(empty_clipboard());
    EXPECT_EQ(get_clipboard_owner(), host);
    GlobalHandle block = text_block("Hello");
    EXPECT_EQ(set_clipboard_data(CF_TEXT, block), block);
    // A CF_OEMTEXT request is answered with the stored CF_TEXT block itself.
    EXPECT_EQ(get_clipboard_data(CF_OEMTEXT), block);
    EXPECT_TRUE(close_clipboard());
    // Availability is asked after close, with no open needed.
    EXPECT_TRUE(is_clipboard_format_available(CF_TEXT));
    EXPECT_FALSE(is_clipboard_format_available(CF_DIB));
    EXPECT_EQ(clipboard_text(), "Hello");
}

TEST_F(ClipboardTest, EmptyingTellsTheOldOwnerAndFreesItsBlocks)
{
    std::vector<std::string> told;
    answer = [&](WindowHandle window, uint32_t message, WParam, LParam) -> std::optional<LResult> {
        if (message == WM_DESTROYCLIPBOARD)
            told.push_back(label(window));
        return std::nullopt;
    };
    WindowHandle first = make_top("First");
    open_clipboard(first);
    empty_clipboard();
    GlobalHandle block = text_block("old");
    set_clipboard_data(CF_TEXT, block);
    uint32_t format = register_clipboard_format("Storvel Private");
    set_clipboard_data(format, text_block("private"));
    close_clipboard();
    EXPECT_EQ(count_clipboard_formats(), 2);
    // Enumeration follows the order the formats were set: 0 starts it, each format gives the next
    // one, and the last gives 0.
    EXPECT_EQ(enum_clipboard_formats(0), uint32_t(CF_TEXT));
    EXPECT_EQ(enum_clipboard_formats(CF_TEXT), format);
    EXPECT_EQ(enum_clipboard_formats(format), 0u);
    // The name in other case returns the same id, so registration compares names without case.
    EXPECT_EQ(register_clipboard_format("storvel private"), format);
    // Closing after setting data sends nothing; only the later empty by a new owner notifies
    // First.
    EXPECT_TRUE(told.empty());
    WindowHandle second = make_top("Second");
    open_clipboard(second);
    empty_clipboard();
    close_clipboard();
    EXPECT_EQ(global_size(block), 0u); // freed: the handle is no longer good
    EXPECT_EQ(told, std::vector<std::string> { "First" });
    EXPECT_EQ(get_clipboard_owner(), second);
}

// Host callbacks live in static members so plain function pointers can reach them. sets counts
// pushes to the host, and has says whether the host holds text.
struct HostClipboard {
    static inline std::string text;
    static inline bool has = false;
    static inline int sets = 0;
    static bool set(std::string_view utf8)
    {
        text = std::string(utf8);
        has = true;
        sets++;
        return true;
    }
    static bool get(std::string& utf8)
    {
        utf8 = text;
        return has;
    }
};

TEST_F(ClipboardTest, TextCrossesToTheHostInUtf8WithItsLineEnds)
{
    // Static, because the host table stays registered by pointer until it is cleared at the end of
    // the test.
    static const ClipboardHost kHost { HostClipboard::set, HostClipboard::get };
    HostClipboard::has = false;
    HostClipboard::sets = 0;
    clipboard_set_host(&kHost);
    // CF_TEXT bytes are read in the active code page, so the two-byte character in the block
    // depends on this being Korean.
    ASSERT_TRUE(set_active_code_page(CP_KOREAN));
    open_clipboard(host);
    empty_clipboard();
    set_clipboard_data(CF_TEXT, text_block("\xC7\xD1\r\nA")); // 한, CR LF, A
    close_clipboard();
    // Close pushes the text once, as UTF-8, with CR LF turned into LF.
    EXPECT_EQ(HostClipboard::text, "\xED\x95\x9C\nA");
    EXPECT_EQ(HostClipboard::sets, 1);
    EXPECT_EQ(clipboard_text(), "\xC7\xD1\r\nA"); // our own text comes back unchanged

    // A change made on the host side shows as available text with no owner, and LF comes back as
    // CR LF.
    HostClipboard::text = "B\nC"; // another program copies
    EXPECT_TRUE(is_clipboard_format_available(CF_TEXT));
    EXPECT_EQ(clipboard_text(), "B\r\nC");
    EXPECT_FALSE(get_clipboard_owner());
    EXPECT_EQ(HostClipboard::sets, 1); // opening and closing without a change gives nothing back
    clipboard_set_host(nullptr);
}

} // namespace
