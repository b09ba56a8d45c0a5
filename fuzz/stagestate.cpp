// Any bytes as the four records of a saved stage: u16 length of the list record, u16 length of
// the objects' data, u16 length of their index, those three records, and the palette record in
// what is left. The stage is restored from them as a resume would (a Display icon's kind passes
// everything to the group, whose text members unpack their own pieces; clocks and the pictures
// calculations draw have their own kinds; motion blocks take their path pieces -1 and -2 back);
// then what came back is checked, walked, suspended, resumed, hit, ticked as clocks, stepped and
// dragged as motions, stepped and drawn as movies, saved again, purged and released; restored
// push buttons are refreshed, hit, pressed, tracked and hovered. Clocks, buttons and entry fields
// are also looked up by the icons the restored objects name under their object kinds, whatever
// kind's handler each record carries, as the engine finds them. Objects of a user-code library
// load the fixture library again and hand it their saved block, whatever its bytes. The seeds
// name the library in kSeedFolder; each run copies it to a folder of its own, whose name is as
// long, and puts that name in place of the seeds' in the bytes, so that runs at once never
// replace a library another has loaded.
#include "platform/gdi/dc.h"
#include "platform/kernel/byte_io.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/fonts/font.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_focus.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/screen/screen_state.h"
#include "runtime/files/file.h"
#include "runtime/icons/ext/extobj.h"
#include "runtime/icons/icon_draw.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/icons/movies/movie_icon.h"
#include "runtime/icons/responses/resp_button.h"
#include "runtime/icons/responses/resp_clock.h"
#include "runtime/icons/responses/resp_drag.h"
#include "runtime/icons/responses/resp_entry.h"
#include "runtime/ui/buttons/btn.h"
#include "runtime/ui/text/text_obj.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr std::string_view kSeedFolder = "/tmp/storvel-fuzz-stagestate";
constexpr const char* kRunFolderPattern = "/tmp/storvel-fuzz-stg-XXXXXX";
static_assert(std::char_traits<char>::length(kRunFolderPattern) == kSeedFolder.size());
constexpr uint32_t kExternalKind = kDobjMemberKinds + kMemberExternal;

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Every object that came back is a whole icon object of a kind the table knows, or a deleted
// placeholder of the base kind.
void check_stage()
{
    DisplayList& stage = dlist_stage();
    if (!dlist_lock(stage))
        return;
    for (uint8_t* object = dlist_first(stage); object; object = dlist_next(object)) {
        if (dobj_kind(object) == kDobjKindIconWrapper)
            check(dobj_is_icon_object(object)
                && (dobj_icon_kind_handler(object) < kDobjKindTableSize
                    || dobj_icon_kind_handler(object) == kExternalKind));
        else
            check(dobj_kind(object) == kDobjKindBase && (dobj_flags(object) & kDobjDeleted));
    }
    dlist_unlock(stage);
}

int32_t count(uint8_t*, void* data)
{
    ++*static_cast<int*>(data);
    return 0;
}

// The icons of the restored icon objects of the object kind, of any kind's handler.
std::vector<IconId> icons_of(uint16_t object_kind)
{
    std::vector<IconId> icons;
    DisplayList& stage = dlist_stage();
    if (dlist_lock(stage)) {
        for (uint8_t* object = dlist_first(stage); object; object = dlist_next(object))
            if (dobj_is_icon_object(object) && dobj_icon_object_kind(object) == object_kind)
                icons.push_back(dobj_icon_of(object));
        dlist_unlock(stage);
    }
    return icons;
}

// The messages a restored clock hears next: the resume after the restore, hits, its task.
void exercise_clocks()
{
    for (int16_t resume : { 0, 1 }) {
        DisplayMsgArg arg;
        arg.sub_code = resume;
        dlist_broadcast(dlist_stage(), 0, 65, &arg);
    }
    IconObjectRef hit;
    dobj_icon_at_point(17, 17, hit);
    std::vector<IconId> clocks = icons_of(kObjectKindClock);
    for (IconId icon : clocks)
        (void)resp_clock_task(icon, 0);
    for (IconId icon : clocks)
        (void)resp_clock_time_remaining(icon);
}

// A restored button hears the press, the tracking and the hover of the mouse road; a release
// would activate its response, which needs the engine, so the press is forgotten instead.
void exercise_buttons()
{
    resp_buttons_refresh_pending();
    for (int message :
        { kMsgHitTest, kMsgMouseDown, kMsgTrackMove, kMsgHitByPoint, kMsgWantsUpdate }) {
        DisplayMsgArg arg;
        arg.x = 17;
        arg.y = 17;
        dlist_broadcast(dlist_stage(), 0, message, &arg);
    }
    // What the engine asks of a response's button and of a Continue button, by icon.
    for (IconId icon : icons_of(kObjectKindButton)) {
        (void)resp_button_set_waiting(icon, 1);
        resp_button_set_active(icon, 0);
        (void)resp_button_set_waiting(icon, 0);
        resp_button_update_checked(icon, kObjectKindButton);
    }
    for (IconId icon : icons_of(kObjectKindContinue)) {
        resp_continue_button_enable(icon, 0);
        resp_continue_button_enable(icon, 1);
    }
    resp_buttons_refresh_pending();
    resp_button_forget_current();
    resp_button_reset();
    dobj_register_kind(kButtonHandlerKind, resp_button_handler);
}

// A restored entry field, found by its interaction: its marker shown and hidden, its text read
// and replaced, the field deactivated.
void exercise_entries()
{
    for (IconId icon : icons_of(kObjectKindEntry)) {
        resp_entry_marker(icon, true);
        (void)resp_entry_text(icon);
        resp_entry_set_text(icon, "typed");
        resp_entry_marker(icon, false);
        (void)resp_entry_deactivate(icon);
    }
    dobj_focus_reset();
    resp_entry_reset();
    dobj_register_kind(kEntryHandlerKind, resp_entry_handler);
}

int32_t ignore_piece(int, void*, int32_t, void*) { return 0; }

int read_state(uint8_t* object, void*, void*)
{
    MotionState state;
    motion_get_state(object, state);
    return 1;
}

// Restored motions: stepped, dragged, read, saved, and tracking ended.
void exercise_motions()
{
    for (int i = 0; i < 3; i++)
        (void)motion_step(0, 0);
    motion_drag_to(33, 44, resp_drag_position);
    dobj_for_each_icon(read_state, nullptr, nullptr, nullptr);
    DisplayMsgArg save;
    save.stream = ignore_piece;
    dlist_broadcast(dlist_stage(), 0, kMsgSaveData, &save);
    motion_end_tracking();
}

// Restored movies: stepped, drawn, hit, suspended and resumed, erased.
void exercise_movies()
{
    plat::DcHandle dc = plat::create_compatible_dc(plat::DcHandle {});
    for (int message : { kMsgFrameStep, kMsgDraw, kMsgHitTest, kMsgSuspendResume, kMsgFrameStep,
             kMsgComputeExtent }) {
        DisplayMsgArg arg;
        arg.dc = dc;
        arg.x = 17;
        arg.y = 17;
        arg.sub_code = message == kMsgSuspendResume ? 0 : 1;
        dlist_broadcast(dlist_stage(), 0, message, &arg);
    }
    (void)movie_is_playing(0);
    plat::delete_dc(dc);
}

// This run's folder (made once).
std::string& run_folder()
{
    static std::string folder = kRunFolderPattern;
    return folder;
}

// The input with every mention of the seeds' folder naming this run's.
std::vector<uint8_t> in_run_folder(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    const std::string& folder = run_folder();
    for (auto at = bytes.begin();;) {
        at = std::search(at, bytes.end(), kSeedFolder.begin(), kSeedFolder.end());
        if (at == bytes.end())
            return bytes;
        at = std::copy(folder.begin(), folder.end(), at);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        dobj_register_kind(kKindDisplayIcon, group_handler);
        dobj_register_kind(kClockHandlerKind, resp_clock_handler);
        icon_draw_install();
        dobj_register_kind(kButtonHandlerKind, resp_button_handler);
        dobj_register_kind(kEntryHandlerKind, resp_entry_handler);
        (void)btn_init();
        font_init();
        text_obj_install();
        motion_install();
        dobj_register_kind(kMovieFramesKind, movie_frame_handler);
        ext_dll_objects_install();
        check(mkdtemp(run_folder().data()) != nullptr);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(run_folder(), ignored);
        });
        std::string copy = run_folder() + "/ucfixture.u32";
        std::filesystem::copy_file(UCFIXTURE_PATH, copy);
        // Held for the whole run: the fuzzer's counters in the library must stay mapped.
        (void)dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        return true;
    }();
    (void)started;
    if (size < 6)
        return 0;
    std::vector<uint8_t> own = in_run_folder(data, size);
    data = own.data();
    (void)file_init(); // a library is read before it loads
    std::span<const uint8_t> bytes(data, size);
    size_t lengths[3]
        = { plat::load_u16le(data), plat::load_u16le(data + 2), plat::load_u16le(data + 4) };
    std::span<const uint8_t> parts[3];
    size_t at = 6;
    for (int i = 0; i < 3; i++) {
        size_t length = std::min(lengths[i], size - at);
        parts[i] = bytes.subspan(at, length);
        at += length;
    }
    (void)pal_restore_entries(bytes.subspan(at));
    int error = screen_state_restore_from(parts[0], parts[1], parts[2], true);
    if (error)
        check(!dlist_stage().block);
    check_stage();
    exercise_clocks();
    exercise_buttons();
    exercise_entries();
    exercise_motions();
    exercise_movies();
    int reached = 0;
    dobj_find_first(nullptr, count, &reached);
    dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
    ModuleMessage release;
    release.message = kModRelease;
    screen_state_module_handler(&release);
    check(!dlist_stage().block);
    dlist_reset();
    pal_reset();
    file_term();
    return 0;
}
