// Buttons: how a clickable control looks and sounds in each of its eight states. A ButtonRef
// names a built-in button (numbers below 52) or one of a file's own button set (directory word
// 31; the state sounds in the sound list, word 33). This module lays
// out face and label, draws, hit-tests, tracks the state and converts the stored records; the
// pixels of the twelve standard faces are btn_looks.
#pragma once
#include "platform/kernel/geometry.h"
#include "platform/kernel/window_types.h"

#include <cstddef>
#include <cstdint>

struct PigDrawRequest;

using ButtonRef = uint32_t;

constexpr int kButtonStates = 8;
constexpr uint16_t kButtonBuiltInCount = 52;
constexpr uint16_t kButtonSetVersion = 6;
constexpr uint32_t kDirButtonSet = 31;
constexpr uint32_t kDirButtonSounds = 33;
// Record types whose tag lists convert as kinds 16 (buttons) and 17 (their sounds).
constexpr int16_t kRecTypeButtonSet = 31;
constexpr int16_t kRecTypeButtonSounds = 33;
constexpr uint32_t kButtonBitmapBase = 200; // bitmap buttons 15-23 draw bitmaps 215-223

// Button flags (ButtonRecord::flags).
enum : uint8_t {
    kBtnCustom = 0x01,
    kBtnStandard = 0x02,
    kBtnBitmap = 0x04,
    kBtnPressShift = 0x08, // the label moves 1 pixel right and down while pressed
    kBtnCheckKind = 0x10, // standard check boxes and radio buttons
    kBtnLabelBeside = 0x20, // image at the left, label on its right
    kBtnPixelHit = 0x40, // custom: hit on drawn pixels; bitmap: white is transparent
    kBtnToggle = 0x80,
};

// State flags (ButtonState::flags): a property borrowed from another state or owned.
enum : uint8_t {
    kStateImageBorrowed = 0x01,
    kStateImageOwn = 0x02,
    kStateSoundBorrowed = 0x04,
    kStateSoundOwn = 0x08,
    kStateLabelBorrowed = 0x10,
    kStateLabelOwn = 0x20,
    kStateSmoothLabel = 0x40,
};

enum ButtonProperty : int { kBtnPropImage = 0, kBtnPropLabel = 1, kBtnPropSound = 2 };

// Draw flags.
enum : uint8_t {
    kBtnDrawResolve = 0x01, // borrowed properties come from their states
    kBtnDrawAutoSize = 0x02,
    kBtnDrawLabelOnly = 0x04,
    kBtnDrawStretch = 0x08,
    kBtnDrawDefault = 0x10,
    kBtnDrawRequest = 0x20, // custom face through the caller's picture request
    kBtnDrawNoShift = 0x40, // auto-size, and the custom face placed without the origin shift
};

// btn_track's mode byte.
enum : uint8_t {
    kTrackHover = 0x01,
    kTrackPress = 0x02,
    kTrackChecked = 0x04,
    kTrackInside = 0x08, // set on return when the point lies in the rectangle
    kTrackSound = 0x10,
};

#pragma pack(push, 2)
struct ButtonState {
    uint8_t flags;
    uint8_t row;
    uint8_t align; // 0 centred, 1 left, 2 right
    uint8_t reserved;
    int16_t label[4]; // left, top, right, bottom from the image origin; left = right: centred
    int16_t offset_x;
    int16_t offset_y;
    uint16_t style; // 0: the file's default style
};
struct ButtonRecord {
    uint8_t flags;
    uint8_t reserved;
    int16_t width;
    int16_t height;
    uint16_t look; // standard look, bitmap resource or picture record
    uint16_t sound; // record number of the sound list, 0 none
    ButtonState states[kButtonStates];
};
#pragma pack(pop)
static_assert(sizeof(ButtonState) == 18);
static_assert(sizeof(ButtonRecord) == 154);

constexpr ButtonRef btn_make_ref(int file, uint16_t number)
{
    return uint32_t(file) << 16 | number;
}
constexpr int btn_ref_file(ButtonRef ref) { return int(ref >> 16); }
constexpr uint16_t btn_ref_number(ButtonRef ref) { return uint16_t(ref & 0xffff); }

// Start-up: the built-in table with its bitmap buttons, and the converters lent to the record
// store. false without memory. Term frees the table.
[[nodiscard]] bool btn_init();
void btn_term();
// The standard entries 0-11 for the file being opened (only when it is the current file), and
// its button-set version checked (message 122 once for a version below 4) unless skipped.
void btn_build_standard_set(int file, int skip_version_check);
// 1 when the file's button set holds no header, 2 bytes (version 1) or its first word.
int btn_set_version(int file);

// The record, null when missing (a stored item of the wrong size is missing). Every lock is
// ended by unlock; a changed stored item is written back.
ButtonRecord* btn_lock(ButtonRef ref);
void btn_unlock(ButtonRef ref, ButtonRecord* record, int changed);
// The file's default button (top icon property 59); an unknown number becomes 6 on the new
// shell, else 0, and is written back into the property in memory.
void btn_default_ref(int file, ButtonRef* out);

// Which state supplies a property of a state.
int btn_state_source(const ButtonRecord& record, int state, int property);
bool btn_state_inherits(const ButtonState& state, int property);
bool btn_state_has(const ButtonState& state, int property);
// The negated smallest image offset and label corner over the states that own them.
plat::Point btn_origin_shift(const ButtonRecord& record);

bool btn_label_inside(const ButtonRecord& record);
bool btn_is_toggle(const ButtonRecord& record);
bool btn_is_custom(const ButtonRecord& record);
bool btn_flag_bit4(const ButtonRecord& record);
bool btn_label_inverts(const ButtonRecord& record);
bool btn_look_is_check_or_radio(const ButtonRecord& record);

// One state laid out: nothing drawn when neither image nor label.
struct ButtonLayout {
    bool drawn = false;
    bool has_image = false;
    bool has_label = false;
    plat::Rect face {}; // the whole face
    plat::Rect image {}; // where the image (or standard face) goes
    plat::Rect label {};
    plat::Point text {}; // the label's top-left
    int row = 0;
    int style = 0; // 0: the stock font
    int file = 0;
};
// Lays the state out in rect. file 0 measures with the stock font (13 when 0).
ButtonLayout btn_layout(plat::DcHandle dc, const ButtonRecord& record, int file, const char* label,
    int state, const plat::Rect& rect, uint8_t draw_flags, int stock_font);

void btn_draw(plat::DcHandle dc, ButtonRef ref, const char* label, int state, int32_t left,
    int32_t top, int32_t right, int32_t bottom, uint8_t draw_flags, PigDrawRequest* request);
// A record drawn as it stands (file 0: the stock font, 13 when 0).
void btn_draw_record(plat::DcHandle dc, const ButtonRecord& record, int file, const char* label,
    int state, const plat::Rect& rect, uint8_t draw_flags, int stock_font);
// Drawn without a file (the stock font); checked and enabled choose the state group.
void btn_draw_in(plat::DcHandle dc, ButtonRef ref, const char* label, int state,
    const plat::Rect& rect, int enabled, int checked, uint8_t draw_flags, int stock_font);
// The label's width and text height as the button measures them (the style of state 0's
// label, else the file's default style) on the screen.
void btn_label_size(ButtonRef ref, const char* label, int32_t* width, int32_t* height);
void btn_state_layout(
    ButtonRef ref, int state, uint8_t draw_flags, plat::Rect* row_rect, plat::Point* shift);
// The union of every state's face and label centred on rect's centre; empty when no state owns
// an image or a label.
void btn_get_extent(
    plat::Rect* out, ButtonRef ref, const char* label, const plat::Rect& rect, int fixed_size);
bool btn_hit_test(ButtonRef ref, int state, const plat::Rect& rect, plat::Point point);
// True when the state changed; *mode gets kTrackInside set or cleared.
bool btn_track(ButtonRef ref, int* state, uint8_t* mode, plat::Point point, const plat::Rect& rect);
int btn_state_change(int* state, int new_state);
void btn_play_state_sound(ButtonRef ref, int state);

// The state sound's starter (empty: silent): the sound's bytes, its settings and the owner.
using BtnSoundStart = void (*)(
    uint32_t owner, const uint8_t* sound, size_t length, const uint8_t* settings, size_t size);
void btn_set_sound_hook(BtnSoundStart hook);
BtnSoundStart btn_sound_hook();

// The converters of record types 16 and 17, in the given direction: 0, or 5000 for a record of
// the wrong size or version (left as it was).
[[nodiscard]] int btn_swap_record(uint16_t tag, uint8_t* data, size_t length, int to_native);
[[nodiscard]] int btn_swap_images(uint16_t tag, uint8_t* data, size_t length, int to_native);
