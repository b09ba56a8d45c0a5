/*
 * Starts and stops the pieces library. pieces_init installs the file-reference services, then a
 * node-link table whose entries forward to the lib_ functions, then the library tables.
 * pieces_term frees the tables, clears the current piece and uninstalls the hooks and services by
 * installing null.
 */
#include "runtime/pieces/pieces.h"

#include "runtime/base/errcode.h"
#include "runtime/files/fspec.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_title.h"
#include "runtime/pieces/fileref.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"

#include <algorithm>
#include <cstring>

static int links_load(int slot) { return lib_links_load(slot); }
static void links_release(int slot) { lib_links_release(slot); }
static IconId resolve_icon(IconId icon) { return lib_resolve_icon(icon); }
static IconId resolve_for_property(IconId icon, uint16_t tag)
{
    return lib_resolve_icon_for_attr(icon, tag);
}

struct SlotName {
    int slot;
    char* buffer;
    int size;
};

// Callback for lib_for_each. It answers 1 to keep walking past libraries of other slots. It
// answers 0 once it has written the matching library's display name.
static int name_if_slot(int number, void* user)
{
    auto* wanted = static_cast<SlotName*>(user);
    LibInfo info;
    if (!lib_info(number, &info) || info.slot != wanted->slot)
        return 1;
    lib_display_name(number, wanted->buffer, wanted->size);
    return 0;
}

// A file's top icon shows the name of its file: the piece's without its extension, a library's
// as the library list shows it; else its own title.
static int piece_name(int slot, char* buffer, size_t size)
{
    // A zero size returns 0 without touching the buffer.
    if (size == 0)
        return 0;
    // The size is capped at 4096 so it fits the int sizes, for example 10000 becomes 4096. The
    // node_title fallback still gets the full size.
    int bytes = int(std::min<size_t>(size, 4096));
    buffer[0] = '\0';
    if (slot == piece_slot()) {
        if (piece_window_title(buffer, bytes, 0) != kErrOk)
            buffer[0] = '\0';
    } else {
        SlotName wanted { slot, buffer, bytes };
        // A walk result of 0 is treated as no name, so the buffer is emptied.
        if (lib_for_each(name_if_slot, &wanted) == 0)
            buffer[0] = '\0';
    }
    // When nothing was named, the top icon's own title is used: node 2 for a library file, else
    // node 1. For example, library slot 3 reads node_make_icon(3, 2).
    if (buffer[0] == '\0') {
        uint32_t top = node_file_is_library(slot) ? 2 : 1;
        return node_title(node_make_icon(uint32_t(slot), top), buffer, size);
    }
    // The length of the name written by the title or library path.
    return int(strlen(buffer));
}

void pieces_init()
{
    pfs_fileref_install();
    static constexpr NodeLinkHooks kNodeLinks { .links_load = links_load,
        .links_release = links_release,
        .piece_name = piece_name,
        .resolve_icon = resolve_icon,
        .resolve_for_property = resolve_for_property };
    hook_install(&kNodeLinks);
    lib_init();
}

void pieces_term()
{
    // The record store closed every file before: only the tables go.
    lib_term();
    // The piece record is forgotten only after the library tables are gone.
    piece_current_clear();
    hook_install<NodeLinkHooks>(nullptr);
    provider_install<FileRefServices>(nullptr);
}
