/*
 * Keeps a process-wide table of movie driver types, built once from the *.xmo libraries in the
 * executable's folder or filled by resident entries, and routes binding, commands and release
 * through it. A file goes to the first entry whose filter matches its name. A non-resident library
 * is loaded on first use and freed when its use count drops to zero. An opened handle belongs to
 * its movie unless a preload moved it into the preloaded list; then xmo_close leaves it alone and
 * xmo_unload either closes it or hands it back. Call xmo_set_host before opening, because drivers
 * are given the host pointer, which is null until it is set.
 */
#include "runtime/plugins/media/xmo_driver.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/log.h"
#include "platform/kernel/path.h"
#include "runtime/base/trace.h"
#include "runtime/display/objects/dobj_focus.h"
#include "runtime/files/file_ops.h"
#include "runtime/files/fspec_disk.h"
#include "runtime/files/ini.h"
#include "runtime/nodes/node_group.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// One icon's handle opened ahead of showing; the list owns it until it is unloaded or a showing
// object takes it back.
struct Preloaded {
    IconId icon = 0;
    std::unique_ptr<XmoHandle> handle;
};

// The entries in table are addressed by XmoHandle::entry_index, so their order must hold while any
// handle is bound.
struct DriverState {
    bool built = false;
    std::vector<XmoDriverEntry> table;
    std::vector<Preloaded> preloaded;
    XmoHost host {};
    bool host_set = false;
};

DriverState s_drivers;

void trace(const std::string& line) { trace_line(kTraceMovie, "movie " + line); }
std::string node_text(IconId icon) { return std::to_string(node_icon_number(icon)); }

// A driver-written text within its field, terminated.
template <size_t N> void copy_field(char (&out)[N], const char* in)
{
    // strnlen stops at N-1, so the terminator always fits and longer text is cut.
    size_t length = strnlen(in, N - 1);
    std::memcpy(out, in, length);
    out[length] = 0;
}

std::string folder_path()
{
    char folder[plat::MAX_PATH + 1];
    // A zero result counts as failure and yields an empty folder, which load_driver reports as
    // kXmoNotLoadable.
    if (app_exe_folder_path(folder, int(sizeof folder), IniBackslash::keep) == 0)
        return {};
    return folder;
}

// Loads the library and binds its entry: kXmoNotLoadable, kXmoNoEntryPoint or 0.
int load_driver(const std::string& file, plat::ModuleHandle& module, XmoEntry& entry)
{
    module = {};
    entry = nullptr;
    std::string folder = folder_path();
    DiskFileSpec disk;
    // The file name is joined to the folder text with no separator added.
    if (folder.empty() || fspec_disk_set_path(disk, (folder + file).c_str()) != 0)
        return kXmoNotLoadable;
    module = dll_load(&disk);
    if (!module)
        return kXmoNotLoadable;
    DllProcRef ref;
    // A library without xmo_entry is freed at once.
    if (dll_get_proc(&ref, module, "xmo_entry") != kDllOk) {
        dll_free(module);
        module = {};
        return kXmoNoEntryPoint;
    }
    entry = reinterpret_cast<XmoEntry>(ref.address);
    return 0;
}

// Asks a driver's entry for its types (the last first) and appends them: false when it was
// refused.
bool scan_entry(const std::string& file, XmoEntry entry, bool resident)
{
    XmoDriverInfo info {};
    // The info query passes no instance. A nonzero answer, another version or a type count outside
    // 1..kXmoMaxTypes refuses the whole driver.
    int16_t answer = entry(nullptr, XMO_DRIVER_INFO, reinterpret_cast<intptr_t>(&info));
    if (answer != 0 || info.version != XMO_VERSION || info.type_count < 1
        || info.type_count > kXmoMaxTypes) {
        trace("driver " + plat::log_quote(file) + " refused " + std::to_string(info.version));
        return false;
    }
    trace("driver " + plat::log_quote(file) + " version " + std::to_string(info.version) + " types "
        + std::to_string(info.type_count));
    // Types are asked for from type_count down to 1: a driver with three types appends 3, 2, 1 in
    // that order. Because xmo_bind_for_file takes the first match, the higher type wins where
    // filters overlap.
    for (int16_t index = info.type_count; index >= 1; index--) {
        XmoTypeInfo type {};
        type.index = index;
        (void)entry(nullptr, XMO_TYPE_INFO, reinterpret_cast<intptr_t>(&type));
        XmoTypeFilter filter {};
        (void)entry(nullptr, XMO_TYPE_FILTER, reinterpret_cast<intptr_t>(&filter));
        XmoDriverEntry e;
        e.library = file;
        e.resident = resident;
        // Only resident entries keep the entry pointer here. For the others scan_driver frees the
        // library afterwards, and xmo_bind_for_file loads it again.
        if (resident)
            e.entry = entry;
        // Terminating the driver's buffer first keeps copy_field's strnlen inside it.
        type.name[sizeof type.name - 1] = 0;
        copy_field(e.type_name, type.name);
        e.type_word = type.index;
        e.type_value = type.value;
        filter.filter[sizeof filter.filter - 1] = 0;
        copy_field(e.filter, filter.filter);
        // Filters are stored in lower case.
        for (char& c : e.filter)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        s_drivers.table.push_back(std::move(e));
    }
    return true;
}

// Asks one library for its types and appends them.
void scan_driver(const std::string& file)
{
    plat::ModuleHandle module;
    XmoEntry entry = nullptr;
    int refused = load_driver(file, module, entry);
    if (refused) {
        trace("driver " + plat::log_quote(file) + " refused " + std::to_string(refused));
        return;
    }
    (void)scan_entry(file, entry, false);
    // The library is released after its types are read; binding loads it again when a file needs
    // it.
    dll_free(module);
}

// "description|*.a;*.b|description|..." accepts a file whose name one of the patterns matches.
bool filter_accepts(const char* filter, const std::string& name)
{
    std::string text(filter);
    size_t at = 0;
    // Fields alternate between description and pattern list, and only pattern fields are matched.
    // Example: "Clips|*.ab;*.cd" accepts x.cd. Field 0 is skipped, field 1 is split into *.ab and
    // *.cd, and *.cd matches.
    for (bool pattern = false;; pattern = !pattern) {
        size_t bar = text.find('|', at);
        std::string part = text.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        if (pattern) {
            size_t from = 0;
            // Testing from <= size also reaches an empty piece after a trailing ';', which is
            // skipped.
            while (from <= part.size()) {
                size_t semi = part.find(';', from);
                std::string one = part.substr(from, semi == std::string::npos ? semi : semi - from);
                if (!one.empty() && plat::path_wildcard_match(one, name))
                    return true;
                if (semi == std::string::npos)
                    break;
                from = semi + 1;
            }
        }
        if (bar == std::string::npos)
            return false;
        at = bar + 1;
    }
}

std::string file_name_of(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Preloaded* find_preloaded(IconId icon)
{
    for (Preloaded& p : s_drivers.preloaded)
        if (p.icon == icon)
            return &p;
    return nullptr;
}

// Callback handed to drivers: code 0 calls dobj_set_focus for the icon with 0, other codes do
// nothing, and every call answers 0.
int16_t notify(int16_t code, uint32_t icon)
{
    if (code == 0)
        (void)dobj_set_focus(IconId(icon), 0);
    return 0;
}

// Stop, then close, ignoring both answers; releasing the driver binding is left to the caller.
void close_handle(XmoHandle& handle)
{
    (void)xmo_command(&handle, XMO_STOP, 0);
    (void)xmo_command(&handle, XMO_CLOSE, 0);
}

// Binds a driver for the request's file and opens it (commands 4, 41 and 10): 0, or the
// command that failed (refusal: the driver's answer to it), or -1 when no driver takes the file.
int open_handle(const XmoOpenRequest& request, XmoHandle& handle, int16_t& refusal)
{
    // Builds the table on first use. A file name with no extension also gives -1.
    if (!xmo_table_ready() || !xmo_bind_for_file(handle, request.path))
        return -1;
    XmoOpen open {};
    open.host = xmo_host();
    open.window = request.window;
    open.icon = uint32_t(request.icon);
    open.notify = notify;
    open.one = 1;
    open.zero = 0;
    // A refused open only releases the driver; a failure after it also stops and closes the opened
    // instance first.
    if ((refusal = xmo_command(&handle, XMO_OPEN, reinterpret_cast<intptr_t>(&open))) != 0) {
        xmo_release_driver(handle);
        return XMO_OPEN;
    }
    // Header flag bit 0 sends the header option before the file names are set.
    if (request.header.flags & 1)
        (void)xmo_command(&handle, XMO_HEADER_FLAG, 0);
    // The path is cut to kXmoPathMax characters and given as both names.
    std::string path = request.path.substr(0, kXmoPathMax);
    XmoFileNames names { path.c_str(), path.c_str() };
    if ((refusal = xmo_command(&handle, XMO_FILE_NAMES, reinterpret_cast<intptr_t>(&names))) != 0) {
        close_handle(handle);
        xmo_release_driver(handle);
        return XMO_FILE_NAMES;
    }
    return 0;
}

int16_t clamp_i16(double v, int16_t low)
{
    // !(v >= low) also sends NaN to low. For example, 40000.0 gives 32767, and -3.0 with low 1
    // gives 1.
    if (!(v >= low))
        return low;
    return v > 32767 ? int16_t(32767) : int16_t(v);
}

} // namespace

bool xmo_header_read(const uint8_t* bytes, size_t size, XmoHeader& out)
{
    if (!bytes || size < kXmoHeaderSize)
        return false;
    // Bytes 0 and 1 are not read; frames, rate, width, height and flags follow from offset 2.
    out.frames = int32_t(plat::load_u32le(bytes + 2));
    out.rate = int16_t(plat::load_u16le(bytes + 6));
    out.width = int16_t(plat::load_u16le(bytes + 8));
    out.height = int16_t(plat::load_u16le(bytes + 10));
    out.flags = plat::load_u16le(bytes + 12);
    return true;
}

bool xmo_table_ready()
{
    if (s_drivers.built)
        return true;
    // Marked built before scanning. The answer is true even when no library loads.
    s_drivers.built = true;
    s_drivers.table.clear();
    std::vector<std::string> files = file_names_in_exe_folder("*.xmo");
    std::sort(files.begin(), files.end()); // the same table whatever order the folder lists
    for (const std::string& file : files)
        scan_driver(file);
    return true;
}

const std::vector<XmoDriverEntry>& xmo_table() { return s_drivers.table; }

bool xmo_table_add_resident(const std::string& name, XmoEntry entry)
{
    // A resident entry marks the table built, so later xmo_table_ready calls skip the folder scan
    // until xmo_reset.
    s_drivers.built = true;
    return entry && scan_entry(name, entry, true);
}

std::string xmo_filters()
{
    std::string out;
    if (xmo_table_ready())
        for (const XmoDriverEntry& e : s_drivers.table)
            out += e.filter;
    return out;
}

std::string xmo_dialog_filter(const std::string& all_files)
{
    std::string out;
    if (xmo_table_ready())
        for (const XmoDriverEntry& e : s_drivers.table) {
            // Whole filters are added until the next one would pass kXmoDialogFilterMax, and the
            // rest are dropped. all_files is appended in every case.
            if (out.size() + std::strlen(e.filter) > kXmoDialogFilterMax)
                break;
            out += e.filter;
        }
    return out + all_files;
}

bool xmo_bind_for_file(XmoHandle& handle, const std::string& path)
{
    std::string name = file_name_of(path);
    // Needs a dot in the name and a table already built; it never builds the table itself.
    if (name.find('.') == std::string::npos || !s_drivers.built)
        return false;
    for (size_t i = 0; i < s_drivers.table.size(); i++) {
        XmoDriverEntry& e = s_drivers.table[i];
        if (!filter_accepts(e.filter, name))
            continue;
        // A non-resident library is loaded when it has no entry or no uses. A failed load ends the
        // search without trying later matching entries.
        if (!e.resident && (!e.entry || e.uses <= 0)) {
            if (load_driver(e.library, e.module, e.entry) != 0)
                return false;
            e.uses = 0;
        }
        // uses counts the handles bound to this entry; xmo_release_driver lowers it.
        e.uses++;
        handle.entry_index = int32_t(i);
        handle.entry = e.entry;
        return true;
    }
    return false;
}

void xmo_release_driver(XmoHandle& handle)
{
    // An index outside the table only resets the handle.
    if (handle.entry_index >= 0 && size_t(handle.entry_index) < s_drivers.table.size()) {
        XmoDriverEntry& e = s_drivers.table[size_t(handle.entry_index)];
        if (--e.uses <= 0 && !e.resident) {
            e.uses = 0;
            if (e.module)
                dll_free(e.module);
            e.module = {};
            e.entry = nullptr;
        }
    }
    // The handle is reset in every case, so later commands on it answer -1.
    handle = XmoHandle {};
}

int16_t xmo_command(const XmoHandle* handle, int16_t command, intptr_t argument)
{
    if (!handle || !handle->entry)
        return -1;
    // The driver gets the instance as mutable, even through a const handle.
    return handle->entry(const_cast<XmoInstance*>(&handle->instance), command, argument);
}

int xmo_open(const XmoOpenRequest& request, XmoMovie& movie, XmoHeader& header)
{
    // Only the controller style survives the reset.
    int16_t style = movie.controller_style;
    movie = XmoMovie {};
    movie.controller_style = style;
    std::string open_line
        = "open " + node_text(request.icon) + " " + plat::log_quote_utf8(request.path) + " ";
    Preloaded* preloaded = find_preloaded(request.icon);
    // A preloaded handle is used as it is, with no open_handle.
    XmoHandle* handle = preloaded ? preloaded->handle.get() : nullptr;
    std::unique_ptr<XmoHandle> own;
    if (!handle) {
        own = std::make_unique<XmoHandle>();
        int failed = open_handle(request, *own, movie.refusal);
        if (failed) {
            // -1 (no driver) is traced as 0 but returned as -1.
            trace(open_line + "failed " + std::to_string(failed < 0 ? 0 : failed));
            return failed;
        }
        handle = own.get();
    }
    XmoMovieInfo info {};
    // With no info or no frames, the handle is closed and released, and a preloaded one also
    // leaves the list, which deletes it.
    if (xmo_command(handle, XMO_MOVIE_INFO, reinterpret_cast<intptr_t>(&info)) != 0
        || info.frames <= 0) {
        close_handle(*handle);
        xmo_release_driver(*handle);
        if (preloaded) // the list keeps no freed handle
            s_drivers.preloaded.erase(
                s_drivers.preloaded.begin() + (preloaded - s_drivers.preloaded.data()));
        trace(open_line + "failed 7");
        return XMO_MOVIE_INFO;
    }
    XmoCapabilities caps {};
    if (xmo_command(handle, XMO_CAPABILITIES, reinterpret_cast<intptr_t>(&caps)) != 0) {
        movie.word_a = 1;
    } else {
        movie.word_a = caps.word[XMO_CAP_WORD_A];
        movie.word_c = caps.word[XMO_CAP_WORD_C];
        movie.wants_mouse = caps.word[XMO_CAP_MOUSE];
        movie.wants_keys = caps.word[XMO_CAP_KEYS];
        movie.has_controller = caps.word[XMO_CAP_CONTROLLER];
    }
    if (movie.word_c)
        (void)xmo_command(handle, XMO_ICON_OPTION, request.icon_option);
    if (caps.word[XMO_CAP_KEY_COLOUR]) {
        XmoKeyColour key { -1, request.key_colour };
        (void)xmo_command(handle, XMO_KEY_COLOUR, reinterpret_cast<intptr_t>(&key));
    }
    if (info.flags & 1)
        movie.flags |= kXmoFlagOwnPalette;
    if (caps.word[XMO_CAP_MIDDLE_PLANE])
        movie.flags |= kXmoFlagMiddlePlane;
    if (movie.has_controller && movie.controller_style != 0) {
        // Style 5 asks for controller kind 1; any other nonzero style asks for kind 2.
        XmoController controller { int16_t(movie.controller_style == 5 ? 1 : 2), 0 };
        if (xmo_command(handle, XMO_CONTROLLER, reinterpret_cast<intptr_t>(&controller)) == 0)
            movie.controller_height = controller.height;
    }
    header = request.header;
    header.frames = info.frames;
    bool rated = std::isfinite(info.rate) && info.rate > 0;
    // A finite positive driver rate is truncated into the header, so 29.97 gives 29. Otherwise the
    // request's rate stays and movie.rate is 0.
    header.rate = rated ? clamp_i16(std::trunc(info.rate), 0) : request.header.rate;
    movie.rate = rated ? info.rate : 0;
    // Size comes from the driver's bounds only when width plus height is 0, each at least 1.
    // Bounds 10..330 by 20..260 give 320 by 240.
    if (int32_t(header.width) + header.height == 0) {
        header.width = clamp_i16(double(info.bounds.right) - info.bounds.left, 1);
        header.height = clamp_i16(double(info.bounds.bottom) - info.bounds.top, 1);
    }
    // The movie takes ownership of a newly opened handle. A preloaded one stays owned by the list,
    // and the movie only points at it.
    movie.handle = own ? own.release() : handle;
    trace(open_line + "by "
        + plat::log_quote(s_drivers.table[size_t(movie.handle->entry_index)].library));
    return 0;
}

bool xmo_close(IconId icon, XmoMovie& movie)
{
    XmoHandle* handle = movie.handle;
    movie.handle = nullptr;
    // A preloaded icon's handle is left open; only the movie's pointer is cleared, and the answer
    // is false.
    if (!handle || find_preloaded(icon))
        return false;
    bool stopped = xmo_command(handle, XMO_STOP, 0) == 0;
    bool closed = xmo_command(handle, XMO_CLOSE, 0) == 0;
    xmo_release_driver(*handle);
    delete handle;
    trace("close " + node_text(icon));
    return stopped && closed;
}

int xmo_preload(const XmoOpenRequest& request, XmoHandle* shown)
{
    int answer = 0;
    // Answers 1 when the icon is already listed, when the shown handle is adopted, or when a fresh
    // open succeeds; a failed open answers 0 and keeps nothing.
    if (find_preloaded(request.icon)) {
        answer = 1;
    } else if (shown) {
        // The shown movie's handle moves into the list; the object keeps using it.
        s_drivers.preloaded.push_back({ request.icon, std::unique_ptr<XmoHandle>(shown) });
        answer = 1;
    } else {
        auto handle = std::make_unique<XmoHandle>();
        int16_t refusal = 0;
        if (open_handle(request, *handle, refusal) == 0) {
            s_drivers.preloaded.push_back({ request.icon, std::move(handle) });
            answer = 1;
        }
    }
    trace("preload " + node_text(request.icon) + " answered " + std::to_string(answer));
    return answer;
}

void xmo_unload(IconId icon, bool (*shows)(IconId))
{
    // Walking backwards lets erase leave the indexes still to be visited valid.
    for (size_t i = s_drivers.preloaded.size(); i-- > 0;) {
        Preloaded& p = s_drivers.preloaded[i];
        if (icon != IconId(-1) && p.icon != icon)
            continue;
        // After release() the erase does not delete the handle, which the showing object owns
        // again.
        if (shows && shows(p.icon)) {
            // The object owns the handle again.
            (void)p.handle.release();
        } else {
            // Closed and released here, then deleted when its entry is erased.
            close_handle(*p.handle);
            xmo_release_driver(*p.handle);
            trace("unload " + node_text(p.icon));
        }
        s_drivers.preloaded.erase(s_drivers.preloaded.begin() + ptrdiff_t(i));
    }
}

bool xmo_is_preloaded(IconId icon) { return find_preloaded(icon) != nullptr; }

int32_t xmo_movie_instance(IconId icon, const XmoHandle* shown)
{
    Preloaded* p = find_preloaded(icon);
    const XmoHandle* handle = p ? p->handle.get() : shown;
    int32_t instance = 0;
    // 0 both when there is no handle and when the driver refuses the query.
    if (!handle || xmo_command(handle, XMO_INSTANCE, reinterpret_cast<intptr_t>(&instance)) != 0)
        return 0;
    return instance;
}

void xmo_set_host(const XmoHost& host)
{
    s_drivers.host = host;
    // size and version are always overwritten with this build's values.
    s_drivers.host.size = sizeof(XmoHost);
    s_drivers.host.version = XMO_VERSION;
    s_drivers.host_set = true;
}

// Null until xmo_set_host; open_handle passes this pointer to drivers as it is.
const XmoHost* xmo_host() { return s_drivers.host_set ? &s_drivers.host : nullptr; }

void xmo_shutdown()
{
    // Preloaded handles are closed first, while their libraries are still loaded; then every
    // module still held is freed and the state is reset.
    xmo_unload(IconId(-1), nullptr);
    for (XmoDriverEntry& e : s_drivers.table)
        if (e.module)
            dll_free(e.module);
    xmo_reset();
}

void xmo_reset()
{
    // Only clears the lists: nothing is closed or freed here, which xmo_shutdown does first.
    s_drivers.preloaded.clear();
    s_drivers.table.clear();
    s_drivers.built = false;
}
