/*
 * Builds and applies the video setup. video_scan_devices lists two "None" records, then the
 * players and overlays of every *.vdr driver in the program's folder, loading each driver only
 * while it is asked. The modal dialog fills its combo boxes from that list and from the free
 * serial ports. On OK it passes the selected texts to video_setup_apply, which finds the records
 * by name, loads the chosen drivers into the live configuration, tests both devices and writes the
 * settings only when both answer. The list lives in s_list while the dialog runs.
 */
#include "runtime/plugins/video/video_setup.h"

#include "platform/controls/controls.h"
#include "platform/controls/ctl_combo.h"
#include "platform/controls/dlgmgr.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/error.h"
#include "platform/kernel/geometry.h"
#include "platform/kernel/path.h"
#include "platform/kernel/resource.h"
#include "platform/kernel/serial.h"
#include "platform/window/cursor.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/window.h"
#include "runtime/base/str.h"
#include "runtime/base/str_edit.h"
#include "runtime/files/file_ops.h"
#include "runtime/files/fspec_disk.h"
#include "runtime/files/ini.h"
#include "runtime/files/msg.h"
#include "runtime/ui/dialogs/dlg_kit.h"

#include <cstdio>
#include <cstring>

namespace {

// Sub-messages of message 19, which are also the values video_setup_apply returns; kRefusedMemory
// is also the answer when a chosen name matches no record.
enum SetupRefusal : int {
    kRefusedNoSelection = 1,
    kRefusedNoAnswer = 2,
    kRefusedLoad = 3,
    kRefusedMemory = 4,
};
constexpr uint32_t kStrPortFormat = 1456;
constexpr StrTableDefault kDefaults[] = { { kStrPortFormat, "Com%d" } };

void copy_name(char (&out)[kVideoNameSize], const char* name)
{
    // snprintf cuts a longer name to 21 characters and always ends it with a NUL.
    std::snprintf(out, sizeof out, "%s", name);
}

} // namespace

void video_scan_driver(VideoDeviceList& list, VdoEntry entry, const std::string& file)
{
    // Every query here passes a null instance, so the driver is asked about its devices without
    // one being open. Players are appended from the highest index down to 1: a driver counting 3
    // players adds indexes 3, 2, 1.
    VideoDriverCounts counts = video_driver_counts(entry, nullptr);
    for (int index = counts.players; index >= 1; --index) {
        VideoDeviceRecord record;
        (void)video_device_name(entry, nullptr, index, VDO_KIND_PLAYER, record.player_name);
        record.player_driver = file;
        record.player_index = int16_t(index);
        VdoDetails details {};
        details.index = int16_t(index);
        details.kind = VDO_KIND_PLAYER;
        // A failed details query leaves hidden at 0, so the device is offered.
        if (entry(nullptr, VDO_DETAILS, reinterpret_cast<intptr_t>(&details)) == 0)
            record.hidden = details.hidden;
        list.records.push_back(record);
        list.players++;
    }
    for (int index = counts.overlays; index >= 1; --index) {
        VideoDeviceRecord record;
        (void)video_device_name(entry, nullptr, index, VDO_KIND_OVERLAY, record.overlay_name);
        record.overlay_driver = file;
        record.overlay_index = int16_t(index);
        VdoOverlayCaps caps {};
        caps.index = int16_t(index);
        if (entry(nullptr, VDO_OVERLAY_CAPS, reinterpret_cast<intptr_t>(&caps)) == 0)
            record.hidden = caps.hidden;
        list.records.push_back(record);
        list.overlays++;
    }
}

namespace {

// The record of the name, from the end backwards, in the player or overlay half.
const VideoDeviceRecord* find_record(const VideoDeviceList& list, const char* name, bool player)
{
    // Searching from the end means a name listed twice resolves to the later record: the later
    // driver in the folder listing, or the lower index within one driver. Empty names are skipped,
    // so a record of the other half never matches.
    for (auto at = list.records.rbegin(); at != list.records.rend(); ++at) {
        const char* candidate = player ? at->player_name : at->overlay_name;
        if (candidate[0] && std::strcmp(candidate, name) == 0)
            return &*at;
    }
    return nullptr;
}

int refuse(int sub, const char* text = nullptr)
{
    // The failed stub is bound before the message, so after any refusal both devices are bound to
    // the failed stub.
    video_bind_stubs(false);
    if (text)
        (void)msg_show(kMsgSetupRefused, sub, text);
    else
        (void)msg_show(kMsgSetupRefused, sub);
    return sub;
}

std::string file_name_of(const std::string& path)
{
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void video_scan_devices(VideoDeviceList& list)
{
    list = VideoDeviceList {};
    // The two None records fill one half each and are not counted in players or overlays, so those
    // counts hold only driver devices.
    VideoDeviceRecord none_player, none_overlay;
    copy_name(none_player.player_name, "None");
    copy_name(none_overlay.overlay_name, "None");
    list.records.push_back(none_player);
    list.records.push_back(none_overlay);

    for (const std::string& file : file_names_in_exe_folder("*.vdr")) {
        plat::ModuleHandle module;
        // The records keep only the driver's bare file name; the library is freed right after the
        // scan, so no scanned driver stays loaded.
        VdoEntry entry = video_load_driver(video_driver_path(file.c_str()), module);
        if (entry)
            video_scan_driver(list, entry, file);
        if (module)
            plat::free_library(module);
    }
}

std::vector<int> video_free_ports(const char* configured_port)
{
    std::vector<int> ports;
    size_t length = std::strlen(configured_port);
    // The configured port's number is its last character read as a digit: "Com3" gives 3, and an
    // empty name gives 0, which matches no port.
    int configured = length ? configured_port[length - 1] - '0' : 0;
    for (int port = 1; port <= 4; ++port) {
        uint32_t error = plat::serial_probe(port);
        if (error == plat::ERROR_SUCCESS
            || (error == plat::ERROR_ALREADY_EXISTS && port == configured))
            ports.push_back(port);
    }
    return ports;
}

std::string video_port_name(int port)
{
    std::string text = str_load_text(kStrPortFormat, 32, kDefaults);
    // Only the first "%d" is replaced: with the default, port 2 gives "Com2"; a table text without
    // "%d" is used as it stands.
    size_t at = text.find("%d");
    if (at == std::string::npos)
        return text;
    return text.replace(at, 2, std::to_string(port));
}

int video_setup_apply(
    const VideoDeviceList& list, const char* port, const char* player, const char* overlay)
{
    // An empty text is what selected() returns for a box without a usable selection.
    if (!port[0] || !player[0] || !overlay[0])
        return refuse(kRefusedNoSelection);
    const VideoDeviceRecord* player_record = find_record(list, player, true);
    const VideoDeviceRecord* overlay_record = find_record(list, overlay, false);
    if (!player_record || !overlay_record)
        return refuse(kRefusedMemory);

    VideoConfig next;
    std::snprintf(next.port, sizeof next.port, "%s", port);
    copy_name(next.player_name, player);
    copy_name(next.overlay_name, overlay);
    // The None records carry an empty driver file, so a None choice gets an empty path and is
    // never loaded.
    next.player_driver = video_driver_path(player_record->player_driver.c_str());
    next.overlay_driver = video_driver_path(overlay_record->overlay_driver.c_str());
    next.player.device = player_record->player_index;
    next.overlay.device = overlay_record->overlay_index;

    VideoConfig& live = video_config();
    // The old libraries are freed before the new ones load, and the entries are cleared so nothing
    // calls into a freed library. Any failure after this point leaves the failed stub bound, not
    // the old devices.
    video_close_drivers();
    live.player_entry = live.overlay_entry = nullptr;
    // The none choices bind their stub; a named device its driver.
    bool player_none = str_compare_nocase(player, "None") == 0;
    bool overlay_none = str_compare_nocase(overlay, "None") == 0;
    VideoConfig loaded = next;
    if (!player_none)
        loaded.player_entry = video_load_driver(next.player_driver, loaded.player_module);
    if (!overlay_none)
        loaded.overlay_entry = video_load_driver(next.overlay_driver, loaded.overlay_module);
    // When both loads fail, the message names the player's path. Both modules are freed here
    // because the live slots do not hold them yet.
    if ((!player_none && !loaded.player_entry) || (!overlay_none && !loaded.overlay_entry)) {
        const std::string& path
            = !player_none && !loaded.player_entry ? next.player_driver : next.overlay_driver;
        if (loaded.player_module)
            plat::free_library(loaded.player_module);
        if (loaded.overlay_module)
            plat::free_library(loaded.overlay_module);
        return refuse(kRefusedLoad, path.c_str());
    }
    // Try the new devices in the live slots; the stubs stand in for "None".
    std::string player_path = next.player_driver, overlay_path = next.overlay_driver;
    live.player_driver = next.player_driver;
    live.overlay_driver = next.overlay_driver;
    std::memcpy(live.port, next.port, sizeof live.port);
    std::memcpy(live.player_name, next.player_name, sizeof live.player_name);
    std::memcpy(live.overlay_name, next.overlay_name, sizeof live.overlay_name);
    live.player = next.player;
    live.overlay = next.overlay;
    live.speed = kVideoNormalSpeed;
    live.player_module = loaded.player_module;
    live.overlay_module = loaded.overlay_module;
    // Binding the none stub to both devices first, then overwriting only the loaded entries, makes
    // a None choice answer every command with success.
    video_bind_stubs(true);
    if (loaded.player_entry)
        live.player_entry = loaded.player_entry;
    if (loaded.overlay_entry)
        live.overlay_entry = loaded.overlay_entry;

    // The player must open the chosen port and then report status 0. The overlay must open and
    // answer its capabilities query. On either failure the new libraries are closed again before
    // the refusal binds the failed stub.
    if (video_player_command(VDO_OPEN_PORT, reinterpret_cast<intptr_t>(live.port)) != 0
        || video_player_command(VDO_STATUS, 0) != 0) {
        video_close_drivers();
        return refuse(kRefusedNoAnswer, player);
    }
    VdoOverlayCaps caps {};
    caps.index = live.overlay.device;
    // key_colour goes in as 1 and is read back: an answer of 0 records that this overlay refuses
    // key colours.
    caps.key_colour = 1;
    if (video_overlay_command(VDO_OVERLAY_OPEN, 0) != 0
        || video_overlay_command(VDO_OVERLAY_CAPS, reinterpret_cast<intptr_t>(&caps)) != 0) {
        video_close_drivers();
        return refuse(kRefusedNoAnswer, overlay);
    }
    // The settings are written only after both devices answered. Each driver is stored as its bare
    // file name, which video_driver_path turns back into a full path.
    live.overlay_takes_key = caps.key_colour != 0;
    (void)ini_write_setting(IniSetting::video_port, live.port);
    (void)ini_write_setting(IniSetting::video_player, live.player_name);
    (void)ini_write_setting(IniSetting::video_overlay, live.overlay_name);
    (void)ini_write_setting(IniSetting::video_player_driver, file_name_of(player_path).c_str());
    (void)ini_write_setting(IniSetting::video_overlay_driver, file_name_of(overlay_path).c_str());
    return 0;
}

// --- the dialog ----------------------------------------------------------------------------

namespace {

constexpr int kSetupTemplate = 221;
constexpr uint32_t kMsgSetupEnded = 17;
enum SetupEnding : int {
    kEndedNoPort = 1,
    kEndedMemory = 2,
    kEndedNoDrivers = 3,
};
enum SetupItem : int {
    kItemOk = 1,
    kItemCancel = 2,
    kItemHelp = 3,
    kItemSpare = 4,
    kItemPicture = 5,
    kItemLeftLine = 6,
    kItemRightLine = 7,
    kItemOverlays = 9,
    kItemPlayers = 11,
    kItemPorts = 13,
};

// Filled when the dialog opens and read by video_setup_apply on OK; video_setup_run empties it
// once the dialog returns.
VideoDeviceList s_list;

// Ends the dialog with video off and the none stub bound.
plat::LResult end_switched_off(plat::WindowHandle dialog, int sub)
{
    (void)msg_show(kMsgSetupEnded, sub);
    video_close_drivers();
    // The none stub is bound here, not the failed one. Ending with Cancel makes video_setup_run
    // answer 2.
    video_bind_stubs(true);
    plat::end_dialog(dialog, kItemCancel);
    return 1;
}

void select_named(plat::WindowHandle dialog, int item, const char* name)
{
    // A start of -1 searches the whole box; the answer is a 0-based line, or negative when the
    // name is not found.
    int32_t found
        = int32_t(plat::send_message(plat::get_dlg_item(dialog, item), plat::CB_FINDSTRINGEXACT,
            plat::WParam(-1), plat::LParam(reinterpret_cast<intptr_t>(name))));
    dlg_list_select(dialog, item, found >= 0 ? found + 1 : 1); // lines count from 1
}

plat::LResult on_init(plat::WindowHandle dialog)
{
    video_scan_devices(s_list);
    for (const VideoDeviceRecord& record : s_list.records) {
        // Hidden devices stay in s_list and in its counts, but they never reach the boxes.
        if (record.hidden)
            continue;
        if (record.player_name[0])
            (void)dlg_list_add(dialog, kItemPlayers, record.player_name, 0);
        if (record.overlay_name[0])
            (void)dlg_list_add(dialog, kItemOverlays, record.overlay_name, 0);
    }
    // Only driver devices count, so the dialog ends when no driver lists any device, even though
    // the None records exist.
    if (s_list.players + s_list.overlays == 0)
        return end_switched_off(dialog, kEndedNoDrivers);
    std::vector<int> ports = video_free_ports(video_config().port);
    if (ports.empty())
        return end_switched_off(dialog, kEndedNoPort);
    for (int port : ports)
        (void)dlg_list_add(dialog, kItemPorts, video_port_name(port).c_str(), port);
    select_named(dialog, kItemPorts, video_config().port);
    select_named(dialog, kItemPlayers, video_config().player_name);
    select_named(dialog, kItemOverlays, video_config().overlay_name);
    dlg_item_show(dialog, kItemSpare, false);
    dlg_item_show(dialog, kItemHelp, false);
    return 1;
}

// The selected line's text, "" without a selection.
std::string selected(plat::WindowHandle dialog, int item)
{
    // dlg_list_selection counts lines from 1 while the combo messages count from 0, hence line -
    // 1.
    int32_t line = dlg_list_selection(dialog, item);
    plat::WindowHandle box = plat::get_dlg_item(dialog, item);
    if (line <= 0)
        return {};
    int32_t length
        = int32_t(plat::send_message(box, plat::CB_GETLBTEXTLEN, plat::WParam(line - 1), 0));
    // A text over 255 characters, or a failed length query, is treated as no selection.
    if (length <= 0 || length > 255)
        return {};
    std::string text(size_t(length) + 1, '\0');
    (void)plat::send_message(box, plat::CB_GETLBTEXT, plat::WParam(line - 1),
        plat::LParam(reinterpret_cast<intptr_t>(text.data())));
    text.resize(std::strlen(text.c_str()));
    return text;
}

constexpr uint32_t kPictureIcon = 2;

// Item 5 is a framed picture of the program's icon; items 6 and 7 are etched separators.
void draw_item(const plat::DrawItemStruct& item)
{
    if (item.ctl_id == kItemLeftLine || item.ctl_id == kItemRightLine) {
        dlg_draw_etched_line(item.hdc, item.rc_item, true);
        return;
    }
    if (item.ctl_id != kItemPicture)
        return;
    plat::Rect inside = item.rc_item;
    (void)plat::frame_rect(item.hdc, inside, plat::get_sys_color_brush(plat::COLOR_BTNSHADOW));
    // The icon is centred in the interior. For a 40-pixel item and a 32-pixel icon, the interior
    // spans 2 to 38, so x = (2 + 38 - 32) / 2 = 4.
    plat::inflate_rect(inside, -2, -2);
    plat::IconHandle icon
        = plat::load_icon(plat::get_program_resource_module(), plat::ResourceId(kPictureIcon));
    if (!icon)
        return; // a build without the icon keeps the frame
    int32_t x = (inside.left + inside.right - plat::get_system_metrics(plat::SM_CXICON)) / 2;
    int32_t y = (inside.top + inside.bottom - plat::get_system_metrics(plat::SM_CYICON)) / 2;
    (void)plat::draw_icon(item.hdc, x, y, icon);
}

plat::LResult setup_proc(
    plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    dlg_track_window(dialog, message, lparam);
    switch (message) {
    case plat::WM_INITDIALOG: dlg_set_font(dialog); return on_init(dialog);
    case plat::WM_DRAWITEM:
        draw_item(*reinterpret_cast<const plat::DrawItemStruct*>(lparam));
        return 1;
    case plat::WM_COMMAND: {
        int item = plat::loword(wparam);
        if (item == kItemOk) {
            // The dialog stays open when the choice is refused, so the learner can choose again;
            // the refusal has already bound the failed stub.
            if (video_setup_apply(s_list, selected(dialog, kItemPorts).c_str(),
                    selected(dialog, kItemPlayers).c_str(), selected(dialog, kItemOverlays).c_str())
                == 0)
                plat::end_dialog(dialog, kItemOk);
            return 1;
        }
        if (item == kItemCancel) {
            plat::end_dialog(dialog, kItemCancel);
            return 1;
        }
        // A double click in the player box acts like OK. The command is posted, so it runs after
        // the current message.
        if (item == kItemPlayers && plat::hiword(wparam) == plat::CBN_DBLCLK)
            plat::post_message(dialog, plat::WM_COMMAND, kItemOk, 0);
        return 0;
    }
    default: return 0;
    }
}

} // namespace

int video_setup_run()
{
    intptr_t answer = dlg_run_modal(kSetupTemplate, {}, setup_proc, 0);
    s_list = VideoDeviceList {};
    return answer == kItemOk ? 0 : 2;
}
