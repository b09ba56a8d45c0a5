// Media elements over a real piece: every stored kind read from bytes, written back, sized and
// streamed, with the damaged forms a piece file may hold.
#include "platform/kernel/byte_io.h"
#include "runtime/engine/vars/varpath_eval.h"
#include "runtime/files/fspec_func.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/host/viewer.h"
#include "runtime/plugins/media/media_element.h"
#include "runtime/store/rec_store.h"
#include "runtime/store/urldl.h"
#include "tests/net_server.h"
#include "tests/pluginhost/media_images.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// The piece the fixture opens. Record 60 holds the 18 text bytes that record elements stream.
// Records 40 and 41 are the chunks that "Holder" lists, so a chunk element bound there streams
// "first second" (12 bytes). Property 1701 of "Holder" evaluates to an address with a query and a
// fragment; that of "Local" evaluates to a colon-separated relative path.
constexpr const char* kMediaPiece = R"P(kind PCRS
record 60 62 raw text "record media bytes"
record 40 -1 raw text "first "
record 41 -1 raw text "second"
icon map "Top" {
    icon display "Holder" {
        chunks 40 41
        code 1701 "\"http://h/a.png?x=1#y\""
    }
    icon display "Local" {
        code 1701 "\":Media:b.wav\""
    }
}
)P";

using Bytes = std::vector<uint8_t>;

// The path reference {i32 2, u16 property}.
Bytes path_part(uint16_t property)
{
    // Six bytes, little-endian. For property 1701 (0x06A5) the result is 02 00 00 00 A5 06; the
    // "path cut short" row drops the final 06 by hand.
    Bytes out;
    plat::ByteWriter w(out);
    w.u32le(2);
    w.u16le(property);
    return out;
}

// A fixed 256-byte name field. Shorter names are padded with zeros, so they end in a NUL. A name
// of 256 or more characters fills the field with no terminator, which is the case the "blob name
// without a terminator" row builds by hand.
Bytes format_name(const std::string& name)
{
    Bytes out(256, 0);
    std::memcpy(out.data(), name.data(), std::min<size_t>(name.size(), 256));
    return out;
}

// Joins the parts in order, so each row's layout reads left to right as it lies in the stored
// bytes.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes u32(uint32_t v)
{
    Bytes out;
    plat::ByteWriter(out).u32le(v);
    return out;
}

// A stored blob is the path reference (6), a zero word (4), the name field (256), the media length
// (4) and then the media. For "abcdef" that is 6 + 4 + 256 + 4 + 6 = 276 bytes; with empty media
// it is 270, the count the blob-write test expects.
Bytes blob(const std::string& format, const std::string& media, uint16_t property = 1701)
{
    return concat({ path_part(property), u32(0), format_name(format), u32(uint32_t(media.size())),
        Bytes(media.begin(), media.end()) });
}

// Streams the element's media in 64-byte reads until a read fails or comes back short; an exact
// multiple of 64 costs one more read that returns 0 bytes. Close runs only after a successful
// Open, but Release always runs. A failed open_stream yields the marker text instead of media.
std::string read_all(MediaElement& element)
{
    IQovStream* stream = nullptr;
    if (element.open_stream(&stream) != 0)
        return "<no stream>";
    std::string out;
    if (stream->vtbl->Open(stream, 0, 0) == QOV_OK) {
        char buffer[64];
        for (;;) {
            int32_t got = 0;
            QovResult r = stream->vtbl->Read(stream, buffer, sizeof buffer, &got);
            out.append(buffer, size_t(got > 0 ? got : 0));
            // A read that returns fewer than 64 bytes is taken as the end, and a negative count
            // appends nothing.
            if (r != QOV_OK || got < int32_t(sizeof buffer))
                break;
        }
        stream->vtbl->Close(stream);
    }
    stream->vtbl->Release(stream);
    return out;
}

class MediaElementTest : public pluginhost::NotifyFixture {
protected:
    // The runtime is pointed at the fixture's session before the piece opens, and "Holder" is
    // looked up afterwards, because make binds every element to it. A fatal failure in the base
    // SetUp returns early, so nothing runs on a half-made fixture.
    void SetUp() override
    {
        NotifyFixture::SetUp();
        if (HasFatalFailure())
            return;
        qov_runtime_set(session, session->registry);
        ASSERT_EQ(open_piece_file(piece_text()), 0);
        holder = piece_icon("Holder");
    }
    void TearDown() override
    {
        qov_runtime_set(nullptr, nullptr);
        NotifyFixture::TearDown();
    }
    // Called from SetUp; the derived fixture overrides it to open a piece with more icons.
    virtual std::string piece_text() { return kMediaPiece; }
    // A bound element of the kind that has read the bytes: the read's answer.
    std::unique_ptr<MediaElement> make(int kind, const Bytes& bytes, int* read)
    {
        // Kinds without an element come back null. In that case *read keeps the value the caller
        // set, which the table test relies on with kNoElement.
        std::unique_ptr<MediaElement> element(media_element_new(kind));
        if (!element)
            return element;
        // bind always comes before read, so the element's icon and property (1701 on "Holder") are
        // set when read looks at the bytes.
        EXPECT_EQ(element->bind(holder, 1701), 0);
        *read = element->read(bytes.data(), bytes.size());
        return element;
    }
    IconId holder = 0;
};

} // namespace

TEST_F(MediaElementTest, StoredKindsReadTheirPartsAndRefuseWhatDoesNotAddUp)
{
    // Record rows end with a four-byte record number; both this value and plain 60, used in later
    // tests, read successfully.
    Bytes record_number = u32(0x30000 | 60);
    Bytes three_word = { 3, 0, 0, 0, 8, 0, 0, 0 }; // a skipped reference of 8 bytes
    // blob_short drops the last media byte, so only 5 bytes follow a length of 6; blob_long adds a
    // seventh byte.
    Bytes blob_short = blob("kQovCfFormat_PNG", "abcdef");
    blob_short.pop_back();
    Bytes blob_long = blob("kQovCfFormat_PNG", "abcdef");
    blob_long.push_back('!');
    // A length of 0xFFFFFFFF with nothing after it, so an offset plus this length overflows 32
    // bits. The row expects the same 5000 refusal as a plain mismatch.
    Bytes blob_wrapping = concat({ path_part(1701), u32(0), format_name("X"), u32(0xFFFFFFFFu) });
    // Marks rows whose kind has no element at all.
    static const int kNoElement = -1;
    // Each row gives a kind, the stored bytes and the answer read gives. For a good read it also
    // gives the expected format and streamed text; a null format or media skips that check.
    const struct {
        const char* name;
        int kind;
        Bytes bytes;
        int read;
        const char* format; // after a good read
        const char* media; // the stream's bytes after a good read
    } rows[] = {
        { "kind 0 has no element", 0, {}, kNoElement, "", "" },
        { "path", 1, path_part(1701), 0, nullptr, nullptr },
        { "path with bytes after its reference", 1, concat({ path_part(1701), u32(0) }), 5000,
            nullptr, nullptr },
        { "path cut short", 1, { 2, 0, 0, 0, 0xA5 }, 5000, nullptr, nullptr },
        { "record", 2, concat({ path_part(1701), format_name("kQovCfFormat_WAVE"), record_number }),
            0, "kQovCfFormat_WAVE", "record media bytes" },
        { "record of the wrong size", 2,
            concat({ path_part(1701), format_name("kQovCfFormat_WAVE"), u32(60), u32(0) }), 5000,
            nullptr, nullptr },
        { "chunks", 3, concat({ path_part(1701), format_name("kQovCfFormat_V3Snd") }), 0,
            "kQovCfFormat_V3Snd", "first second" },
        { "chunks stored as VOX", 3, concat({ path_part(1701), format_name("VOX") }), 0,
            "kQovCfFormat_VOX", "first second" },
        { "chunks behind a skipped reference", 3, concat({ three_word, format_name("VOX") }), 0,
            "kQovCfFormat_VOX", "first second" },
        { "chunks one byte short", 3, concat({ path_part(1701), Bytes(255, 'a') }), 5000, nullptr,
            nullptr },
        { "handle cannot be read back", 4, {}, 2, nullptr, nullptr },
        { "kind 5", 5, path_part(1701), kNoElement, nullptr, nullptr },
        { "blob", 6, blob("kQovCfFormat_PNG", "abcdef"), 0, "kQovCfFormat_PNG", "abcdef" },
        { "empty blob", 6, blob("kQovCfFormat_PNG", ""), 0, "kQovCfFormat_PNG", "" },
        { "blob whose length disagrees (short)", 6, blob_short, 5000, nullptr, nullptr },
        { "blob whose length disagrees (long)", 6, blob_long, 5000, nullptr, nullptr },
        { "blob whose length wraps", 6, blob_wrapping, 5000, nullptr, nullptr },
        { "blob without its length", 6, concat({ path_part(1701), u32(0), format_name("X") }), 5000,
            nullptr, nullptr },
        { "blob name without a terminator", 6,
            concat({ path_part(1701), u32(0), Bytes(256, 'n'), u32(1), Bytes { 'z' } }), 0, nullptr,
            "z" },
        { "kind 7", 7, path_part(1701), kNoElement, nullptr, nullptr },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int read = kNoElement;
        std::unique_ptr<MediaElement> element = make(row.kind, row.bytes, &read);
        // For kinds with no element, media_kind_error answers 0 for kind 0 and 5000 for the other
        // kinds tested here (5 and 7).
        if (row.read == kNoElement) {
            EXPECT_EQ(element, nullptr);
            EXPECT_EQ(media_kind_error(row.kind), row.kind == 0 ? 0 : 5000);
            continue;
        }
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->kind(), row.kind);
        EXPECT_EQ(read, row.read);
        // A refused read ends the row; sizes, formats and streams are checked only after a good
        // read.
        if (read != 0)
            continue;
        if (row.kind != 4) {
            // stored_size must count exactly the bytes the read consumed, for example 276 for the
            // "abcdef" blob.
            EXPECT_EQ(element->stored_size(row.bytes.data(), row.bytes.size()), row.bytes.size());
        }
        char format[300];
        // Filling the buffer with 0x7F means a format copy that left out its NUL shows up as an
        // over-long string in the check below.
        std::memset(format, 0x7F, sizeof format);
        // The path kind's format comes from the importers, not from the stored bytes, so it is
        // checked in its own tests.
        if (row.kind != 1) {
            EXPECT_EQ(element->format(format, sizeof format), 0);
            if (row.format) {
                EXPECT_STREQ(format, row.format);
            }
            EXPECT_LT(std::strlen(format), 256u); // a stored name without a NUL is cut
        }
        // media_size must match the streamed length: 18 for record 60, 12 for the two chunks, 6
        // for "abcdef".
        if (row.media) {
            EXPECT_EQ(read_all(*element), row.media);
            int32_t size = -1;
            EXPECT_EQ(element->media_size(&size), 0);
            EXPECT_EQ(size, int32_t(std::strlen(row.media)));
        }
        // A good read leaves the bound property and icon in place.
        EXPECT_EQ(element->property(), 1701);
        EXPECT_EQ(element->icon(), holder);
    }
}

TEST_F(MediaElementTest, WrittenElementsReadBackByteForByte)
{
    // The same record layout as the table test, with the record number written as plain 60.
    Bytes record = concat({ path_part(1701), format_name("kQovCfFormat_WAVE"), u32(60) });
    // Each layout is read, written and read again. The large blob has 3003 media bytes, 3273 bytes
    // in all.
    const struct {
        const char* name;
        int kind;
        Bytes bytes;
    } rows[] = {
        { "path", 1, path_part(1701) },
        { "record", 2, record },
        { "chunks", 3, concat({ path_part(1701), format_name("kQovCfFormat_V3Snd") }) },
        { "blob", 6, blob("kQovCfFormat_PNG", std::string(3000, 'm') + "end") },
        { "empty blob", 6, blob("kQovCfFormat_BMP", "") },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int read = -1;
        std::unique_ptr<MediaElement> element = make(row.kind, row.bytes, &read);
        ASSERT_EQ(read, 0);
        // write_size must equal the number of bytes read, so the written form is byte for byte
        // what was stored.
        uint64_t size = element->write_size(0);
        ASSERT_EQ(size, row.bytes.size());
        // Eight guard bytes of 0xCC after the counted size catch any write past it.
        Bytes out(size_t(size) + 8, 0xCC);
        ASSERT_EQ(element->write(out.data(), size_t(size), 0), 0);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + ptrdiff_t(size)), row.bytes);
        EXPECT_EQ(Bytes(out.end() - 8, out.end()), Bytes(8, 0xCC));

        int again = -1;
        // Reading the written bytes into a fresh element must succeed and give the same format
        // name.
        std::unique_ptr<MediaElement> copy
            = make(row.kind, Bytes(out.begin(), out.begin() + ptrdiff_t(size)), &again);
        EXPECT_EQ(again, 0);
        char first[256], second[256];
        element->format(first, sizeof first);
        copy->format(second, sizeof second);
        EXPECT_STREQ(first, second);
    }

    // Kind 4 writes nothing at all and cannot be read back.
    std::unique_ptr<MediaElement> handle(media_element_new(4));
    // Kind 4 counts zero bytes, and its write succeeds while leaving the one-byte buffer
    // untouched.
    EXPECT_EQ(handle->write_size(0), 0u);
    uint8_t untouched = 0xCC;
    EXPECT_EQ(handle->write(&untouched, 1, 0), 0);
    EXPECT_EQ(untouched, 0xCC);
    // Reading kind 4 answers 2 even when a byte is offered, the same answer the empty read gives
    // in the table test.
    EXPECT_EQ(handle->read(&untouched, 1), 2);
}

TEST_F(MediaElementTest, BlobWriteNeverGoesPastWhatWasCounted)
{
    // A blob made at run time holds a growable stream.
    std::unique_ptr<MediaElement> element(media_element_new(6));
    // This element is bound but never read, so its media starts empty and set_format supplies the
    // name.
    ASSERT_EQ(element->bind(holder, 1701), 0);
    element->set_format("kQovCfFormat_PNG");
    uint64_t counted = element->write_size(0);
    // The 6 path bytes, then 4 + 256 + 4 for the zero word, the name field and the length, with no
    // media yet.
    EXPECT_EQ(counted, 6u + 264u);
    Bytes out(size_t(counted) + 16, 0xCC);
    // The media grew after it was counted: the write refuses rather than overrun.
    IQovStream* stream = nullptr;
    ASSERT_EQ(element->open_stream(&stream), 0);
    // Opening with mode 1 lets the test write eight bytes, so the media is now 8 bytes longer than
    // the count.
    ASSERT_EQ(stream->vtbl->Open(stream, 1, 0), QOV_OK);
    int32_t written = 0;
    ASSERT_EQ(stream->vtbl->Write(stream, "abcdefgh", 8, &written), QOV_OK);
    stream->vtbl->Close(stream);
    stream->vtbl->Release(stream);
    // Given room only for the old count, write answers 8006, and the 16 guard bytes stay 0xCC.
    EXPECT_EQ(element->write(out.data(), size_t(counted), 0), 8006);
    EXPECT_EQ(Bytes(out.begin() + ptrdiff_t(counted), out.end()), Bytes(16, 0xCC));
    // A 10-byte buffer, smaller than even the path and name, is refused with 8004.
    EXPECT_EQ(element->write(out.data(), 10, 0), 8004);
    // Counted again, it writes what a read takes back.
    counted = element->write_size(0);
    out.assign(size_t(counted), 0);
    ASSERT_EQ(element->write(out.data(), out.size(), 0), 0);
    EXPECT_EQ(out, blob("kQovCfFormat_PNG", "abcdefgh"));
}

TEST_F(MediaElementTest, SizesStreamsAndTexts)
{
    // The record's size comes from the record store without a stream.
    int read = -1;
    std::unique_ptr<MediaElement> record
        = make(2, concat({ path_part(1701), format_name("kQovCfFormat_WAVE"), u32(60) }), &read);
    ASSERT_EQ(read, 0);
    int32_t size = 0;
    // 18 is the length of "record media bytes", record 60's text in the piece.
    EXPECT_EQ(record->media_size(&size), 0);
    EXPECT_EQ(size, 18);
    char text[64];
    // A record is described by the record's id followed by its format in brackets.
    record->describe(text, sizeof text);
    EXPECT_EQ(std::string(text),
        std::to_string(static_cast<RecordMediaElement&>(*record).record().id)
            + " [kQovCfFormat_WAVE]");

    // An open stream still gives its length, and stays open.
    std::unique_ptr<MediaElement> chunks
        = make(3, concat({ path_part(1701), format_name("kQovCfFormat_V3Snd") }), &read);
    ASSERT_EQ(read, 0);
    IQovStream* stream = nullptr;
    ASSERT_EQ(chunks->open_stream(&stream), 0);
    // The stream stays open while media_size is asked; 12 is "first " plus "second".
    ASSERT_EQ(stream->vtbl->Open(stream, 0, 1), QOV_OK);
    EXPECT_EQ(chunks->media_size(&size), 0);
    EXPECT_EQ(size, 12);
    int32_t position = -1;
    // The stream still works after the size query: its position can be read and Close succeeds.
    EXPECT_EQ(stream->vtbl->GetPosition(stream, &position), QOV_OK);
    EXPECT_EQ(stream->vtbl->Close(stream), QOV_OK);
    stream->vtbl->Release(stream);
    chunks->describe(text, sizeof text);
    // A chunk element's text names the holder icon's id.
    EXPECT_EQ(std::string(text), "NODE_CHUNKS: " + std::to_string(holder));

    // Texts name elements by their number, never by an address.
    std::unique_ptr<MediaElement> a = make(6, blob("F", "x"), &read);
    std::unique_ptr<MediaElement> b(media_element_new(4));
    a->describe(text, sizeof text);
    EXPECT_EQ(std::string(text), std::to_string(a->id()) + " [F]");
    b->describe(text, sizeof text);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", b->id());
    EXPECT_STREQ(text, hex);
    EXPECT_NE(a->id(), b->id());
    // With a 4-byte buffer the text is cut to 3 characters plus the terminator.
    a->describe(text, 4);
    EXPECT_EQ(std::strlen(text), 3u);

    // A chunk element without an icon has nothing to stream.
    std::unique_ptr<MediaElement> loose(media_element_new(3));
    // Never bound, the chunk element has no chunks to list, so open_stream answers 8006 and leaves
    // the stream null.
    EXPECT_EQ(loose->open_stream(&stream), 8006);
    EXPECT_EQ(stream, nullptr);

    // set_format keeps at most 255 characters.
    a->set_format(std::string(400, 'f').c_str());
    char format[400];
    a->format(format, sizeof format);
    EXPECT_EQ(std::strlen(format), 255u);
}

TEST_F(MediaElementTest, PathElementAnswersFromItsExpression)
{
    std::unique_ptr<MediaElement> address(media_element_new(1));
    // Bound to "Holder", whose expression evaluates to an address, so is_url is 1. The text is the
    // address itself, with its query and fragment.
    ASSERT_EQ(address->bind(holder, 1701), 0);
    EXPECT_EQ(address->is_url(), 1);
    char text[64];
    address->describe(text, sizeof text);
    EXPECT_STREQ(text, "http://h/a.png?x=1#y");
    // An address's format is the importers' answer for "png"; no viewer lists them yet.
    EXPECT_EQ(address->format(text, sizeof text), 8011);
    EXPECT_STREQ(text, "");

    std::unique_ptr<MediaElement> local(media_element_new(1));
    ASSERT_EQ(local->bind(piece_icon("Local"), 1701), 0);
    EXPECT_EQ(local->is_url(), 0);
    local->describe(text, sizeof text);
    // The colon-separated value ":Media:b.wav" is shown as a relative backslash path.
    EXPECT_STREQ(text, ".\\Media\\b.wav");
    // The caller frees the returned file spec, as the fspec_free below shows.
    FileSpec* fspec = local->file_spec();
    ASSERT_NE(fspec, nullptr);
    char name[32];
    fspec_get_name(fspec, name, sizeof name);
    EXPECT_STREQ(name, "b.wav");
    // The path text goes back into the expression.
    FileSpec* other = nullptr;
    ASSERT_EQ(fspec_from_path("C:\\other\\c.png", &other), 0);
    // After set_path_text, describe reads the new text back through the expression, so the new
    // path replaces the old value.
    EXPECT_EQ(local->set_path_text(other), 0);
    local->describe(text, sizeof text);
    EXPECT_STREQ(text, "C:\\other\\c.png");
    fspec_free(other);
    fspec_free(fspec);

    std::unique_ptr<MediaElement> unbound(media_element_new(1));
    IQovStream* stream = nullptr;
    // With no icon bound, open_stream answers 2 and set_path_text answers 8006.
    EXPECT_EQ(unbound->open_stream(&stream), 2);
    EXPECT_EQ(unbound->set_path_text(nullptr), 8006);
}

TEST_F(MediaElementTest, AFileElementsFormatIsWhatItsBytesAre)
{
    // A session that has the platform's media classes serves the element's calls.
    QovSession* media = nullptr;
    // A second session with the platform's media classes replaces the fixture's session for this
    // test and is swapped back before it closes.
    pluginhost::open_builtin_session(&media, true);
    ASSERT_FALSE(HasFatalFailure());
    qov_runtime_set(media, media->registry);
    std::unique_ptr<MediaElement> local(media_element_new(1));
    ASSERT_EQ(local->bind(piece_icon("Local"), 1701), 0);
    char text[64] = "junk";
    // With no file yet, the answer is 2 and "junk" is replaced by an empty text.
    EXPECT_EQ(local->format(text, sizeof text), 2) << "not there";
    EXPECT_STREQ(text, "");
    std::filesystem::create_directories(host("Media"));
    // The name says WAVE; the bytes are a PNG, and the bytes decide.
    write_file("Media/b.wav", mediatest::png_filled(1, 1, 0xFF000000u));
    EXPECT_EQ(local->format(text, sizeof text), 0);
    EXPECT_STREQ(text, "kQovCfFormat_PNG");
    write_file("Media/b.wav", Bytes { 'n', 'o', 't', ' ', 'm', 'e', 'd', 'i', 'a' });
    // Bytes that no importer recognizes answer 8008, again with an empty text.
    EXPECT_EQ(local->format(text, sizeof text), 8008);
    EXPECT_STREQ(text, "");
    // The fixture's session is restored before the media session closes, so the runtime never
    // points at a closed session.
    qov_runtime_set(session, session->registry);
    qov_session_close(media);
}

TEST_F(MediaElementTest, StoredMediaAndFilesBecomeAssets)
{
    // A 5 by 3 PNG held as a string so it fits blob's media argument; the file "Media/b.wav" is
    // given the same bytes.
    std::string png = [] {
        Bytes bytes = mediatest::png_filled(5, 3, 0xFF112233u);
        return std::string(bytes.begin(), bytes.end());
    }();
    std::filesystem::create_directories(host("Media"));
    write_file("Media/b.wav", Bytes(png.begin(), png.end()));
    // For stored kinds, the stored format name decides the importer. A PNG stored under the WAVE
    // name is refused with 8008, as are VOX and record 60's text. For the file, the bytes decide.
    const struct {
        const char* what;
        int kind;
        Bytes bytes; // for kind 1 the "Local" icon's path
        int answer;
        const char* type;
    } rows[] = {
        { "blob of a png", 6, blob("kQovCfFormat_PNG", png), 0, "picture" },
        { "blob read as its name says", 6, blob("kQovCfFormat_WAVE", png), 8008, "" },
        { "blob of a format nobody imports", 6, blob("kQovCfFormat_VOX", png), 8008, "" },
        { "record that is no sound", 2,
            concat({ path_part(1701), format_name("kQovCfFormat_WAVE"), u32(60) }), 8008, "" },
        { "file whose bytes are a png", 1, {}, 0, "picture" },
    };
    // The row's element, read or bound to the "Local" icon's path.
    auto element_of = [&](const auto& row) {
        // Kind 1 is bound to "Local" instead of read, because its path is the icon's expression;
        // row.bytes is empty for it.
        int read = 0;
        std::unique_ptr<MediaElement> element = row.kind == 1
            ? std::unique_ptr<MediaElement>(media_element_new(1))
            : make(row.kind, row.bytes, &read);
        EXPECT_EQ(row.kind == 1 ? element->bind(piece_icon("Local"), 1701) : read, 0);
        return element;
    };
    // Without the platform's media classes there is no importer.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<MediaElement> element = element_of(row);
        IQovAsset* asset = nullptr;
        char type[32] = "junk";
        // With only the fixture's session, every row answers 8011 and leaves the asset null.
        EXPECT_EQ(element->open_asset(&asset, type, sizeof type), 8011);
        EXPECT_EQ(asset, nullptr);
    }

    QovSession* media = nullptr;
    pluginhost::open_builtin_session(&media, true);
    ASSERT_FALSE(HasFatalFailure());
    qov_runtime_set(media, media->registry);
    // With them but without a viewer there is nobody to make the asset.
    std::unique_ptr<MediaElement> first(media_element_new(6));
    ASSERT_EQ(first->bind(holder, 1701), 0);
    Bytes stored = blob("kQovCfFormat_PNG", png);
    ASSERT_EQ(first->read(stored.data(), stored.size()), 0);
    IQovAsset* asset = nullptr;
    EXPECT_EQ(first->open_asset(&asset, nullptr, 0), 8011);
    ASSERT_EQ(qov_viewer_start(), QOV_OK);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<MediaElement> element = element_of(row);
        char type[32] = "junk";
        asset = nullptr;
        // On failure the type buffer is emptied; on success it reads "picture".
        EXPECT_EQ(element->open_asset(&asset, type, sizeof type), row.answer);
        EXPECT_STREQ(type, row.type);
        if (row.answer != 0) {
            EXPECT_EQ(asset, nullptr);
            continue;
        }
        ASSERT_NE(asset, nullptr);
        QovRect bounds {};
        // The default rectangle is the picture's size: 5 wide and 3 high.
        EXPECT_EQ(asset->vtbl->GetDefaultRect(asset, &bounds), QOV_OK);
        EXPECT_EQ(bounds.right, 5);
        EXPECT_EQ(bounds.bottom, 3);
        asset->vtbl->Release(asset);
    }
    // A file that is not there keeps its answer 2.
    std::filesystem::remove(host("Media/b.wav"));
    std::unique_ptr<MediaElement> gone(media_element_new(1));
    ASSERT_EQ(gone->bind(piece_icon("Local"), 1701), 0);
    // With the file removed, the answer is 2 even though the viewer is running.
    EXPECT_EQ(gone->open_asset(&asset, nullptr, 0), 2);
    first.reset(); // its stream belongs to the session
    // Order: the viewer stops, the fixture's session becomes current again, and only then does the
    // media session close.
    qov_viewer_stop();
    qov_runtime_set(session, session->registry);
    qov_session_close(media);
}

TEST(MediaTables, SampleRateCodes)
{
    // Each row gives a code, the rate passed in and the rate expected before scaling by 2.0. The
    // last column records whether a table rate was picked (1) or the explicit rate was kept (0).
    const struct {
        int code;
        double rate; // the explicit rate given
        double expected;
        int table;
    } rows[] = {
        { 0, 8000, 8000, 0 },
        { 1, 1, 5563.6363525390625, 1 },
        { 2, 1, 7418.18180847168, 1 },
        { 3, 1, 11025, 1 },
        { 4, 1, 22050, 1 },
        { 5, 1, 11025, 1 },
        { 6, 1, 22050, 1 },
        { 7, 44100, 44100, 0 },
        { -1, 16000, 16000, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        double out = -1;
        // Codes 1 to 6 ignore the explicit rate of 1 and answer 1; for example, code 3 gives 2.0 ×
        // 11025 = 22050. Codes 0, 7 and -1 keep the given rate and answer 0, so code 7 gives
        // 88200.
        EXPECT_EQ(media_sample_rate_scale(&out, row.code, row.rate, 2.0), row.table);
        EXPECT_DOUBLE_EQ(out, 2.0 * row.expected);
    }
}

TEST(MediaTables, ExtensionsPickImportersAndFiltersAcceptFiles)
{
    // Four importers whose extension lists are separated by semicolons; the last importer's list
    // is empty.
    static const MediaImporterExts kImporters[] = {
        { "PNG", "kQovCfFormat_PNG" },
        { "bmp;dib", "kQovCfFormat_BMP" },
        { "wav;wave", "kQovCfFormat_WAVE" },
        { "", "kQovCfFormat_V3Snd" },
    };
    const struct {
        const char* extension;
        const char* format;
    } formats[] = {
        { "png", "kQovCfFormat_PNG" },
        { "PNG", "kQovCfFormat_PNG" },
        { "dib", "kQovCfFormat_BMP" },
        { "wave", "kQovCfFormat_WAVE" },
        { "av", "kQovCfFormat_WAVE" }, // the substring rule: "wav" claims "av"
        { "p;d", "kQovCfFormat_BMP" },
        { "gif", nullptr },
    };
    // The lookup ignores case and matches any substring of a list, separators included: "av" lies
    // inside "wav", and "p;d" lies inside "bmp;dib". "gif" lies in no list, so the answer is null.
    for (const auto& row : formats) {
        SCOPED_TRACE(row.extension);
        const char* found = media_format_for_extension_in(kImporters, 4, row.extension);
        if (row.format) {
            EXPECT_STREQ(found, row.format);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
    char out[32];
    // A null name or a null output answers 8004. A good name answers 8011 here, where this test
    // sets no session for the runtime.
    EXPECT_EQ(media_format_for_extension(nullptr, out, sizeof out), 8004);
    EXPECT_EQ(media_format_for_extension("a.png", nullptr, 0), 8004);
    EXPECT_EQ(media_format_for_extension("a.png", out, sizeof out), 8011);

    // media_importer_accepts answers 0 when a pattern matches the file's extension and 1
    // otherwise; case is ignored, so ".MOV" matches "*.mov".
    const struct {
        const char* path;
        const char* filter;
        int answer;
    } filters[] = {
        { "C:\\m\\a.MOV", "*.mov|*.qt|", 0 },
        { "a.qt", "*.mov|*.qt|", 0 },
        { "a.avi", "*.avi;*.mpg", 0 },
        { "a.mpg", "*.avi;*.mpg", 1 }, // the last entry needs its separator
        { "a.mp", "*.mpg|", 1 },
        { "a.pg", "*.mpg|", 1 },
        { "a", "*.|", 0 },
        { "dir.x\\a", "*.x|", 1 },
    };
    // The extension must match whole, so "mp" and "pg" both miss "mpg". A name with no extension
    // matches "*.", and a dot in the folder part ("dir.x") gives the file name no extension.
    for (const auto& row : filters) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(media_importer_accepts(row.path, row.filter), row.answer);
    }
}

namespace {

// Linked media with the platform's media classes and a viewer, the download table, and a
// server on 127.0.0.1 that counts what it is asked.
class LinkedMediaTest : public MediaElementTest {
protected:
    // The test server answers the routes set in SetUp and counts the requests it receives.
    nettest::Server server;
    QovSession* media = nullptr;
    // The same 5 by 3 PNG is served at "/a.png" and written as "Media/c.png".
    Bytes png = mediatest::png_filled(5, 3, 0xFF112233u);

    std::string piece_text() override
    {
        std::string text = kMediaPiece;
        // Cutting at the last '}' drops the map's closing brace, so the three new icons are
        // appended inside the map. "Remote" and "Gone" hold the server's addresses and "Picture"
        // holds a local path; the brace is added back at the end.
        text.erase(text.rfind('}'));
        return text + "    icon display \"Remote\" {\n        code 1701 \"\\\""
            + server.url("/a.png")
            + "\\\"\"\n    }\n    icon display \"Gone\" {\n        code 1701 \"\\\""
            + server.url("/gone.png") + "\\\"\"\n    }\n    icon display \"Picture\" {\n"
            + "        code 1701 \"\\\":Media:c.png\\\"\"\n    }\n}\n";
    }
    void SetUp() override
    {
        MediaElementTest::SetUp();
        if (HasFatalFailure())
            return;
        // "/a.png" serves the PNG, and "/gone.png" answers with status 404.
        nettest::Route found, missing;
        found.body = std::string(png.begin(), png.end());
        missing.status = 404;
        server.route("/a.png", found);
        server.route("/gone.png", missing);
        // The download table is set up first, then the media session is made current, then the
        // viewer starts; TearDown undoes these in reverse.
        ASSERT_TRUE(urldl_init());
        pluginhost::open_builtin_session(&media, true);
        ASSERT_FALSE(HasFatalFailure());
        qov_runtime_set(media, media->registry);
        ASSERT_EQ(qov_viewer_start(), QOV_OK);
    }
    void TearDown() override
    {
        qov_viewer_stop();
        urldl_term();
        // media stays null if SetUp stopped before opening it, so the fixture's session is
        // restored only when it was actually replaced.
        if (media) {
            qov_runtime_set(session, session->registry);
            qov_session_close(media);
        }
        MediaElementTest::TearDown();
    }
    std::unique_ptr<MediaElement> linked(const char* icon)
    {
        // A path element bound to the named icon's property 1701.
        std::unique_ptr<MediaElement> element(media_element_new(1));
        EXPECT_EQ(element->bind(piece_icon(icon), 1701), 0);
        return element;
    }
    // open_asset's answer and type name.
    std::string asset_of(MediaElement& element)
    {
        IQovAsset* asset = nullptr;
        char type[32] = "junk";
        int r = element.open_asset(&asset, type, sizeof type);
        // Any returned asset is released at once. Only the answer and the type text are kept, for
        // example "0 picture", or "2 " for a failure that empties the type.
        if (asset)
            asset->vtbl->Release(asset);
        return std::to_string(r) + " " + type;
    }
};

TEST_F(LinkedMediaTest, AnAddressIsFetchedOnceAndServedFromTheDownloadTable)
{
    char text[64];
    // The format is taken from the address's name once its query and fragment are cut.
    EXPECT_EQ(linked("Holder")->format(text, sizeof text), 0);
    EXPECT_STREQ(text, "kQovCfFormat_PNG") << "cut at ? and #";

    std::unique_ptr<MediaElement> remote = linked("Remote");
    // The first asset fetches the address once and records it in the download table.
    EXPECT_EQ(asset_of(*remote), "0 picture");
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(urldl_cache_count(), 1);
    // Another element, its stream and its preload: all from the table.
    EXPECT_EQ(asset_of(*linked("Remote")), "0 picture");
    EXPECT_EQ(read_all(*remote), std::string(png.begin(), png.end()));
    EXPECT_EQ(remote->preload(0), 0);
    // After three more uses, the request count and the table size both stay at 1.
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(urldl_cache_count(), 1) << "recorded once";

    // An address that gives nothing records nothing.
    EXPECT_EQ(asset_of(*linked("Gone")), "2 ");
    EXPECT_EQ(linked("Gone")->preload(1), 2);
    EXPECT_EQ(urldl_cache_count(), 1);
}

// An address's stream is handed out before anything was asked of the server: it reads while
// the download runs. Once the download completed and the stream was let go, the bytes are the
// download table's, and the next stream of the address comes from there.
TEST_F(LinkedMediaTest, AnAddressesStreamIsHandedOutBeforeItsDownload)
{
    std::unique_ptr<MediaElement> remote = linked("Remote");
    IQovStream* stream = nullptr;
    ASSERT_EQ(remote->open_stream(&stream), 0);
    ASSERT_NE(stream, nullptr);
    // Handing out the stream makes no request and records nothing.
    EXPECT_EQ(server.requests(), 0) << "not fetched whole first";
    EXPECT_EQ(urldl_cache_count(), 0);
    ASSERT_EQ(stream->vtbl->Open(stream, 0, 0), QOV_OK);
    std::string got(png.size(), '\0');
    int32_t read = 0;
    // The first Read starts the download. The whole PNG arrives in one read, and the server has
    // been asked once.
    EXPECT_EQ(stream->vtbl->Read(stream, got.data(), int32_t(got.size()), &read), QOV_OK);
    EXPECT_EQ(got, std::string(png.begin(), png.end()));
    EXPECT_EQ(server.requests(), 1);
    stream->vtbl->Close(stream);
    stream->vtbl->Release(stream);

    // Once the stream is released, the completed download is in the table. A second stream of the
    // same element, and one of a new element, read it with no new request.
    EXPECT_EQ(read_all(*remote), std::string(png.begin(), png.end()));
    EXPECT_EQ(urldl_cache_count(), 1);
    EXPECT_EQ(read_all(*linked("Remote")), std::string(png.begin(), png.end()));
    EXPECT_EQ(server.requests(), 1);

    // A stream of an address that answers nothing fails where it is read.
    std::unique_ptr<MediaElement> gone = linked("Gone");
    ASSERT_EQ(gone->open_stream(&stream), 0);
    ASSERT_EQ(stream->vtbl->Open(stream, 0, 0), QOV_OK);
    // The "Gone" stream opens, but its first read fails with this result, and dropping the element
    // records nothing.
    EXPECT_EQ(stream->vtbl->Read(stream, got.data(), 1, &read), QovResult(0x80040053u));
    stream->vtbl->Close(stream);
    stream->vtbl->Release(stream);
    gone.reset();
    EXPECT_EQ(urldl_cache_count(), 1);
}

TEST_F(LinkedMediaTest, LocalFilesAreReadWholeOnlyWhenAskedAndFoundThroughTheSearch)
{
    std::unique_ptr<MediaElement> picture = linked("Picture");
    IQovStream* stream = nullptr;
    // "Picture" has no file yet, so both the stream and preload(1) answer 2.
    EXPECT_EQ(picture->open_stream(&stream), 2) << "not found";
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(picture->preload(1), 2);
    std::filesystem::create_directories(host("Media"));
    write_file("Media/c.png", png);
    // Once the file exists, the same element streams it without being bound again.
    EXPECT_EQ(read_all(*picture), std::string(png.begin(), png.end()));

    EXPECT_EQ(picture->preload(0), 0);
    EXPECT_EQ(urldl_cache_count(), 0) << "preload 0 does nothing";
    // preload(1) records the whole file in the table.
    EXPECT_EQ(picture->preload(1), 0);
    EXPECT_EQ(urldl_cache_count(), 1);
    DownloadEntry* entry = nullptr;
    // The entry is keyed by the expression's value ":Media:c.png", not by the file's location.
    ASSERT_EQ(urldl_cache_find(":Media:c.png", &entry), 0) << "under the path's value";
    // The file gone, the recorded bytes still make the asset.
    std::filesystem::remove(host("Media/c.png"));
    // With the file deleted, the asset is made from the recorded bytes, and a further preload(1)
    // adds no second entry.
    EXPECT_EQ(asset_of(*picture), "0 picture");
    EXPECT_EQ(picture->preload(1), 0);
    EXPECT_EQ(urldl_cache_count(), 1);
    // "Local" points at "Media/b.wav", which this fixture never writes, so its asset answers 2.
    EXPECT_EQ(asset_of(*linked("Local")), "2 ");
}

} // namespace
