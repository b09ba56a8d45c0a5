// Media members: attaching a media object to a member record (the answers, the placeholder a
// missing file keeps, the trace lines), the member's display messages (hit, save and restore,
// natural bounds, media changed, destroy), drawing and hitting through the asset's sprite and
// the media information record.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/log.h"
#include "runtime/base/trace.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/viewer.h"
#include "runtime/plugins/media/media_member.h"
#include "tests/pluginhost/media_images.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kMemberPiece = R"P(kind PCRS
icon map "Top" {
    icon display "Missing" {
        code 1701 "\":Media:missing.png\""
    }
    icon display "Blob" {
    }
}
)P";

// A media object record: version 2, the type name, the kind, the element at 56, fit, alignment.
Bytes object_record(int16_t kind, const Bytes& element, uint8_t fit = 0, uint8_t alignment = 0)
{
    Bytes out(56, 0);
    plat::store_u32le(out.data(), 2);
    std::memcpy(out.data() + 4, "picture", 7);
    plat::store_u16le(out.data() + 36, uint16_t(kind));
    plat::store_u32le(out.data() + 38, uint32_t(element.size()));
    plat::store_u32le(out.data() + 42, 56);
    plat::store_u32le(out.data() + 50, 56 + uint32_t(element.size()));
    out[54] = fit;
    out[55] = alignment;
    out.insert(out.end(), element.begin(), element.end());
    if (out.size() % 2)
        out.push_back(0);
    return out;
}

Bytes path_element(uint16_t property)
{
    Bytes out(6, 0);
    plat::store_u32le(out.data(), 2);
    plat::store_u16le(out.data() + 4, property);
    return out;
}

Bytes blob_element(const std::string& media)
{
    Bytes out = path_element(0);
    out.resize(6 + 264 + media.size(), 0);
    std::memcpy(out.data() + 10, "kQovCfFormat_PNG", 16);
    plat::store_u32le(out.data() + 6 + 260, uint32_t(media.size()));
    std::memcpy(out.data() + 6 + 264, media.data(), media.size());
    return out;
}

// A display media object that counts its destruction: a test sees that an object was let go
// and another made without comparing addresses, which the allocator hands out again.
class CountedMediaObject : public DisplayMediaObject {
public:
    explicit CountedMediaObject(int& gone)
        : gone_(gone)
    {
    }
    ~CountedMediaObject() override { gone_++; }

private:
    int& gone_;
};

struct Pieces {
    std::map<int, Bytes> by_tag;
    static int32_t write(int tag, void* bytes, int32_t size, void* context)
    {
        auto* p = static_cast<const uint8_t*>(bytes);
        static_cast<Pieces*>(context)->by_tag[tag].assign(p, p + size);
        return 0;
    }
    static int32_t read(int tag, void*, int32_t, void* context)
    {
        auto& pieces = static_cast<Pieces*>(context)->by_tag;
        auto found = pieces.find(tag);
        if (found == pieces.end())
            return 0;
        return int32_t(mem_alloc_copy(found->second.data(), found->second.size()).id);
    }
};

class MediaMemberTest : public pluginhost::NotifyFixture {
protected:
    DisplayList list {};

    void SetUp() override
    {
        NotifyFixture::SetUp();
        if (HasFatalFailure())
            return;
        qov_runtime_set(session, session->registry);
        ASSERT_EQ(open_piece_file(kMemberPiece), 0);
        media_member_install(true);
        dlist_init(list);
        ASSERT_TRUE(plat::log_open(host("media.log")));
        trace_set(kTraceMedia);
    }
    void TearDown() override
    {
        if (dlist_lock(list)) {
            for (uint8_t* m = dlist_first(list); m; m = dlist_next(m))
                dobj_send(m, kMsgDestroy, nullptr);
            dlist_unlock(list);
        }
        dlist_free(list);
        trace_set(-1);
        plat::log_close();
        media_member_install(false);
        qov_runtime_set(nullptr, nullptr);
        NotifyFixture::TearDown();
    }
    std::vector<std::string> media_lines()
    {
        std::ifstream in(host("media.log"));
        std::vector<std::string> found;
        for (std::string line; std::getline(in, line);) {
            line = line.substr(line.find(' ') + 1);
            if (line.rfind("media ", 0) == 0)
                found.push_back(line);
        }
        return found;
    }
    int members()
    {
        int n = 0;
        DlistLock lock(list);
        for (uint8_t* m = lock ? dlist_first(list) : nullptr; m; m = dlist_next(m))
            n++;
        return n;
    }
    uint8_t* first() { return dlist_first(list); }
    // The display icon's media object read from the record, or null when the read fails.
    MediaObject* read_object(MediaObject* object, IconId icon, const Bytes& record)
    {
        EXPECT_EQ(object->set_icon(icon), 0);
        EXPECT_EQ(object->read(record.data(), record.size()), 0);
        return object;
    }
    std::string node(const char* title)
    {
        return std::to_string(node_icon_number(piece_icon(title)));
    }
};

// Every way an attach ends: the answer, whether the member joined the list, and the trace.
TEST_F(MediaMemberTest, AttachAnswersKeepsPlaceholdersAndTraces)
{
    const std::string missing = node("Missing"), blob = node("Blob");
    const struct {
        const char* name;
        const char* icon;
        Bytes record;
        bool display; // the display icons' object, else the base one
        bool with_list;
        int answer;
        int in_list;
        std::vector<std::string> lines;
    } rows[] = {
        { "no element", "Blob", object_record(0, {}), true, true, 8006, 0, {} },
        { "stored media without an importer", "Blob", object_record(6, blob_element("png bytes")),
            true, true, 8011, 0, { "media attach " + blob + " 6 8011 \"" } },
        { "missing file keeps its place", "Missing", object_record(1, path_element(1701)), true,
            true, 0, 1,
            { "media attach " + missing + " 1 2 \".\\\\Media\\\\missing.png\"",
                "media placeholder " + missing + " \".\\\\Media\\\\missing.png\"" } },
        { "missing file, no list", "Missing", object_record(1, path_element(1701)), true, false, 2,
            0, { "media attach " + missing + " 1 2 \".\\\\Media\\\\missing.png\"" } },
        { "missing file, plain object", "Missing", object_record(1, path_element(1701)), false,
            true, 2, 0, { "media attach " + missing + " 1 2 \".\\\\Media\\\\missing.png\"" } },
    };
    size_t seen = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        IconId icon = piece_icon(row.icon);
        MediaObject* object = row.display ? new DisplayMediaObject : new MediaObject;
        read_object(object, icon, row.record);
        uint8_t record[kMediaMemberRecordSize];
        media_member_init(record, icon, Rect { 10, 20, 110, 70 });
        EXPECT_EQ(object->attach(1, record, row.with_list ? &list : nullptr), row.answer);
        EXPECT_EQ(members(), row.in_list);
        if (row.in_list) {
            DlistLock lock(list);
            uint8_t* m = first();
            EXPECT_EQ(media_member_object(m), object) << "the member owns the object";
            EXPECT_EQ(media_member_node(m), nullptr);
            EXPECT_EQ(dobj_flags(m), kDobjPlaneMiddle | kDobjVisible);
            EXPECT_EQ(Bytes(m + kMediaMemberStatus, m + kMediaMemberStatus + 3), Bytes(3, 1));
            dobj_send(m, kMsgDestroy, nullptr);
            EXPECT_EQ(media_member_object(m), nullptr);
            lock.unlock();
            dlist_free(list);
            dlist_init(list);
        } else {
            delete object;
        }
        std::vector<std::string> lines = media_lines();
        std::vector<std::string> fresh(lines.begin() + long(seen), lines.end());
        seen = lines.size();
        // A description of stored media names the element's own number.
        if (!row.lines.empty() && row.lines[0].back() == '"' && row.record[36] == 6) {
            ASSERT_EQ(fresh.size(), 1u);
            EXPECT_EQ(fresh[0].rfind(row.lines[0], 0), 0u) << fresh[0];
            EXPECT_NE(fresh[0].find(" [kQovCfFormat_PNG]\""), std::string::npos) << fresh[0];
        } else {
            EXPECT_EQ(fresh, row.lines);
        }
    }
}

// A placeholder member answers hits inside its bounds, saves its record, comes back from it
// (restored twice, as a group's member is), gives its natural bounds and attaches again when its
// media changes.
TEST_F(MediaMemberTest, MemberMessages)
{
    IconId icon = piece_icon("Missing");
    Bytes stored = object_record(1, path_element(1701), 2, 4);
    int gone = 0;
    MediaObject* object = read_object(new CountedMediaObject(gone), icon, stored);
    uint8_t record[kMediaMemberRecordSize];
    media_member_init(record, icon, Rect { 10, 20, 110, 70 });
    ASSERT_EQ(object->attach(1, record, &list), 0);
    DlistLock lock(list);
    uint8_t* m = first();
    ASSERT_NE(m, nullptr);

    const struct {
        int message;
        int32_t x, y;
        int32_t answer;
    } hits[] = {
        { kMsgHitTest, 10, 20, -1 },
        { kMsgHitTest, 109, 69, -1 },
        { kMsgHitTest, 110, 69, 0 },
        { kMsgHitByPoint, 50, 19, 0 },
        { kMsgHitByPoint, 50, 40, -1 },
    };
    for (const auto& h : hits) {
        DisplayMsgArg arg;
        arg.x = h.x, arg.y = h.y;
        EXPECT_EQ(dobj_send(m, h.message, &arg), h.answer) << h.message << " " << h.x << "," << h.y;
        if (h.answer) {
            EXPECT_EQ(arg.caller_data, m);
        }
    }

    Pieces pieces;
    DisplayMsgArg save;
    save.stream = Pieces::write;
    save.caller_data = &pieces;
    EXPECT_EQ(dobj_send(m, kMsgSaveData, &save), 0);
    EXPECT_EQ(pieces.by_tag[1], stored);

    DisplayMsgArg natural;
    EXPECT_EQ(dobj_send(m, kMsgNaturalBounds, &natural), 0);
    EXPECT_EQ(natural.rect, (Rect { 10, 20, 110, 70 })) << "without an asset: the bounds";

    for (int time = 0; time < 2; time++) {
        DisplayMsgArg restore;
        restore.stream = Pieces::read;
        restore.caller_data = &pieces;
        // The file is still missing: the restored object is there, its attach answers 2.
        EXPECT_EQ(dobj_send(m, kMsgRestoreData, &restore), 2);
        // This run's object was let go once, and the member's is one made from the bytes.
        EXPECT_EQ(gone, 1);
        ASSERT_NE(media_member_object(m), nullptr);
        EXPECT_EQ(dynamic_cast<CountedMediaObject*>(media_member_object(m)), nullptr);
    }
    DisplayMsgArg again;
    again.stream = Pieces::write;
    again.caller_data = &pieces;
    pieces.by_tag.clear();
    EXPECT_EQ(dobj_send(m, kMsgSaveData, &again), 0);
    EXPECT_EQ(pieces.by_tag[1], stored);

    // A restore that gets no block keeps nothing.
    DisplayMsgArg empty;
    empty.stream = Pieces::read;
    empty.caller_data = &pieces;
    pieces.by_tag.clear();
    EXPECT_EQ(dobj_send(m, kMsgRestoreData, &empty), 8);
    EXPECT_EQ(media_member_object(m), nullptr);

    // Without an object the member is a plain one: message 74 is the default handler's.
    object = read_object(new DisplayMediaObject, icon, stored);
    uint8_t second[kMediaMemberRecordSize];
    media_member_init(second, icon, Rect { 200, 20, 300, 70 });
    lock.unlock();
    ASSERT_EQ(object->attach(1, second, &list), 0);
    DlistLock again_lock(list);
    uint8_t* last = nullptr;
    for (uint8_t* r = first(); r; r = dlist_next(r))
        last = r;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(dobj_send(last, kMsgSetMediaProperty, nullptr), 2);
    std::vector<std::string> lines = media_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "media reattach " + node("Missing") + " 2");
    EXPECT_EQ(media_member_object(last), object) << "a failed re-attach keeps the object";
}

TEST_F(MediaMemberTest, MediaInfoWritesOnlyWhatItWasGiven)
{
    const struct {
        const char* name;
        int16_t kind;
        Bytes element;
        int answer;
    } rows[] = {
        { "no element", 0, {}, 8006 },
        { "stored media without an importer", 6, blob_element("bytes"), 8011 },
        { "missing file", 1, path_element(1701), 2 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MediaObject object;
        read_object(&object, piece_icon("Missing"), object_record(row.kind, row.element));
        // Guard bytes after the size given stay as they were.
        struct {
            MediaInfo info;
            uint8_t guard[8];
        } out;
        std::memset(&out, 0xAB, sizeof out);
        EXPECT_EQ(media_obj_info(&object, &out.info, 12), row.answer);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&out);
        EXPECT_EQ(Bytes(bytes, bytes + 12), Bytes(12, 0));
        EXPECT_EQ(bytes[12], 0xAB);
        EXPECT_EQ(Bytes(out.guard, out.guard + 8), Bytes(8, 0xAB));
        EXPECT_EQ(media_obj_info(&object, nullptr, sizeof(MediaInfo)), 8004);
    }
}

// A stored PNG drawn through its sprite at each fit and alignment onto a grey memory DC, with
// the member's ink 1 leaving the transparent pixel out; hits land only on drawn pixels.
TEST_F(MediaMemberTest, StoredPicturesDrawAndAreHitThroughTheirSprite)
{
    // A session with the platform's media classes and its viewer, the fixture's again after.
    QovSession* media = nullptr;
    pluginhost::open_builtin_session(&media, true);
    ASSERT_FALSE(HasFatalFailure());
    qov_runtime_set(media, media->registry);
    struct Back {
        QovSession *media, *fixture;
        ~Back()
        {
            qov_viewer_stop();
            qov_runtime_set(fixture, fixture->registry);
            qov_session_close(media);
        }
    } back { media, session };
    ASSERT_EQ(qov_viewer_start(), QOV_OK);

    // 4 x 2: red green blue clear / white black yellow cyan (COLORREF: 0x00BBGGRR).
    constexpr uint32_t R = 0x0000FF, G = 0x00FF00, B = 0xFF0000, W = 0xFFFFFF, K = 0x000000,
                       Y = 0x00FFFF, C = 0xFFFF00, grey = 0x808080;
    const Bytes png = mediatest::png_of(4, 2,
        { 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFF00,
            0xFF00FFFF });
    ASSERT_FALSE(png.empty());
    struct Probe {
        int x, y;
        uint32_t colour; // what the DC shows there
        bool hit;
    };
    const struct {
        const char* name;
        uint8_t fit, alignment;
        Rect bounds;
        std::vector<Probe> probes;
    } rows[] = {
        { "scaled twice its size", 0, 0, Rect { 10, 10, 18, 14 },
            { { 10, 10, R, true }, { 13, 11, G, true }, { 15, 10, B, true },
                { 17, 11, grey, false }, { 11, 12, W, true }, { 17, 13, C, true },
                { 18, 13, grey, false }, { 9, 10, grey, false } } },
        { "natural size at the bottom-right", 2, 8, Rect { 10, 10, 30, 30 },
            { { 26, 28, R, true }, { 29, 29, C, true }, { 29, 28, grey, false },
                { 25, 28, grey, false }, { 10, 10, grey, false } } },
        { "cropped to its middle half", 1, 4, Rect { 10, 10, 12, 12 },
            { { 10, 10, G, true }, { 11, 10, B, true }, { 10, 11, K, true }, { 11, 11, Y, true },
                { 12, 10, grey, false } } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        struct Canvas {
            plat::DcHandle dc = plat::create_compatible_dc(plat::DcHandle {});
            plat::GdiObject bitmap = plat::create_bitmap(40, 40, 1, 32, nullptr, 0);
            plat::GdiObject before = plat::select_object(dc, bitmap);
            ~Canvas()
            {
                plat::select_object(dc, before);
                plat::delete_object(bitmap);
                plat::delete_dc(dc);
            }
        } canvas;
        plat::DcHandle dc = canvas.dc;
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 40; x++)
                plat::set_pixel(dc, x, y, grey);
        MediaObject* object = read_object(new DisplayMediaObject, piece_icon("Blob"),
            object_record(
                6, blob_element(std::string(png.begin(), png.end())), row.fit, row.alignment));
        uint8_t record[kMediaMemberRecordSize];
        media_member_init(record, piece_icon("Blob"), row.bounds);
        record[kMediaMemberInk] = 1;
        if (object->attach(0, record, nullptr) != 0) {
            ADD_FAILURE() << "no asset";
            delete object;
            continue;
        }
        EXPECT_NE(sprite_object_sprite(record), nullptr);

        // A draw whose update list is empty leaves the DC alone; drawing always paints.
        DisplayMsgArg arg;
        arg.dc = dc;
        EXPECT_EQ(dobj_send(record, kMsgDraw, &arg), 0);
        EXPECT_EQ(plat::get_pixel(dc, row.probes[0].x, row.probes[0].y) & 0xFFFFFF, grey);
        EXPECT_EQ(dobj_send(record, kMsgDrawAlways, &arg), 0);
        for (const Probe& p : row.probes) {
            EXPECT_EQ(plat::get_pixel(dc, p.x, p.y) & 0xFFFFFF, p.colour) << p.x << "," << p.y;
            DisplayMsgArg at;
            at.x = p.x, at.y = p.y;
            EXPECT_EQ(dobj_send(record, kMsgHitTest, &at), p.hit ? -1 : 0) << p.x << "," << p.y;
        }
        dobj_send(record, kMsgDestroy, nullptr);
        EXPECT_EQ(media_member_object(record), nullptr);
    }
}

} // namespace
