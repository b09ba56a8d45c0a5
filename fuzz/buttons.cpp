// Arbitrary bytes as a button set and as a sound record, turned from the other byte order and
// back; every item that is a button record is laid out and drawn on a memory DC in all eight
// states with the draw flags that change the layout, then placed in an empty entry of the
// built-in table and locked, drawn, measured, hit-tested and tracked through its reference.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "runtime/store/swap.h"
#include "runtime/ui/buttons/btn.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int ready = btn_init();
    if (ready != 1)
        __builtin_trap();
    for (int kind : { 16, 17 }) {
        std::vector<uint8_t> bytes(data, data + size);
        for (int to_native : { 1, 0 }) {
            SwapScope scope(to_native);
            (void)swap_typed_taglist(bytes.data(), bytes.size(), kind, to_native);
        }
    }
    plat::DcHandle dc = plat::create_compatible_dc({});
    plat::GdiObject bitmap = plat::bitmap_create(120, 80, 32, false);
    plat::GdiObject previous = plat::select_object(dc, bitmap);
    // Walk the tag list as it stands: {u16 tag, u16 length, data padded to even}.
    for (size_t at = 0; at + 4 <= size;) {
        uint16_t tag, length;
        std::memcpy(&tag, data + at, 2);
        std::memcpy(&length, data + at + 2, 2);
        at += 4;
        if (tag == 0 || length > size - at)
            break;
        if (length == sizeof(ButtonRecord)) {
            ButtonRecord record;
            std::memcpy(&record, data + at, sizeof record);
            for (int state = 0; state < kButtonStates; ++state)
                for (uint8_t flags : { 0x01, 0x03, 0x11, 0x41, 0x00, 0x05 }) {
                    btn_draw_record(dc, record, 0, "Label", state, { 10, 10, 90, 40 }, flags, 0);
                    ButtonLayout layout
                        = btn_layout(dc, record, 0, nullptr, state, { 0, 0, 0, 0 }, flags, 13);
                    (void)layout;
                }
            (void)btn_origin_shift(record);
            const ButtonRef ref = btn_make_ref(0, 30); // an entry nothing else uses
            if (ButtonRecord* entry = btn_lock(ref)) {
                *entry = record;
                btn_unlock(ref, entry, 1);
            }
            plat::Rect extent;
            btn_get_extent(&extent, ref, "Label", { 10, 10, 90, 40 }, 0);
            btn_get_extent(&extent, ref, "", { 10, 10, 90, 40 }, 1);
            for (int state = 0; state < kButtonStates; ++state) {
                btn_draw(dc, ref, "Label", state, 0, 0, 100, 60, 0x31, nullptr);
                btn_draw_in(
                    dc, ref, "Label", state, { 0, 0, 100, 60 }, state & 1, state & 2, 0x01, 0);
                (void)btn_hit_test(ref, state, { 0, 0, 100, 60 }, { state * 13, state * 7 });
                int current = state;
                uint8_t mode = uint8_t(state);
                (void)btn_track(ref, &current, &mode, { 20, 20 }, { 10, 10, 90, 40 });
                plat::Rect row;
                plat::Point shift;
                btn_state_layout(ref, state, 0x01, &row, &shift);
            }
            if (ButtonRecord* entry = btn_lock(ref)) {
                *entry = ButtonRecord {};
                btn_unlock(ref, entry, 1);
            }
        }
        at += length + (length & 1);
    }
    for (int state = 0; state < kButtonStates; ++state) {
        int current = state;
        uint8_t mode = uint8_t(size ? data[0] & 0x07 : 0);
        (void)btn_track(
            btn_make_ref(0, uint16_t(state)), &current, &mode, { 20, 20 }, { 10, 10, 90, 40 });
        (void)btn_hit_test(btn_make_ref(0, 17), state, { 0, 0, 24, 22 }, { 5, 5 });
    }
    plat::select_object(dc, previous);
    plat::delete_object(bitmap);
    plat::delete_dc(dc);
    return 0;
}
