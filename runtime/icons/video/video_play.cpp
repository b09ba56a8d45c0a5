/*
 * Drives the external video player for Video icons. The engine's hooks, the module messages, the
 * wait task, the triggers and the script functions and variables all end in video_player_command
 * or video_overlay_command. Their shared state is video_config(): the current icon, speed, channel
 * mask, controller handle and overlay settings. video_play_icon prepares and starts a play and
 * registers the off-at-end and stop triggers. video_task then holds the icon while the player or
 * the controller is busy and afterwards applies the end action. Each script function and variable
 * first calls video_ensure_drivers, and every function except Send answers 0.
 */
#include "runtime/icons/video/video_play.h"

#include "platform/kernel/byte_io.h"
#include "platform/window/window.h"
#include "runtime/base/mem.h"
#include "runtime/base/platwrap.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/files/msg.h"
#include "runtime/icons/video/video_controller.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/plugins/video/video_dev.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kRefusedKeyColour = 5;
// This is used as the last frame when there is no current icon or the player cannot tell its last
// frame.
constexpr int32_t kNoIconLastFrame = 65535;
// Speeds are 1 to 5 in either direction; the Speed function ignores larger magnitudes.
constexpr int kMaxSpeed = 5;
constexpr int kEndActionNone = 0;
constexpr int kEndActionEndFrame = 2;
// This is the buffer the Send function lends the driver for its answer; at most 255 characters are
// read back.
constexpr size_t kAnswerRoom = 256;
constexpr uint16_t kTriggerLogical = kTrigLogical;

VideoConfig& config() { return video_config(); }

// The player counts as answering only when a player is bound and its status request returns 0.
bool answering() { return video_bound() && video_player_command(VDO_STATUS, 0) == 0; }

void stop() { (void)video_player_command(VDO_STOP, 0); }
void output(int on) { (void)video_player_command(VDO_OUTPUT, on); }

void play_to(int32_t target, int speed, bool backwards)
{
    // The record carries the target frame, a normal-speed flag and the direction; the speed itself
    // goes separately through VDO_SPEED.
    VdoPlay play { target, speed == kVideoNormalSpeed ? 1 : 0, backwards ? 1 : 0 };
    (void)video_player_command(VDO_PLAY, reinterpret_cast<intptr_t>(&play));
}

// An open controller also counts as busy, so Done reads 0 and the wait task keeps holding while it
// is open.
bool busy() { return video_player_command(VDO_BUSY, 0) != 0 || bool(config().controller); }

bool property_true(IconId icon, uint16_t property)
{
    return icon_eval_property_bool(icon, property, 0) != 0;
}

void hide_overlay()
{
    // The record is value-initialised, so the overlay is sent with a zeroed rectangle.
    VdoWindow window {};
    window.window = screen_window().id;
    (void)video_overlay_command(VDO_WINDOW, reinterpret_cast<intptr_t>(&window));
}

// The screen rectangle of the display icon that frames the overlay; false when there is none.
// The display icon that frames the overlay, 0 when none.
IconId framing_icon(IconId video, uint16_t& kind)
{
    uint16_t node = 0;
    // The property holds a node number and a display kind; a missing or short property, or node 0,
    // means there is no framing icon.
    if (!video_icon_pair(video, kPropVideoFrame, node, kind) || !node)
        return 0;
    // The framing icon is made in the same icon slot as the video icon.
    return node_make_icon(node_icon_slot(video), node);
}

bool framing_rect(IconId video, VdoRect& out)
{
    uint16_t kind = 0;
    IconId framing = framing_icon(video, kind);
    Rect bounds;
    if (!framing || !dobj_icon_rect(framing, kind, bounds))
        return false;
    // The display icon's stage rectangle is turned into screen coordinates: first from stage to
    // window client, then from client to screen.
    Point top_left { bounds.left, bounds.top }, bottom_right { bounds.right, bounds.bottom };
    screen_point_from_stage(top_left);
    screen_point_from_stage(bottom_right);
    plat::client_to_screen(screen_window(), top_left);
    plat::client_to_screen(screen_window(), bottom_right);
    out = VdoRect { top_left.x, top_left.y, bottom_right.x, bottom_right.y };
    return true;
}

void place_overlay()
{
    // Without an overlay entry nothing is sent. With no current icon or no framing rectangle, the
    // rectangle stays zeroed, the same as hide_overlay.
    if (!config().overlay_entry)
        return;
    VdoWindow window {};
    window.window = screen_window().id;
    if (config().current)
        (void)framing_rect(config().current, window.rect);
    (void)video_overlay_command(VDO_WINDOW, reinterpret_cast<intptr_t>(&window));
}

void set_key_colour(uint32_t colour)
{
    // The key also carries the nearest system colour index; a negative index (none found) is sent
    // as 0.
    int index = util_nearest_system_color(colour);
    VdoKeyColour key { int16_t(index < 0 ? 0 : index), colour };
    // If the overlay refuses the key colour, a setup-refused message naming the overlay is shown.
    if (video_overlay_command(VDO_KEY_COLOUR, reinterpret_cast<intptr_t>(&key)) != 0)
        (void)msg_show(kMsgSetupRefused, kRefusedKeyColour, config().overlay_name);
}

int32_t start_frame(IconId icon)
{
    // Without an icon the start frame is 0, and a negative start property is raised to 0.
    int32_t start = icon ? icon_eval_property_int(icon, kPropVideoStartFrame, 0) : 0;
    return start < 0 ? 0 : start;
}

void send_channels() { (void)video_player_command(VDO_CHANNELS, intptr_t(config().channels)); }

void set_channel(uint32_t bits, bool on)
{
    // The whole mask is sent after each change. For example, a mask of 1 with bits 2 turned on
    // sends 3.
    config().channels = on ? config().channels | bits : config().channels & ~bits;
    send_channels();
}

void trace_done(IconId icon)
{
    if (trace_on(kTraceVideo))
        trace_line(kTraceVideo, "video done " + std::to_string(node_icon_number(icon)));
}

// --- the functions and variables ----------------------------------------------------------

void fn_display(int argc, ScriptValue* args, ScriptValue& result)
{
    (void)video_ensure_drivers();
    output(fn_int_arg(argc, args, 0, 0) ? 1 : 0);
    val_set_integer(0, result);
}

void fn_sound(int argc, ScriptValue* args, ScriptValue& result)
{
    (void)video_ensure_drivers();
    int32_t channel = fn_int_arg(argc, args, 0, 0);
    // The channel number is used directly as the bit mask, so 3 switches both bits at once; other
    // numbers are ignored.
    if (channel >= 1 && channel <= 3)
        set_channel(uint32_t(channel), fn_int_arg(argc, args, 1, 0) != 0);
    val_set_integer(0, result);
}

void fn_speed(int argc, ScriptValue* args, ScriptValue& result)
{
    (void)video_ensure_drivers();
    int32_t speed = fn_int_arg(argc, args, 0, 0);
    val_set_integer(0, result);
    // The result is set to 0 before this check, so an out-of-range speed answers 0 and changes
    // nothing.
    if (std::abs(speed) > kMaxSpeed)
        return;
    if (speed == 0) {
        stop();
        return;
    }
    int magnitude = std::abs(speed);
    config().speed = int16_t(magnitude);
    (void)video_player_command(VDO_SPEED, magnitude);
    // A positive speed plays forwards to the last frame. A negative one plays backwards to the
    // start frame, but never below frame 1: -3 with start 0 gives speed 3, target 1, backwards.
    if (speed > 0)
        play_to(video_last_frame(), magnitude, false);
    else
        play_to(std::max<int32_t>(start_frame(config().current), 1), magnitude, true);
}

void fn_text(int argc, ScriptValue* args, ScriptValue& result)
{
    (void)video_ensure_drivers();
    std::string text = fn_text_arg(argc, args, 0);
    IconId icon = config().current;
    VdoText record { text.c_str(), int16_t(fn_int_arg(argc, args, 1, 0)),
        int16_t(icon ? node_get_attr(icon, kAttrVideoPlayerOption) : 0) };
    (void)video_player_command(VDO_TEXT, reinterpret_cast<intptr_t>(&record));
    val_set_integer(0, result);
}

void fn_pause(int, ScriptValue*, ScriptValue& result)
{
    (void)video_ensure_drivers();
    stop();
    val_set_integer(0, result);
}

void fn_play(int argc, ScriptValue* args, ScriptValue& result)
{
    (void)video_ensure_drivers();
    int32_t frame = fn_int_arg(argc, args, 0, 0);
    // The last speed set is reused, and the direction comes from comparing the target with the
    // current frame.
    play_to(frame, config().speed, frame < video_current_frame());
    val_set_integer(0, result);
}

// A nonzero first argument steps backwards; zero or a missing argument steps forwards.
void fn_step(int argc, ScriptValue* args, ScriptValue& result)
{
    (void)video_ensure_drivers();
    (void)video_player_command(
        fn_int_arg(argc, args, 0, 0) ? VDO_STEP_BACKWARD : VDO_STEP_FORWARD, 0);
    val_set_integer(0, result);
}

// Seeking goes to frame 1 at the lowest, the same floor used wherever this file seeks.
void fn_seek(int argc, ScriptValue* args, ScriptValue& result)
{
    (void)video_ensure_drivers();
    (void)video_player_command(VDO_SEEK, std::max<int32_t>(fn_int_arg(argc, args, 0, 0), 1));
    val_set_integer(0, result);
}

void fn_send(int argc, ScriptValue* args, ScriptValue& result)
{
    (void)video_ensure_drivers();
    std::string text = fn_text_arg(argc, args, 0);
    char answer[kAnswerRoom] = {};
    VdoSend send { text.c_str(), fn_int_arg(argc, args, 1, 0), answer };
    (void)video_player_command(VDO_SEND, reinterpret_cast<intptr_t>(&send));
    // The driver may point the answer anywhere: at most 255 characters are taken from there.
    const char* from = send.answer ? send.answer : "";
    // Without a terminator within 255 bytes, all 255 are taken.
    const void* end = std::memchr(from, 0, kAnswerRoom - 1);
    size_t length = end ? size_t(static_cast<const char*>(end) - from) : kAnswerRoom - 1;
    fn_set_text(result, std::string_view(from, length));
}

void fn_chroma_key(int argc, ScriptValue* args, ScriptValue& result)
{
    (void)video_ensure_drivers();
    val_set_integer(0, result);
    if (!screen_window())
        return;
    uint32_t colour = uint32_t(fn_int_arg(argc, args, 0, 0));
    // With three or more arguments, each is divided by 256 and its low byte kept, so 65535 gives
    // 255. The three bytes become red, green and blue; with fewer arguments, the first is the
    // whole colour.
    if (argc >= 3) {
        auto part = [&](int i) { return (uint32_t(fn_int_arg(argc, args, i, 0)) / 256) & 0xFF; };
        colour = part(0) | part(1) << 8 | part(2) << 16;
    }
    set_key_colour(colour);
}

void read_frame(uint16_t, uint32_t, ScriptValue& out)
{
    (void)video_ensure_drivers();
    val_set_integer(video_current_frame(), out);
}

void read_done(uint16_t, uint32_t, ScriptValue& out)
{
    (void)video_ensure_drivers();
    // Done reads 1 only when neither the player nor the controller is busy.
    val_set_integer(busy() ? 0 : 1, out);
}

void read_responding(uint16_t, uint32_t, ScriptValue& out)
{
    (void)video_ensure_drivers();
    val_set_integer(video_real_player() && answering() ? 1 : 0, out);
}

constexpr int kFnVideoDisplay = 63;
constexpr int kFnVideoSound = 64;
constexpr int kFnVideoSpeed = 65;
constexpr int kFnVideoText = 87;
constexpr int kFnVideoPause = 134;
constexpr int kFnVideoPlay = 135;
constexpr int kFnVideoStep = 136;
constexpr int kFnVideoSeek = 137;
constexpr int kFnVideoChromaKey = 138;
constexpr int kFnVideoSend = 139;

const SysFnBinding kFunctions[] = {
    { kFnVideoDisplay, fn_display },
    { kFnVideoSound, fn_sound },
    { kFnVideoSpeed, fn_speed },
    { kFnVideoText, fn_text },
    { kFnVideoPause, fn_pause },
    { kFnVideoPlay, fn_play },
    { kFnVideoStep, fn_step },
    { kFnVideoSeek, fn_seek },
    { kFnVideoChromaKey, fn_chroma_key },
    { kFnVideoSend, fn_send },
};

const SysVarBinding kVariables[] = {
    { kSvVideoFrame, read_frame, nullptr },
    { kSvVideoDone, read_done, nullptr },
    { kSvVideoResponding, read_responding, nullptr },
};

// --- the engine's entries -------------------------------------------------------------------

// The controller with the icon when it waits and asks for one.
void controller_if_asked(IconId icon)
{
    // The controller opens only for an icon that waits and whose controller attribute is exactly
    // 1.
    if (!node_get_attr(icon, kAttrVideoNoWait) && node_get_attr(icon, kAttrVideoController) == 1)
        video_controller_open(icon);
}
void trigger_handler(IconId icon, uint16_t property, ScriptValue* value, int32_t)
{
    // A trigger without a value is ignored.
    if (value)
        video_on_trigger(icon, property, *value);
}

// The engine's Video icons.
struct Video final : VideoHooks {
    // The engine's ready question is answered 1 only when the driver check finds the drivers
    // usable.
    int video_ready(IconId) override { return video_check_drivers(true) == kVideoUsable ? 1 : 0; }
    void video_play(IconId icon, int mode) override { video_play_icon(icon, mode != 0); }
    void video_on_trigger(IconId icon, uint16_t property, const ScriptValue& value, int) override
    {
        ::video_on_trigger(icon, property, value);
    }
    void video_stop(IconId) override
    {
        if (video_bound())
            stop();
    }
    void video_controller(IconId icon, int open) override
    {
        if (open)
            video_controller_open(icon);
        else
            video_controller_close();
    }
};

void set_entries(bool on)
{
    // A single static instance serves as the hook provider; installing null removes it.
    static Video video;
    provider_install<VideoHooks>(on ? &video : nullptr);
}

} // namespace

IconId video_current_icon() { return config().current; }

bool video_icon_pair(IconId icon, uint16_t property, uint16_t& first, uint16_t& second)
{
    MemHandle pair = icon ? node_get_prop(icon, property) : MemHandle {};
    // A missing or failed property gives false. The handle is freed whether or not the read
    // succeeded, and a block shorter than 4 bytes also gives false.
    if (!pair || pair == kMemFailed)
        return false;
    bool whole = false;
    if (mem_size(pair) >= 4)
        if (const auto* bytes = static_cast<const uint8_t*>(mem_lock(pair))) {
            first = plat::load_u16le(bytes);
            second = plat::load_u16le(bytes + 2);
            whole = true;
            mem_unlock(pair);
        }
    mem_free(pair);
    return whole;
}

int32_t video_current_frame()
{
    int32_t frame = 0;
    // A failed frame request reads as frame 0.
    if (video_player_command(VDO_FRAME, reinterpret_cast<intptr_t>(&frame)) != 0)
        return 0;
    return frame;
}

int32_t video_last_frame()
{
    IconId icon = config().current;
    if (!icon)
        return kNoIconLastFrame;
    int32_t last = 0;
    if (video_player_command(VDO_LAST_FRAME, reinterpret_cast<intptr_t>(&last)) != 0)
        last = kNoIconLastFrame;
    int32_t end = icon_eval_property_int(icon, kPropVideoEndFrame, 0);
    // The end frame is used only when it lies between 1 and the disc's last frame: last 54000 with
    // end 1200 gives 1200, and end 0 keeps 54000. The result is never below 1.
    if (end >= 1 && end < last)
        last = end;
    return std::max<int32_t>(last, 1);
}

void video_play_icon(IconId icon, bool resuming)
{
    VideoConfig& c = config();
    // The previous overlay is hidden first, and the key colour is reset from the palette before
    // anything else is sent.
    hide_overlay();
    if (screen_window() && c.overlay_takes_key)
        set_key_colour(pal_key_color());
    // The icon becomes current before anything else, so the functions, Done and the triggers all
    // refer to it.
    c.current = icon;
    int16_t speed = int16_t(node_get_attr(icon, kAttrVideoSpeed));
    c.speed = speed;
    (void)video_player_command(VDO_SPEED, speed);

    // The end frame is the target when it lies on the disc; the start is kept on the disc too,
    // so that an end below the start plays backwards.
    int32_t last = 0;
    if (video_player_command(VDO_LAST_FRAME, reinterpret_cast<intptr_t>(&last)) != 0)
        last = kNoIconLastFrame;
    last = std::max<int32_t>(last, 1);
    int32_t end = icon_eval_property_int(icon, kPropVideoEndFrame, 0);
    int32_t target = end >= 1 && end < last ? end : last;
    // A start beyond the last frame is pulled back to it: start 900 with last 500 gives 500, so
    // target < start plays backwards.
    int32_t start = std::min(start_frame(icon), last);
    // A resumed play keeps the player's current frame instead of seeking back to the start.
    if (!resuming)
        (void)video_player_command(VDO_SEEK, std::max<int32_t>(start, 1));
    // The mask starts from 0, so channels from an earlier icon do not carry over; each set_channel
    // call sends the mask.
    c.channels = 0;
    set_channel(kVideoChannel1, node_get_attr(icon, kAttrVideoChannel1) != 0);
    set_channel(kVideoChannel2, node_get_attr(icon, kAttrVideoChannel2) != 0);
    (void)video_player_command(VDO_PLAYER_OPTION, node_get_attr(icon, kAttrVideoPlayerOption));
    output(node_get_attr(icon, kAttrVideoOutput) ? 1 : 0);
    place_overlay();
    exec_sync_event(kSyncMomentStart, kKindVideo, icon);
    if (trace_on(kTraceVideo))
        trace_line(kTraceVideo,
            "video icon " + std::to_string(node_icon_number(icon)) + " start "
                + std::to_string(start) + " target " + std::to_string(target) + " speed "
                + std::to_string(speed));
    // At speed 0 the player is prepared and seeked but not started.
    if (speed != 0)
        play_to(target, speed, target < start);
    // Triggers are registered only on a fresh play, not when resuming; they are removed by the
    // task, the trigger handler or video_close_current.
    if (!resuming) {
        if (node_get_attr(icon, kAttrVideoEndAction) != kEndActionNone)
            (void)trig_register(kTrigVideoProps, icon, kPropVideoOffAtEnd, kTriggerLogical, 0);
        if (node_get_attr(icon, kAttrVideoHasStop))
            (void)trig_register(kTrigVideoProps, icon, kPropVideoStop, kTriggerLogical, 0);
    }
}

int video_task(uint32_t icon, uint32_t)
{
    // With no player bound, the icon ends at once: the end sync event is sent and the icon
    // completes.
    if (!video_bound()) {
        exec_sync_event(kSyncMomentEnd, kKindVideo, icon);
        (void)exec_icon_completed(icon);
        trace_done(icon);
        return 0;
    }
    // Answering 1 keeps the task going while the player or the controller is busy.
    if (busy())
        return 1;
    exec_sync_event(kSyncMomentEnd, kKindVideo, icon);
    bool waits = node_get_attr(icon, kAttrVideoNoWait) == 0;
    // A waiting icon finishes only while it is the public icon; until then the task answers 1.
    if (waits && exec_public_icon() != icon)
        return 1;
    uint32_t end_action = node_get_attr(icon, kAttrVideoEndAction);
    // With any end action, the end-frame action first seeks to the end frame; then the off-at-end
    // property decides. If it is true, output goes off and its trigger is removed; otherwise
    // output stays on. With no end action, output goes off.
    if (end_action != kEndActionNone) {
        if (end_action == kEndActionEndFrame) {
            int32_t end = icon_eval_property_int(icon, kPropVideoEndFrame, 0);
            if (video_current_frame() != end)
                (void)video_player_command(VDO_SEEK, std::max<int32_t>(end, 1));
        }
        if (property_true(icon, kPropVideoOffAtEnd)) {
            output(0);
            trig_unregister_property(icon, kPropVideoOffAtEnd);
        } else
            output(1);
    } else
        output(0);
    // Only a waiting icon is completed here, and not while execution is suspended; the stop
    // trigger is removed in every case.
    if (!exec_suspended() && waits)
        (void)exec_icon_completed(icon);
    trig_unregister_property(icon, kPropVideoStop);
    trace_done(icon);
    return 0;
}

void video_on_trigger(IconId icon, uint16_t property, const ScriptValue& value)
{
    ScriptValue copy = value;
    // Triggers for icons other than the current one, or with a false value, are ignored.
    if (icon != config().current || !val_is_true(copy))
        return;
    if (property == kPropVideoOffAtEnd) {
        // Off-at-end waits until the player and the controller are no longer busy; the trigger
        // stays registered until then.
        if (busy())
            return;
        output(0);
        trig_unregister_property(icon, kPropVideoOffAtEnd);
        video_controller_close();
    } else if (property == kPropVideoStop) {
        // Stop ends the play and closes the controller; output goes off only when there is an end
        // action and off-at-end is true.
        stop();
        video_controller_close();
        if (node_get_attr(icon, kAttrVideoEndAction) != kEndActionNone
            && property_true(icon, kPropVideoOffAtEnd))
            output(0);
    }
}

void video_close_current()
{
    VideoConfig& c = config();
    // Player commands are sent only when a player is bound, and the overlay, stop and output only
    // when the drivers are usable. The triggers and the current icon are cleared either way.
    if (video_bound()) {
        video_controller_close();
        if (video_check_drivers(true) == kVideoUsable) {
            hide_overlay();
            stop();
            output(0);
        }
    }
    if (c.current) {
        trig_unregister_property(c.current, kPropVideoOffAtEnd);
        trig_unregister_property(c.current, kPropVideoStop);
        c.current = 0;
    }
}

IconId video_overlay_framing()
{
    IconId current = config().current;
    // There is no framing icon unless both a current icon and an overlay entry exist.
    if (!current || !config().overlay_entry)
        return 0;
    uint16_t kind = 0;
    return framing_icon(current, kind);
}

void video_overlay_follow(IconId moved)
{
    // The overlay is moved only when the moved display icon is the one framing it.
    if (moved && video_overlay_framing() == moved)
        place_overlay();
}

int video_module_handler(ModuleMessage* message)
{
    VideoConfig& c = config();
    switch (message->message) {
    case kModStartup:
        video_reset();
        video_read_settings();
        break;
    case kModInit: message->size = 0; break;
    // Restore starts the public Video icon again from its start frame and reopens the controller
    // if asked; it needs that icon to be public and the drivers to be ready.
    case kModRestore: {
        IconId icon = exec_public_icon();
        if (!icon || node_kind(icon) != kKindVideo)
            break;
        if (video_ensure_drivers() != 0)
            break;
        video_play_icon(icon, false);
        controller_if_asked(icon);
        break;
    }
    case kModRelease:
        (void)video_shutdown();
        video_controller_close();
        break;
    // On delete, the player is told first, then stopped, and the current icon is forgotten without
    // removing its triggers.
    case kModDelete:
        if (answering()) {
            (void)video_player_command(VDO_DELETING, 0);
            stop();
            c.current = 0;
            video_controller_close();
        }
        break;
    case kModSuspend:
        if (answering())
            stop();
        video_controller_close();
        break;
    // Resume continues the public Video icon without seeking, and only while execution is waiting
    // on it.
    case kModResume: {
        IconId icon = exec_public_icon();
        if (exec_context().state == kStateWaiting && icon && node_kind(icon) == kKindVideo) {
            video_play_icon(icon, true);
            controller_if_asked(icon);
        }
        break;
    }
    case kModWindowShown:
    case kModWindowMoved:
        if (c.overlay_entry && c.current && screen_window())
            place_overlay();
        break;
    case kModWindowClosing:
        if (answering())
            stop();
        hide_overlay();
        video_controller_close();
        break;
    default: break;
    }
    return 0;
}

void video_install()
{
    // The handlers are installed in this order, and video_uninstall removes them in the reverse
    // order.
    modmsg_register(kSlotVideo, video_module_handler);
    task_set_function(kTaskVideo, video_task);
    trig_set_handler(kTrigVideoProps, trigger_handler);
    video_bind_calculations();
    set_entries(true);
}

void video_bind_calculations()
{
    fn_bind_all(kFunctions);
    sysvar_bind_all(kVariables, std::size(kVariables));
}

void video_uninstall()
{
    set_entries(false);
    trig_set_handler(kTrigVideoProps, nullptr);
    task_set_function(kTaskVideo, nullptr);
    modmsg_register(kSlotVideo, nullptr);
}
