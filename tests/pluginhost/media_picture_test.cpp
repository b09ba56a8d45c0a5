// Media elements inside pictures: the piece maker's `pic media` read back as the media object a
// picture holds, the Display icon's members made of them (a missing file's placeholder, a
// source rectangle, the draw mode, a record without media stopping the build), and picture
// drawing's handler of them.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/log.h"
#include "runtime/base/trace.h"
#include "runtime/display/picture/pig_cache.h"
#include "runtime/display/picture/pig_draw.h"
#include "runtime/icons/display/icon_display_object.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/media/media_picture.h"
#include "runtime/store/rec_cache.h"
#include "runtime/store/rec_store.h"
#include "tests/pluginhost/pluginhost_fixture.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/records/pm_picture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The statement's words as the piece maker's reader hands them over: numbers, or texts.
std::vector<PmPicArg> words_of(const std::string& line)
{
    std::vector<PmPicArg> out;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        PmPicArg arg;
        if (word.front() == '"') {
            arg.is_text = true;
            arg.text = word.substr(1, word.size() - 2);
        } else if (std::isdigit(static_cast<unsigned char>(word.front())) || word.front() == '-') {
            arg.number = std::stoll(word);
        } else {
            arg.is_text = true;
            arg.text = word;
        }
        out.push_back(arg);
    }
    return out;
}

class MediaPictureTest : public pluginhost::NotifyFixture {
protected:
    void SetUp() override
    {
        NotifyFixture::SetUp();
        if (HasFatalFailure())
            return;
        qov_runtime_set(session, session->registry);
        ASSERT_EQ(open_piece_file(R"P(kind PCRS
icon map "Top" {
    icon display "Shown" {
        code 1701 "\"missing.png\""
    }
}
)P"),
            0);
        pig_tables_init();
        media_member_install(true);
        std::ofstream(host("three.bin"), std::ios::binary) << "abc";
        ASSERT_TRUE(plat::log_open(host("media.log")));
        trace_set(kTraceMedia);
    }
    void TearDown() override
    {
        trace_set(-1);
        plat::log_close();
        media_picture_install(false);
        media_member_install(false);
        qov_runtime_set(nullptr, nullptr);
        NotifyFixture::TearDown();
    }
    // The records `pic` statements make, after a header when asked.
    Bytes picture(
        const std::vector<std::string>& statements, bool header, std::string* error = nullptr)
    {
        Bytes bytes;
        std::string failed;
        std::vector<std::string> all = statements;
        if (header)
            all.insert(all.begin(), "header 0 0 40 40");
        for (const std::string& line : all) {
            size_t space = line.find(' ');
            std::string op = line.substr(0, space);
            std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
            if (!pm_picture_statement(op, words_of(rest), host(""), bytes, failed))
                break;
        }
        if (error)
            *error = failed;
        else
            EXPECT_EQ(failed, "");
        return bytes;
    }
};

// Every element form and option of `pic media`, read back by the media object as a picture's
// record holds it; words that do not make a record are refused by name.
TEST_F(MediaPictureTest, PicMediaWritesTheRecordTheObjectReads)
{
    const struct {
        const char* statement;
        int16_t kind;
        uint8_t fit, alignment;
        const char* type;
        uint16_t property;
        const char* format;
        bool source;
    } rows[] = {
        { "media 1 2 3 4 none", kMediaNone, 0, 0, "", 0, "", false },
        { "media 1 2 3 4 fit natural path 1701", kMediaPath, 2, 0, "", 1701, "", false },
        { "media 1 2 3 4 fit crop align 8 type \"sound\" record \"VOX\" 7", kMediaRecord, 1, 8,
            "sound", 0, "VOX", false },
        { "media 1 2 3 4 chunks \"kQovCfFormat_WAVE\"", kMediaChunks, 0, 0, "", 0,
            "kQovCfFormat_WAVE", false },
        // Three bytes of media: an odd record with its pad byte.
        { "media 1 2 3 4 source 5 6 7 8 align 4 blob \"kQovCfFormat_PNG\" \"three.bin\"",
            kMediaBlob, 0, 4, "", 0, "kQovCfFormat_PNG", true },
    };
    IconId icon = piece_icon("Shown");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.statement);
        Bytes bytes = picture({ row.statement }, false);
        ASSERT_GE(bytes.size(), kMediaPictureData + kMediaObjectHeaderSize);
        EXPECT_EQ(plat::load_u16le(bytes.data()), kPigOpMedia);
        EXPECT_EQ(plat::load_u32le(bytes.data() + 2), bytes.size());
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(plat::load_u16le(bytes.data() + 6 + 2 * i), i + 1);
            EXPECT_EQ(plat::load_u16le(bytes.data() + 16 + 2 * i), row.source ? i + 5 : 0);
        }
        EXPECT_EQ(plat::load_u16le(bytes.data() + 14), row.source ? 1 : 0);
        EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 46), Bytes(22, 0));
        MediaObject object;
        (void)object.set_icon(icon);
        const uint8_t* stored = bytes.data() + kMediaPictureData;
        size_t size = bytes.size() - kMediaPictureData;
        ASSERT_EQ(object.read(stored, size), 0);
        EXPECT_EQ(object.version(), 2);
        EXPECT_STREQ(object.type_name(), row.type);
        EXPECT_EQ(object.fit(), row.fit);
        EXPECT_EQ(object.alignment(), row.alignment);
        EXPECT_EQ(object.additional_size(), 0u);
        uint64_t counted = object.stored_size(stored, size);
        EXPECT_EQ(size, counted + (counted & 1));
        if (row.kind == kMediaNone) {
            EXPECT_EQ(object.element(), nullptr);
            continue;
        }
        ASSERT_NE(object.element(), nullptr);
        EXPECT_EQ(object.element()->kind(), row.kind);
        EXPECT_EQ(object.element()->property(), row.property);
        if (*row.format) {
            char format[64] = {};
            EXPECT_EQ(object.format(format, sizeof format), 0);
            EXPECT_STREQ(format, row.format);
        }
        // Written back by the runtime, the record is the same bytes.
        Bytes again(size_t(object.write_size(0)));
        ASSERT_EQ(object.write(again.data(), again.size(), 0), 0);
        EXPECT_EQ(again, Bytes(stored, stored + size));
    }
    int32_t length = 0;
    MediaObject blob;
    Bytes bytes = picture({ rows[4].statement }, false);
    ASSERT_EQ(blob.read(bytes.data() + kMediaPictureData, bytes.size() - kMediaPictureData), 0);
    EXPECT_EQ(blob.media_size(&length), 0);
    EXPECT_EQ(length, 3);

    for (const char* refused : { "media 1 2 3 4", "media 1 2 3 4 fit wide none",
             "media 1 2 3 4 none none", "media 1 2 3 4 blob \"PNG\" \"absent.png\"",
             "media 1 2 3 4 type \"a-type-name-of-thirty-two-chars!\" none", "media 1 2 3 none" }) {
        SCOPED_TRACE(refused);
        std::string error;
        Bytes none = picture({ refused }, false, &error);
        EXPECT_NE(error, "");
        EXPECT_TRUE(none.empty());
    }
}

// The Display icon's members: a missing file keeps its place with the record's rectangle, the
// source rectangle when the flag asks for it and the draw mode of the picture's style, and its
// bounds join the build's; a record without a media object, or with an element that cannot
// attach, stops the build with the error.
TEST_F(MediaPictureTest, PictureElementsBecomeMembersOrStopTheBuild)
{
    IconId icon = piece_icon("Shown");
    const struct {
        const char* statement;
        int error;
        bool source;
    } rows[] = {
        { "media 60 10 100 30 path 1701", 0, false },
        { "media 60 10 100 30 source 2 4 12 14 path 1701", 0, true },
        { "media 60 10 100 30 none", 8006, false },
        { "head-only", 5000, false }, // the 46-byte head and no media object
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.statement);
        bool head_only = std::string(row.statement) == "head-only";
        Bytes bytes = picture({ "mode 3", head_only ? "line-off" : row.statement }, true);
        if (head_only) {
            std::vector<PmPicArg> raw(1);
            raw[0].is_text = true;
            raw[0].text = std::string("\x9a\0\x2e\0\0\0", 6) + std::string(40, '\0');
            std::string error;
            ASSERT_TRUE(pm_picture_statement("raw", raw, "", bytes, error)) << error;
        }
        MemHandle block = mem_alloc_copy(bytes.data(), bytes.size());
        DisplayList members;
        DisplayBuild build;
        build.members = &members;
        build.icon = icon;
        build.bounds = Rect { 0, 0, 40, 40 };
        EXPECT_EQ(icon_display_build(block, build), row.error);
        mem_free(block);
        int count = 0;
        if (dlist_lock(members)) {
            for (uint8_t* member = dlist_first(members); member; member = dlist_next(member)) {
                count++;
                EXPECT_EQ(dobj_kind(member), kMediaMemberKind);
                EXPECT_TRUE(
                    plat::equal_rect(dobj_rect(member, kDobjBounds), Rect { 60, 10, 100, 30 }));
                EXPECT_EQ(member[kMediaMemberStatus], 1); // the placeholder
                EXPECT_EQ(member[kMediaMemberInk], 3);
                DisplayMsgArg arg;
                EXPECT_EQ(dobj_send(member, kMsgNaturalBounds, &arg), 0);
                Rect natural = row.source ? Rect { 2, 4, 12, 14 } : Rect { 60, 10, 100, 30 };
                EXPECT_TRUE(plat::equal_rect(arg.rect, natural));
                dobj_send(member, kMsgDestroy, nullptr);
            }
            dlist_unlock(members);
        }
        dlist_free(members);
        EXPECT_EQ(count, row.error ? 0 : 1);
        if (row.error == 0) {
            EXPECT_TRUE(plat::equal_rect(build.bounds, Rect { 0, 0, 100, 40 }));
        }
    }
    std::string node = std::to_string(node_icon_number(icon));
    std::vector<std::string> lines
        = wintest::events_after(wintest::read_text(host("media.log")), "media ");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("attach " + node + " 1 2 \"", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("placeholder " + node + " \"", 0), 0u) << lines[1];
}

// Picture drawing hands a media element to the handler the media members lend: a missing file
// is drawing's 26, an element that cannot attach its 4; without the handler the element is
// skipped and the rest of the picture still draws.
TEST_F(MediaPictureTest, PictureDrawingMapsWhatTheElementAnswers)
{
    IconId icon = piece_icon("Shown");
    plat::DcHandle dc = plat::create_compatible_dc({});
    plat::GdiObject bitmap = plat::bitmap_create(60, 60, 32, false);
    plat::GdiObject kept = plat::select_object(dc, bitmap);
    const struct {
        const char* statement;
        bool lent;
        int result;
    } rows[] = {
        { "media 0 0 20 20 path 1701", true, 26 },
        { "media 0 0 20 20 none", true, 4 },
        { "media 0 0 20 20 path 1701", false, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.statement);
        media_picture_install(row.lent);
        Bytes bytes
            = picture({ row.statement, "fill-color 255 0 0", "line-off", "rect 0 0 40 40" }, true);
        MemHandle block = mem_alloc_copy(bytes.data(), bytes.size());
        EXPECT_EQ(pig_draw_into(block, 0, dc, 0, icon, 0, nullptr), row.result);
        mem_free(block);
    }
    plat::select_object(dc, kept);
    plat::delete_object(bitmap);
    plat::delete_dc(dc);
}

// A picture run without a DC hands its media elements to the lent preparation, row after row:
// preloading without kept images loads nothing, with them a record element's data, the release
// mode lets the data go, and nothing is prepared while the preparation is not lent.
TEST_F(MediaPictureTest, PicturesRunWithoutADcPrepareAndReleaseTheirElements)
{
    ASSERT_EQ(open_piece_file("kind PCRS\nicon map \"Top\" {\n    icon display \"Pic\"\n}\n"
                              "record 120 52 raw\n    pic header 0 0 40 40\n"
                              "    pic media 0 0 20 20 record \"RAW\" 300\nend\n"
                              "record 300 62 raw\n    hex \"0102030405\"\nend\n"),
        0);
    IconId icon = piece_icon("Pic");
    uint32_t slot = uint32_t(node_icon_slot(icon));
    RecordId data = rec_make_id(slot, 300);
    auto run = [&](int16_t flags) {
        int64_t budget = int64_t(1) << 30;
        PigRecordDrawRequest request;
        request.record = rec_make_id(slot, 120);
        request.budget = &budget;
        request.icon = icon;
        request.media_word = uint32_t(icon);
        request.flags = flags;
        return pig_draw_record(&request);
    };
    const struct {
        bool lent;
        int16_t flags;
        bool loaded;
    } rows[] = {
        { true, kPigCacheCharge, false },
        { true, kPigCacheCharge | kPigCacheKeep, true },
        { true, kPigCacheMedia, false },
        { false, kPigCacheCharge | kPigCacheKeep, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "lent " << row.lent << " flags " << row.flags);
        media_picture_install(row.lent);
        EXPECT_EQ(run(row.flags), 0);
        EXPECT_EQ(rec_cache_find(data) != 0, row.loaded);
    }
    EXPECT_EQ(media_prepare_picture_element(nullptr, 0, icon, kPigCacheCharge), 11);
}

} // namespace
