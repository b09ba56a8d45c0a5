// Bytes as a stored media object record, every element kind reached through its field: what
// reads is sized, written back and read again to the same bytes, then its element is sized,
// streamed, described and asked its format, every text within its buffer. The same bytes then
// follow the head of a picture's media element (opcode 154) through the Display icon's member
// maker; a member it makes is sized, drawn, hit, pressed, resized, saved, restored and
// destroyed. The platform's media classes run, so media the importers read become assets whose
// sprites draw and are hit.
#include "fuzz/members_fuzz.h"
#include "fuzz/pkernel_fuzz.h"
#include "fuzz/plugin_fuzz.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/byte_io.h"
#include "runtime/display/picture/pig_stream.h"
#include "runtime/icons/display/icon_display_object.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/graphics.h"
#include "runtime/plugins/host/viewer.h"
#include "runtime/plugins/media/classes/library.h"
#include "runtime/plugins/media/media_member.h"
#include "runtime/plugins/media/media_object.h"
#include "runtime/plugins/media/media_picture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kGuard = 16;

// A text operation into size bytes followed by guard bytes: terminated, guard untouched.
template <typename F> void bounded(size_t size, F&& call)
{
    std::string buffer(size + kGuard, '\x7F');
    call(buffer.data(), size);
    if (size > 0)
        check(std::memchr(buffer.data(), 0, size) != nullptr);
    check(buffer.compare(size, kGuard, std::string(kGuard, '\x7F')) == 0);
}

// A picture of one media element: the header, then opcode 154 with its 46-byte head (a
// rectangle, the source flag set, a source rectangle) before the bytes.
std::vector<uint8_t> picture_of(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> picture(kPigHeaderSize + kMediaPictureData + size, 0);
    uint8_t* p = picture.data();
    const char* tags[] = { "PIG", "WIN", "001" };
    for (size_t i = 0; i < 3; i++)
        std::memcpy(p + 2 + 4 * i, tags[i], 4);
    plat::store_u32le(p + kPigHeaderCount, 2);
    plat::store_u32le(p + kPigHeaderLength, uint32_t(picture.size()));
    for (size_t copy : { kPigHeaderBounds, kPigHeaderBounds2 })
        for (size_t i = 0; i < 4; i++)
            plat::store_u16le(p + copy + 2 * i, uint16_t(i < 2 ? 0 : 200));
    uint8_t* media = p + kPigHeaderSize;
    plat::store_u16le(media, kPigOpMedia);
    plat::store_u32le(media + 2, uint32_t(kMediaPictureData + size));
    const uint16_t head[] = { 10, 10, 90, 70, 1, 0, 0, 20, 20 };
    for (size_t i = 0; i < std::size(head); i++)
        plat::store_u16le(media + 6 + 2 * i, head[i]);
    if (size)
        std::memcpy(media + kMediaPictureData, data, size);
    return picture;
}

// The plug-in session with the platform's media classes after the built-in library, as the
// program makes it.
QovSession* media_session()
{
    static QovSession* made = [] {
        QovSession* s = nullptr;
        QovEntryPoints entry = qov_builtin_entry_points();
        check(qov_session_create(
                  nullptr, nullptr, &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, &s)
            == QOV_OK);
        check(qov_registry_open(s) == QOV_OK && qov_register_builtin(s, &entry) == QOV_OK);
        check(media_classes::media_classes_register(s) == QOV_OK);
        check(qov_register_libraries(s, false, nullptr, nullptr) == QOV_OK);
        return s;
    }();
    return made;
}

// The asset's sprite drawn and hit with a draw record the last bytes choose (source
// rectangle, ink).
void through_sprite(IQovAsset* asset, plat::DcHandle dc, const uint8_t* data, size_t size)
{
    QovRect bounds {};
    (void)asset->vtbl->GetDefaultRect(asset, &bounds);
    void* made = nullptr;
    if (asset->vtbl->NewActor(asset, &made) == QOV_OK) {
        auto* sprite = static_cast<IQovSprite*>(made);
        uint8_t tail[8] = {};
        std::memcpy(tail, data + size - std::min<size_t>(size, 8), std::min<size_t>(size, 8));
        QovRect source { int8_t(tail[0]), int8_t(tail[1]), int8_t(tail[2]), int8_t(tail[3]) };
        QovDrawInfo info {};
        info.top = int8_t(tail[4]), info.left = int8_t(tail[5]);
        info.bottom = info.top + tail[6], info.right = info.left + tail[7];
        info.ink = tail[0] & 1 ? 36 : 0;
        info.source = tail[1] & 1 ? &source : nullptr;
        IQovDrawSurface* surface = nullptr;
        QovDrawTarget target { 3, dc.id, 0, 0, nullptr, nullptr, 0 };
        QovSession* session = media_session();
        if (qov_new_gc(&session->callback->iface, &target, &surface) == QOV_OK) {
            (void)sprite->vtbl->Draw(sprite, surface, &info);
            surface->vtbl->Release(surface);
        }
        for (int32_t v = info.top - 1; v <= info.bottom && v < info.top + 40; v += 3)
            for (int32_t h = info.left - 1; h <= info.right && h < info.left + 40; h += 3) {
                int32_t hit = -1;
                check(sprite->vtbl->HitTest(sprite, &info, v, h, &hit) == QOV_OK);
                check(hit == 0 || hit == 1);
            }
        sprite->vtbl->Release(sprite);
    }
    asset->vtbl->Release(asset);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        QovSession* session = media_session();
        qov_runtime_set(session, session->registry);
        check(qov_viewer_start() == QOV_OK && qov_viewer());
        pig_tables_init();
        media_member_install(true);
        return true;
    }();
    (void)ready;
    static plat::DcHandle dc = [] {
        plat::DcHandle memory = plat::create_compatible_dc({});
        plat::select_object(memory, plat::bitmap_create(200, 200, 32, false));
        return memory;
    }();
    std::vector<uint8_t> picture = picture_of(data, size);
    fuzzmembers::build_and_exercise(picture.data(), picture.size(), 0, dc);
    std::vector<uint8_t> bytes(data, data + size);
    MediaObject object;
    (void)object.stored_size(bytes.data(), bytes.size());
    if (object.read(bytes.data(), bytes.size()) != 0)
        return 0;
    uint64_t counted = object.write_size(0);
    check(counted >= kMediaObjectHeaderSize && counted < (uint64_t(1) << 32));
    std::vector<uint8_t> out(static_cast<size_t>(counted));
    check(object.write(out.data(), out.size(), 0) == 0);
    // An odd record is written with a pad byte its stored size does not count.
    uint64_t stored = object.stored_size(out.data(), out.size());
    check(stored == counted || (stored + 1 == counted && (stored & 1)));
    MediaObject again;
    check(again.read(out.data(), out.size()) == 0);
    std::vector<uint8_t> twice(size_t(again.write_size(0)));
    check(twice.size() == out.size());
    check(again.write(twice.data(), twice.size(), 0) == 0);
    check(twice == out);

    int32_t length = -1;
    (void)object.media_size(&length);
    MediaElement* element = object.element();
    if (!element)
        return 0;
    IQovStream* stream = nullptr;
    if (element->open_stream(&stream) == 0) {
        check(stream != nullptr);
        stream->vtbl->Release(stream);
    }
    for (size_t room : { size_t(0), size_t(1), size_t(7), size_t(300) }) {
        bounded(room, [&](char* buffer, size_t n) { element->describe(buffer, n); });
        bounded(room, [&](char* buffer, size_t n) { element->format(buffer, n); });
    }
    IQovAsset* asset = nullptr;
    for (size_t room : { size_t(0), size_t(4), size_t(32) })
        bounded(room, [&](char* buffer, size_t n) {
            IQovAsset* made = nullptr;
            if (element->open_asset(&made, buffer, n) != 0)
                return;
            check(made != nullptr);
            if (asset)
                made->vtbl->Release(made);
            else
                asset = made;
        });
    if (asset)
        through_sprite(asset, dc, data, size);
    return 0;
}
