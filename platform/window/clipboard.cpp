/*
 * Keeps the program's clipboard as one static state: a list of format and block pairs, the opener
 * and the owner, a table of registered format names, and an optional host that exchanges text.
 * open_clipboard first pulls in the host's text when it differs from the text last exchanged;
 * set_clipboard_data and empty_clipboard mark the state changed, and close_clipboard then hands
 * the CF_TEXT block to the host. Queries made while the clipboard is closed also pull in the
 * host's text first. Stored blocks are freed when replaced, emptied, reset or displaced by host
 * text, and text is converted between UTF-8 and the active code page with LF and CR LF line ends
 * on the way.
 */
#include "platform/window/clipboard.h"

#include "platform/kernel/codepage.h"
#include "platform/kernel/error.h"
#include "platform/window/message.h"
#include "platform/window/window_data.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace plat {

// A registered id is this plus the name's index in format_names, so the first name registered gets
// 0xC000 and the third 0xC002.
constexpr uint32_t kFirstRegisteredFormat = 0xC000;
// Names past this many are refused: a program registers a handful.
constexpr size_t kRegisteredFormatMax = 0x3FFF;

// One format and its block; once stored, the block is freed by the clipboard and not by the
// program.
struct ClipEntry {
    uint32_t format = 0;
    GlobalHandle data;
};

struct ClipboardState {
    bool open = false;
    // Null while the clipboard is closed.
    WindowHandle opener;
    // Set to the opener by empty_clipboard, and cleared when the host's text replaces the
    // contents, since no window of this program put that text there.
    WindowHandle owner;
    bool changed = false; // data set since it was opened
    // Kept in the order each format was first set, which is the order enum_clipboard_formats
    // walks.
    std::vector<ClipEntry> entries;
    std::vector<std::string> format_names;
    // Not owned; with no host, or a host lacking a function, the matching exchange is skipped.
    const ClipboardHost* host = nullptr;
    // Compared with the host's current text to tell whether another program changed it; cleared,
    // it lets the next take accept whatever the host holds.
    std::string host_text; // the text last exchanged with the host, UTF-8
};

static ClipboardState s_clip;

// Frees each block before dropping the list, so no handle stays allocated without an entry.
static void free_entries()
{
    for (ClipEntry& entry : s_clip.entries)
        global_free(entry.data);
    s_clip.entries.clear();
}

// Linear search; each format has at most one entry, since set_clipboard_data replaces an existing
// entry rather than adding a second.
static ClipEntry* find_entry(uint32_t format)
{
    for (ClipEntry& entry : s_clip.entries) {
        if (entry.format == format)
            return &entry;
    }
    return nullptr;
}

// Allocates one byte more than the text for the terminating NUL; the caller checks for a null
// block.
static GlobalHandle block_of_text(std::string_view text)
{
    GlobalHandle block = global_alloc(GMEM_MOVEABLE, text.size() + 1);
    if (auto* bytes = static_cast<char*>(global_lock(block))) {
        std::memcpy(bytes, text.data(), text.size());
        bytes[text.size()] = '\0';
        global_unlock(block);
    }
    return block;
}

// The text of a block, up to its NUL and never past its end.
static std::string text_of_block(GlobalHandle block)
{
    const auto* bytes = static_cast<const char*>(global_lock(block));
    if (!bytes)
        return {};
    // strnlen is bounded by the block's size, so a block with no NUL is read only up to its end.
    std::string text(bytes, strnlen(bytes, global_size(block)));
    global_unlock(block);
    return text;
}

// Puts CR before each LF that lacks one: "a\nb\r\nc" becomes "a\r\nb\r\nc", the existing CR LF not
// doubled.
static std::string with_crlf(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

// Drops a CR only when an LF follows it: "a\r\nb\rc" becomes "a\nb\rc", the lone CR kept.
static std::string without_cr_before_lf(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    }
    return out;
}

// Text that another program put on the host's clipboard replaces what this program holds.
static void take_host_text()
{
    std::string text;
    // When the host's text equals what this program last handed it, nothing is replaced, so other
    // formats set with that text survive a reopen.
    if (!s_clip.host || !s_clip.host->get_text || !s_clip.host->get_text(text)
        || text == s_clip.host_text)
        return;
    s_clip.host_text = text;
    free_entries();
    s_clip.owner = {};
    // Converted from UTF-8 to the active code page before CR is added before each LF, giving
    // Win32's text form.
    GlobalHandle block = block_of_text(with_crlf(utf8_to_code_page(CP_ACP, text)));
    if (block)
        s_clip.entries.push_back(ClipEntry { CF_TEXT, block });
}

static void give_host_text()
{
    ClipEntry* entry = find_entry(CF_TEXT);
    if (!s_clip.host || !s_clip.host->set_text || !entry)
        return;
    std::string text = without_cr_before_lf(code_page_to_utf8(CP_ACP, text_of_block(entry->data)));
    // host_text changes only when the host accepted the text; after a failure it keeps the last
    // text exchanged.
    if (s_clip.host->set_text(text))
        s_clip.host_text = text;
}

bool open_clipboard(WindowHandle window)
{
    // The same window may open it again, which also restarts the changed flag; another window gets
    // ERROR_ACCESS_DENIED.
    if (s_clip.open && s_clip.opener != window) {
        set_last_error(ERROR_ACCESS_DENIED);
        return false;
    }
    s_clip.open = true;
    s_clip.opener = window;
    // Reset so that closing hands text to the host only if data was set or emptied during this
    // opening.
    s_clip.changed = false;
    take_host_text();
    return true;
}

static bool check_open()
{
    if (!s_clip.open)
        set_last_error(ERROR_CLIPBOARD_NOT_OPEN);
    return s_clip.open;
}

bool close_clipboard()
{
    if (!check_open())
        return false;
    // changed is also set by empty_clipboard alone; give_host_text then finds no CF_TEXT entry and
    // does nothing.
    if (s_clip.changed)
        give_host_text();
    s_clip.open = false;
    s_clip.opener = {};
    s_clip.changed = false;
    return true;
}

bool empty_clipboard()
{
    if (!check_open())
        return false;
    // The old owner is kept before the opener replaces it, and the message goes out after the
    // state is updated, so the old owner sees an emptied clipboard; when the opener was already
    // the owner it receives the message itself.
    WindowHandle old_owner = s_clip.owner;
    free_entries();
    s_clip.owner = s_clip.opener;
    s_clip.changed = true;
    if (old_owner && is_window(old_owner))
        send_message(old_owner, WM_DESTROYCLIPBOARD, 0, 0);
    return true;
}

GlobalHandle set_clipboard_data(uint32_t format, GlobalHandle data)
{
    if (!check_open())
        return {};
    if (!data || format == 0) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return {};
    }
    if (ClipEntry* entry = find_entry(format)) {
        // Setting the same block again keeps it; a different block frees the old one.
        if (entry->data != data)
            global_free(entry->data);
        entry->data = data;
    } else {
        s_clip.entries.push_back(ClipEntry { format, data });
    }
    s_clip.changed = true;
    return data;
}

GlobalHandle get_clipboard_data(uint32_t format)
{
    if (!check_open())
        return {};
    ClipEntry* entry = find_entry(format);
    // The CF_TEXT block itself answers for CF_OEMTEXT, with no conversion.
    if (!entry && format == CF_OEMTEXT)
        entry = find_entry(CF_TEXT);
    return entry ? entry->data : GlobalHandle {};
}

// Asking without opening still sees what the host holds now.
static void refresh_when_closed()
{
    // While open, the opening already took the host's text, and taking it again could discard what
    // the opener has set since.
    if (!s_clip.open)
        take_host_text();
}

bool is_clipboard_format_available(uint32_t format)
{
    refresh_when_closed();
    return find_entry(format) || (format == CF_OEMTEXT && find_entry(CF_TEXT));
}

int count_clipboard_formats()
{
    refresh_when_closed();
    return int(s_clip.entries.size());
}

uint32_t enum_clipboard_formats(uint32_t format)
{
    refresh_when_closed();
    // Example with entries for formats 1, 13 and 0xC000: 0 gives 1, 1 gives 13, 0xC000 gives 0,
    // and a format not held gives 0.
    if (format == 0)
        return s_clip.entries.empty() ? 0 : s_clip.entries.front().format;
    for (size_t i = 0; i + 1 < s_clip.entries.size(); i++) {
        if (s_clip.entries[i].format == format)
            return s_clip.entries[i + 1].format;
    }
    return 0;
}

uint32_t register_clipboard_format(std::string_view name)
{
    if (name.empty()) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<std::string>& names = s_clip.format_names;
    for (size_t i = 0; i < names.size(); i++) {
        // Names compare without case, so a name registered twice in different case gets one id.
        if (lstrcmpi(names[i].c_str(), std::string(name).c_str()) == 0)
            return kFirstRegisteredFormat + uint32_t(i);
    }
    if (names.size() >= kRegisteredFormatMax) {
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    names.emplace_back(name);
    return kFirstRegisteredFormat + uint32_t(names.size() - 1);
}

WindowHandle get_clipboard_owner()
{
    // A destroyed owner answers null, though the stored handle stays until the next empty or host
    // take.
    return is_window(s_clip.owner) ? s_clip.owner : WindowHandle {};
}

WindowHandle get_open_clipboard_window() { return s_clip.open ? s_clip.opener : WindowHandle {}; }

void clipboard_set_host(const ClipboardHost* host)
{
    s_clip.host = host;
    // Cleared so the new host's current text is taken on the next open or query.
    s_clip.host_text.clear();
}

void clipboard_reset()
{
    // The blocks are freed before the state is replaced, since assigning a fresh state would drop
    // their handles without freeing them; the host is also forgotten.
    free_entries();
    s_clip = ClipboardState {};
}

} // namespace plat
