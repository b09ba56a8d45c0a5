// Movie drivers: shared objects NAME.xmo in the program's folder exporting xmo_entry
// (runtime/plugins/abi/xmo_abi.h). The table of the file types they offer is built at the first
// need; a movie file goes to the first type whose filter accepts it, and that driver's library
// stays loaded while a movie of one of its types is open. Open movies are driven through
// xmo_command on their handle. This is the library half of a driver movie; its display object
// is the Movie icon's (runtime/icons/movies/driver_movie.h), and the services lent to drivers are
// runtime/icons/movies/driver_services.h.
#pragma once
#include "runtime/files/dll.h"
#include "runtime/nodes/node_files.h"
#include "runtime/plugins/abi/xmo_abi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kXmoNameSize = 22; // type names, with their NUL
constexpr size_t kXmoFilterSize = 80;
constexpr size_t kXmoPathMax = 4095; // bytes of a path handed to a driver
constexpr size_t kXmoDialogFilterMax = 400; // the drivers' part of the locate dialog's filter
constexpr int16_t kXmoMaxTypes = 256;

// Movie flags the open sets (the movie object's flags word).
constexpr uint16_t kXmoFlagOwnPalette = 0x10;
constexpr uint16_t kXmoFlagMiddlePlane = 0x20;

// Why a library was skipped (trace `movie driver "FILE" refused CODE`); else the version.
enum XmoRefusal : int {
    kXmoNoEntryPoint = 2,
    kXmoNotLoadable = 3,
};

// One file type a driver offers.
struct XmoDriverEntry {
    std::string library; // the library's file name in the program's folder
    char type_name[kXmoNameSize] = {};
    int16_t type_word = 0;
    int32_t type_value = 0;
    char filter[kXmoFilterSize] = {};
    int32_t uses = 0;
    plat::ModuleHandle module; // bound while uses > 0
    XmoEntry entry = nullptr;
    bool resident = false; // linked into the program: always bound
};

// One open (or preloaded) movie.
struct XmoHandle {
    int32_t entry_index = -1;
    XmoEntry entry = nullptr;
    XmoInstance instance {};
};

// The driver words of a movie object.
struct XmoMovie {
    XmoHandle* handle = nullptr;
    int32_t word_a = 0;
    int32_t word_c = 0;
    int32_t has_controller = 0;
    int16_t controller_style = 0; // the icon's
    int16_t controller_height = 0;
    int32_t wants_mouse = 0;
    int32_t wants_keys = 0;
    uint16_t flags = 0; // kXmoFlagOwnPalette, kXmoFlagMiddlePlane
    int32_t palette_switched = 0;
    double rate = 0; // the driver's own frame rate, exact (the header's is whole); 0 unknown
    int16_t refusal = 0; // after a failed open: the driver's answer (XMO_NO_MEMORY, ...)
};

// A driver movie's header (format 8192): {u16 8192, i32 frames, i16 rate, i16 width, i16
// height, u16 flags}.
struct XmoHeader {
    int32_t frames = 0;
    int16_t rate = 0;
    int16_t width = 0;
    int16_t height = 0;
    uint16_t flags = 0; // bit 0: command 41 at open
};
constexpr size_t kXmoHeaderSize = 14;
[[nodiscard]] bool xmo_header_read(const uint8_t* bytes, size_t size, XmoHeader& out);

// What opening needs besides the file.
struct XmoOpenRequest {
    IconId icon = 0;
    std::string path; // host path of the located file
    XmoHeader header;
    int32_t icon_option = 0; // command 9's value
    uint32_t key_colour = 0; // command 24's COLORREF
    uint32_t window = 0; // the top-level window's id
};

// The table: built at the first call; true when it exists (it may hold no entry).
bool xmo_table_ready();
const std::vector<XmoDriverEntry>& xmo_table();
// A driver linked into the program (the fuzz target's) joins the table as NAME, its entry always
// bound; the folder is not scanned afterwards. False when it was refused.
[[nodiscard]] bool xmo_table_add_resident(const std::string& name, XmoEntry entry);
// The filter texts of every entry in table order; "" when none.
std::string xmo_filters();
// The locate dialog's filter: the drivers' (cut at kXmoDialogFilterMax characters at a whole
// pair), then all files.
std::string xmo_dialog_filter(const std::string& all_files);

// Binds the first entry whose filter accepts the file's name; false when none does.
[[nodiscard]] bool xmo_bind_for_file(XmoHandle& handle, const std::string& path);
void xmo_release_driver(XmoHandle& handle);
// A command to an open movie; -1 without a handle.
int16_t xmo_command(const XmoHandle* handle, int16_t command, intptr_t argument);

// Opens the file for the icon (a preloaded handle when there is one): 0 on success, else the
// command that failed (4, 10, 7), or -1 when no driver takes the file. The header takes the
// driver's count, rate and (when it had no size) natural size.
[[nodiscard]] int xmo_open(const XmoOpenRequest& request, XmoMovie& movie, XmoHeader& header);
// Closes the movie unless its icon is preloaded; the handle is cleared either way. True when
// the driver closed it.
bool xmo_close(IconId icon, XmoMovie& movie);

// Preloading: 1 when the icon's movie is open ahead (or already was).
int xmo_preload(const XmoOpenRequest& request, XmoHandle* shown);
// Closes a preloaded movie (-1: all); one whose object still shows is only dropped from the list.
void xmo_unload(IconId icon, bool (*shows)(IconId));
bool xmo_is_preloaded(IconId icon);
// Command 26 on the preloaded handle, else on shown; 0 when none.
int32_t xmo_movie_instance(IconId icon, const XmoHandle* shown);

// The services lent to drivers (runtime/icons/movies/driver_services.h fills them); null entries
// answer 0.
void xmo_set_host(const XmoHost& host);
const XmoHost* xmo_host();

// Unloads every preloaded movie and frees the table.
void xmo_shutdown();
// Tests: forgets the table and the list (closing nothing).
void xmo_reset();
