// Any bytes as the stored record of an OLE object: read, converted into native order and out of
// it again, and assembled from what was read. A record that is taken must assemble to the same
// bytes, and one converted out of native order and back must be unchanged. Each form is also
// made into an OLE member, drawn, hit, saved, and made again from what was saved, which must
// save the same bytes. The bytes also travel as the object of a whole picture through the
// picture converter, which must answer and convert as the record's own conversion does.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/byte_io.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/picture/pig_stream.h"
#include "runtime/display/picture/pig_swap.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/plugins/ole/ole_item.h"
#include "runtime/plugins/ole/ole_member.h"
#include "runtime/plugins/ole/ole_record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void read_and_assemble(const std::vector<uint8_t>& bytes)
{
    OleRecord record;
    if (!ole_record_read(bytes, record))
        return;
    std::vector<uint8_t> again = ole_record_assemble(record.header, record.storage, record.picture);
    OleRecord reread;
    check(ole_record_read(again, reread));
    check(ole_record_assemble(reread.header, reread.storage, reread.picture) == again);
}

struct Saved {
    std::vector<uint8_t> bytes;
    bool written = false;
};

int32_t write_piece(int, void* bytes, int32_t size, void* context)
{
    auto& saved = *static_cast<Saved*>(context);
    auto* p = static_cast<const uint8_t*>(bytes);
    saved.bytes.assign(p, p + size);
    saved.written = true;
    return 0;
}

int32_t read_piece(int, void*, int32_t, void* context)
{
    auto& saved = *static_cast<Saved*>(context);
    if (!saved.written)
        return 0;
    return int32_t(mem_alloc_copy(saved.bytes.data(), saved.bytes.size()).id);
}

Saved save(uint8_t* member)
{
    Saved saved;
    DisplayMsgArg arg;
    arg.stream = write_piece;
    arg.caller_data = &saved;
    dobj_send(member, kMsgSaveData, &arg);
    return saved;
}

// The bytes as a member's record: drawn into a small bitmap, hit, saved, restored into a second
// member (as a resume does), whose save must be the same.
void as_member(const std::vector<uint8_t>& bytes)
{
    static bool started = false;
    if (!started) {
        screen_reset();
        screen_set_stage(Rect { 0, 0, 64, 48 });
        ole_member_install(true);
        started = true;
    }
    DisplayList list {};
    dlist_init(list);
    MemHandle block = mem_alloc_copy(bytes.data(), bytes.size());
    uint32_t first = ole_member_append(block, 0, 0, list);
    mem_free(block);
    uint8_t blank[1] = {};
    block = mem_alloc_copy(blank, 1);
    uint32_t second = ole_member_append(block, 0, 0, list);
    mem_free(block);
    plat::DcHandle dc = plat::create_compatible_dc(plat::DcHandle {});
    plat::GdiObject bitmap = plat::bitmap_create(64, 48, 32, false);
    plat::GdiObject previous = plat::select_object(dc, bitmap);
    if (first && second && dlist_lock(list)) {
        uint8_t* member = dlist_find(list, first);
        dobj_add_update(member, Rect { 0, 0, 64, 48 });
        DisplayMsgArg draw;
        draw.dc = dc;
        draw.sub_code = kDobjPlaneBottom;
        dobj_send(member, kMsgDraw, &draw);
        DisplayMsgArg hit;
        hit.x = 10, hit.y = 10;
        int32_t answer = dobj_send(member, kMsgHitTest, &hit);
        check(answer == 0 || (answer == -1 && ole_member_item(member) != 0));
        Saved saved = save(member);
        check(saved.written == (ole_member_item(member) != 0));
        uint8_t* other = dlist_find(list, second);
        DisplayMsgArg restore;
        restore.stream = read_piece;
        restore.caller_data = &saved;
        restore.word_param = 1;
        dobj_send(other, kMsgRestoreData, &restore);
        if (saved.written) {
            Saved again = save(other);
            check(again.written && again.bytes == saved.bytes);
        }
        for (uint8_t* m = dlist_first(list); m; m = dlist_next(m))
            dobj_send(m, kMsgDestroy, nullptr);
        dlist_unlock(list);
    }
    plat::select_object(dc, previous);
    plat::delete_dc(dc);
    plat::delete_object(bitmap);
    dlist_free(list);
    check(ole_item_count() == 0);
}

// A native picture of its header and one OLE element (opcode 153, its 14-byte head) whose
// stored object is the bytes.
constexpr size_t kOleAt = kPigHeaderSize + 14;

std::vector<uint8_t> whole_picture(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out(kOleAt, 0);
    std::memcpy(&out[2],
        "PIG\0WIN\0"
        "001",
        12);
    out.insert(out.end(), bytes.begin(), bytes.end());
    plat::store_u32le(&out[kPigHeaderCount], 2);
    plat::store_u32le(&out[kPigHeaderLength], uint32_t(out.size()));
    plat::store_u16le(&out[kPigHeaderSize], kPigOpOle);
    plat::store_u32le(&out[kPigHeaderSize + 2], uint32_t(14 + bytes.size()));
    return out;
}

// The picture converter answers 0 exactly when the record's conversion does, and leaves the
// object as that conversion leaves it (the members made of that form are the entry's).
bool through_picture(std::vector<uint8_t>& picture, const std::vector<uint8_t>& bytes,
    int from_foreign, std::vector<uint8_t>& converted)
{
    converted = bytes;
    int own = ole_record_swap(converted.data(), converted.size(), from_foreign);
    pig_swap_set_ole_converter(ole_record_swap);
    int answer = pig_swap_bytes(picture.data(), picture.size(), from_foreign);
    pig_swap_set_ole_converter(nullptr);
    check((answer == 0) == (own == 0));
    if (answer != 0)
        return false;
    check(std::equal(converted.begin(), converted.end(), picture.begin() + kOleAt));
    return true;
}

void as_picture(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> converted;
    // A native picture out to the other order and back.
    std::vector<uint8_t> picture = whole_picture(bytes);
    const std::vector<uint8_t> native = picture;
    if (through_picture(picture, bytes, 0, converted)) {
        std::vector<uint8_t> back;
        check(through_picture(picture, converted, 1, back));
        check(picture == native);
    }
    // A big-endian picture around the bytes as they stand: the picture's own fields turned
    // without the object, then the whole brought into native order.
    picture = native;
    check(pig_swap_bytes(picture.data(), picture.size(), 0) == 0);
    (void)through_picture(picture, bytes, 1, converted);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    read_and_assemble(bytes);
    as_member(bytes);
    as_picture(bytes);
    // As a big-endian record brought into native order.
    std::vector<uint8_t> native = bytes;
    int answer = ole_record_swap(native.data(), native.size(), 1);
    check(answer == 0 || answer == 11 || (answer == 4 && !native.data()));
    if (answer == 0) {
        read_and_assemble(native);
        as_member(native);
    }
    // A native record out to the other order and back.
    std::vector<uint8_t> foreign = bytes;
    if (ole_record_swap(foreign.data(), foreign.size(), 0) == 0) {
        check(ole_record_swap(foreign.data(), foreign.size(), 1) == 0);
        check(foreign == bytes);
    }
    return 0;
}
