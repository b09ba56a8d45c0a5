// The registration cache's bytes: what a write gives for small trees (checked by hand), a round
// trip, damaged files refused whole, and writes cut at every byte.
#include "tests/pkernel/pkernel_fixture.h"
#include "tests/pkernel/registry_fixture.h"

#include <cstdio>
#include <functional>
#include <sys/stat.h>

namespace {

using namespace registry_fixture;

// Uppercase two-digit bytes joined by single spaces, the form the expected strings use; an empty
// vector gives "".
std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char b[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        text += (i ? " " : "") + std::string(b);
    }
    return text;
}

// Little-endian pieces of a cache file.
struct Bytes {
    std::vector<uint8_t> b;
    // Keeps only the low byte. u16 and u32 are built on it, so every field goes out low byte
    // first.
    Bytes& u8(uint32_t v)
    {
        b.push_back(uint8_t(v));
        return *this;
    }
    Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    // nul adds the terminating 0 byte; the signature leaves it out.
    Bytes& text(const std::string& t, bool nul = true)
    {
        b.insert(b.end(), t.begin(), t.end());
        return nul ? u8(0) : *this;
    }
    // 16 bytes without a NUL; every cache file begins with them.
    Bytes& signature() { return text("QovCacheWin32_32", false); }
    Bytes& symbol(uint32_t number, const std::string& key)
    {
        // The stored length counts the NUL, so "DirSpec" is written with length 8.
        return u32(number).u16(uint32_t(key.size() + 1)).text(key);
    }
    // A value header: key number, the value word, its size, type and a use count.
    Bytes& header(uint32_t key, uint32_t word, uint32_t size, uint32_t type)
    {
        // 12 bytes in all. The final use-count byte is always 1 here.
        return u32(key).u32(word).u16(size).u8(type).u8(1);
    }
    // 0xFFFFFFFF closes one level, so a whole file needs one marker per level opened.
    Bytes& end() { return u32(0xFFFFFFFF); }
};

struct CacheTest : RegistryFixture {
    // Stored under "O" as an object value, which the cache never writes, so the expected bytes
    // show it left out.
    CountedObject held;

    // A context with the registry open and nothing registered.
    void open_empty()
    {
        // stop() comes first, so any session the fixture or an earlier case opened is closed
        // before session is replaced.
        stop();
        ASSERT_EQ(qov_session_create(
                      nullptr, nullptr, &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, &session),
            QOV_OK);
        ASSERT_EQ(qov_registry_open(session), QOV_OK);
    }
    // One file with one library and two registrations; the first holds a text, an integer, an
    // object (never cached) and a nested dictionary.
    void add_one_library()
    {
        IQovRegistry* r = registry();
        IQovDict* file = nullptr;
        // OsType 3 and the two 32-bit numbers, which reappear little-endian as the 8-byte Date 11
        // 22 33 44 55 66 77 88 in the expected bytes.
        ASSERT_EQ(r->vtbl->AddFile(r, "T:\\p\\a.p32", 0x44332211, 0x88776655, 3, &file), QOV_OK);
        QovEntryPoints none {};
        IQovLibrary* lib = nullptr;
        ASSERT_EQ(qov_builtin_library_create(session, &none, &lib), QOV_OK);
        IQovDict* library = nullptr;
        ASSERT_EQ(r->vtbl->AddLibrary(r, file, lib, &library), QOV_OK);
        lib->vtbl->Release(lib);
        // Only the first field is set, so in the cache each GUID is one byte (C1, C2 or 11)
        // followed by fifteen zeros.
        const QovGuid c1 = { 0xC1, 0, 0, {} }, i1 = { 0x11, 0, 0, {} }, c2 = { 0xC2, 0, 0, {} };
        IQovDict* e1 = nullptr;
        IQovDict* e2 = nullptr;
        ASSERT_EQ(r->vtbl->AddEntry(r, library, &c1, &i1, &e1), QOV_OK);
        ASSERT_EQ(r->vtbl->AddEntry(r, library, &c2, &i1, &e2), QOV_OK);
        // "ab" with its NUL is 3 bytes, small enough for the 4-byte value word (61 62 00 00). The
        // 6-byte folder path, by contrast, follows the headers.
        ASSERT_EQ(e1->vtbl->Put(e1, QOV_TYPE_TEXT, "ab", 3, "N"), QOV_OK);
        int32_t five = 5;
        ASSERT_EQ(e1->vtbl->Put(e1, QOV_TYPE_INT32, &five, 4, "I"), QOV_OK);
        IQovUnknown* object = &held.iface;
        ASSERT_EQ(e1->vtbl->Put(e1, QOV_TYPE_OBJECT, &object, sizeof object, "O"), QOV_OK);
        IQovDict* sub = nullptr;
        // Capacity 2, so in the expected bytes the nested level opens with count 1, capacity 2.
        ASSERT_EQ(plugin_dict_create(session->allocator, session->symbols, 2, &sub), QOV_OK);
        uint8_t one = 1;
        ASSERT_EQ(sub->vtbl->Put(sub, QOV_TYPE_BYTE, &one, 1, "B"), QOV_OK);
        ASSERT_EQ(e1->vtbl->Put(e1, QOV_TYPE_DICT, &sub, sizeof sub, "S"), QOV_OK);
        sub->vtbl->Release(sub);
    }
    QovResult write(const char* path = kCache) { return qov_registry_write_cache(object(), path); }
    QovResult read(const char* path = kCache) { return qov_registry_read_cache(object(), path); }
};

TEST_F(CacheTest, TheBytesOfSmallTrees)
{
    struct Case {
        const char* name;
        bool one_library;
        const char* bytes;
    };
    // An empty registry is 24 bytes: the 16-byte signature, a symbol count of 0 and one end
    // marker. In the second case each level opens with two 32-bit words, its value count and then
    // its capacity.
    const Case cases[] = {
        { "an empty registry", false,
            // signature, no symbols, the folder level's end
            "51 6F 76 43 61 63 68 65 57 69 6E 33 32 5F 33 32 00 00 00 00 FF FF FF FF" },
        { "one library with two registrations", true,
            "51 6F 76 43 61 63 68 65 57 69 6E 33 32 5F 33 32 "
            // 16 symbols: number, length with the NUL, the key
            "10 00 00 00 "
            "01 00 00 00 0D 00 5F 72 74 5F 50 6C 65 78 61 52 65 66 00 " // _rt_PlexaRef
            "02 00 00 00 07 00 4F 73 54 79 70 65 00 " // OsType
            "03 00 00 00 02 00 4E 00 " // N
            "04 00 00 00 08 00 43 6C 61 73 73 49 44 00 " // ClassID
            "05 00 00 00 08 00 44 69 72 53 70 65 63 00 " // DirSpec
            "06 00 00 00 10 00 5F 72 74 5F 4B 65 65 70 49 6E 43 61 63 68 65 00 "
            "07 00 00 00 10 00 5F 72 74 5F 52 65 67 44 69 63 74 4C 69 73 74 00 "
            "08 00 00 00 02 00 53 00 " // S
            "09 00 00 00 09 00 46 69 6C 65 4E 61 6D 65 00 " // FileName
            "0A 00 00 00 02 00 42 00 " // B
            "0B 00 00 00 02 00 4F 00 " // O
            "0C 00 00 00 12 00 5F 72 74 5F 50 6C 65 78 61 44 69 63 74 4C 69 73 74 00 "
            "0D 00 00 00 11 00 5F 72 74 5F 46 69 6C 65 44 69 63 74 4C 69 73 74 00 "
            "0E 00 00 00 0C 00 49 6E 74 65 72 66 61 63 65 49 44 00 " // InterfaceID
            "0F 00 00 00 05 00 44 61 74 65 00 " // Date
            "10 00 00 00 02 00 49 00 " // I
            // the folder: 1 value of capacity 5; DirSpec, a 6-byte text "T:\p\"
            "01 00 00 00 05 00 00 00 05 00 00 00 00 00 00 00 06 00 09 01 "
            "54 3A 5C 70 5C 00 "
            // the file: OsType 3 in its word, Date (8 bytes), FileName "a.p32"
            "03 00 00 00 06 00 00 00 "
            "02 00 00 00 03 00 00 00 04 00 03 01 "
            "0F 00 00 00 00 00 00 00 08 00 05 01 "
            "09 00 00 00 00 00 00 00 06 00 09 01 "
            "11 22 33 44 55 66 77 88 61 2E 70 33 32 00 "
            // the library: nothing cached, capacity 4
            "00 00 00 00 04 00 00 00 "
            // the later registration first: InterfaceID, ClassID C2
            "02 00 00 00 06 00 00 00 "
            "0E 00 00 00 00 00 00 00 10 00 07 01 "
            "04 00 00 00 00 00 00 00 10 00 07 01 "
            "11 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "C2 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            // the first: S nested, I 5, N "ab" in its word, the GUIDs; O left out
            "05 00 00 00 06 00 00 00 "
            "08 00 00 00 00 00 00 00 04 00 01 01 "
            "10 00 00 00 05 00 00 00 04 00 03 01 "
            "03 00 00 00 61 62 00 00 03 00 09 01 "
            "0E 00 00 00 00 00 00 00 10 00 07 01 "
            "04 00 00 00 00 00 00 00 10 00 07 01 "
            "01 00 00 00 02 00 00 00 0A 00 00 00 01 00 00 00 01 00 06 01 " // S: B 1
            "11 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "C1 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            // the ends of the registration, library, file and folder levels
            "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_empty();
        if (c.one_library)
            add_one_library();
        ASSERT_EQ(write(), QOV_OK);
        EXPECT_EQ(hex(read_bytes("cache.mch")), c.bytes);
        // The write goes through cache.mch.new, and none may remain once it returns.
        EXPECT_FALSE(fs::exists(temp + "/cache.mch.new"));
        std::string tree = qovscan_tree_text(object());
        // Reading the file back must reproduce the very tree text the write started from.
        ASSERT_EQ(read(), QOV_OK);
        EXPECT_EQ(qovscan_tree_text(object()), tree);
    }
}

TEST_F(CacheTest, ARoundTripKeepsTheTreeInItsOrder)
{
    put("basic.p32", "plug/basic.p32");
    put("noexports.p32", "plug/noexports.p32");
    put_text("plug/readme.txt", "read me\n");
    put("basic.p32", "plug/a/deeper.p32");
    ASSERT_EQ(start(), QOV_OK);
    std::string tree = qovscan_tree_text(object());
    ASSERT_EQ(write(), QOV_OK);
    std::vector<uint8_t> first = read_bytes("cache.mch");
    stop();

    open_empty();
    ASSERT_EQ(read(), QOV_OK);
    EXPECT_EQ(qovscan_tree_text(object()), tree);
    EXPECT_NE(tree.find("classinfo 6"), std::string::npos); // the class table came along
    // Written again, the same tree and the same size (entries may come in another order).
    ASSERT_EQ(write("T:\\again.mch"), QOV_OK);
    std::vector<uint8_t> again = read_bytes("again.mch");
    EXPECT_EQ(again.size(), first.size());
    open_empty();
    ASSERT_EQ(read("T:\\again.mch"), QOV_OK);
    EXPECT_EQ(qovscan_tree_text(object()), tree);
    // A cache written after a read numbers its symbols as it read them: from then on the
    // bytes stay the same.
    ASSERT_EQ(write("T:\\third.mch"), QOV_OK);
    EXPECT_EQ(read_bytes("third.mch"), again);
}

// A session that changed nothing leaves the cache it read in place (once its symbols are
// numbered as a read leaves them); one that changed the tree replaces it.
TEST_F(CacheTest, OnlyAChangedTreeReplacesTheCache)
{
    // A replaced cache is a new file with a new inode, while a cache left in place keeps its
    // inode.
    auto inode = [&] {
        struct stat info { };
        EXPECT_EQ(::stat((temp + "/cache.mch").c_str(), &info), 0);
        return info.st_ino;
    };
    put("basic.p32", "plug/basic.p32");
    ASSERT_EQ(start(), QOV_OK);
    // The first start scans and writes. The second reads that cache and writes it again, with the
    // symbols numbered as a read leaves them.
    stop(); // written after a scan
    ASSERT_EQ(start(), QOV_OK);
    stop(); // written after a read
    std::vector<uint8_t> written = read_bytes("cache.mch");
    ino_t first = inode();
    // Runs that change nothing must keep the same file: inode and bytes alike.
    for (int run = 0; run < 2; run++) {
        ASSERT_EQ(start(), QOV_OK);
        stop();
        EXPECT_EQ(inode(), first) << run;
        EXPECT_EQ(read_bytes("cache.mch"), written) << run;
        EXPECT_FALSE(fs::exists(temp + "/cache.mch.new"));
    }
    // A second plug-in changes the tree, so the next stop must write a new file.
    put("basic.p32", "plug/second.p32");
    ASSERT_EQ(start(), QOV_OK);
    stop();
    EXPECT_NE(inode(), first);
    EXPECT_NE(read_bytes("cache.mch"), written);
}

// A folder "T:\" with one file "f" of one library holding one registration whose values the
// case gives; end markers close every level.
Bytes valid_file(const std::function<void(Bytes&)>& values = nullptr, uint32_t value_count = 0)
{
    // Four symbols numbered 1 to 4. Each level that follows is its value count and capacity, then
    // its value headers.
    Bytes b;
    b.signature()
        .u32(4)
        .symbol(1, "DirSpec")
        .symbol(2, "FileName")
        .symbol(3, "V")
        .symbol(4, "PlexaClassInfo");
    // Count 1, capacity 1. The folder text is 4 bytes with its NUL, so it fits the value word.
    b.u32(1).u32(1).header(1, 0x005C3A54, 4, QOV_TYPE_TEXT); // the folder "T:\\" in its word
    b.u32(1).u32(1).header(2, 0x66, 2, QOV_TYPE_TEXT); // the file "f"
    // A library level with no values and room for one.
    b.u32(0).u32(1); // the library
    // The capacity is one more than the count. "more values than room" and "room above 32767"
    // overwrite exactly this last word.
    b.u32(value_count).u32(value_count + 1);
    if (values)
        values(b);
    // Four markers close registration, library, file and folder.
    return b.end().end().end().end();
}

TEST_F(CacheTest, DamagedFilesAreRefusedWhole)
{
    using Build = std::function<Bytes()>;
    // Builds a valid file whose registration holds the values the lambda writes, with count giving
    // how many.
    auto entry = [](std::function<void(Bytes&)> values, uint32_t count = 1) {
        return [=] { return valid_file(values, count); };
    };
    struct Case {
        const char* name;
        Build build;
        bool ok;
    };
    // Key sizes count the NUL, so 260 'k's make a 261-byte key, one past the 260 accepted.
    // Dictionaries may nest 8 deep but not 9. Class tables must be whole 40-byte entries ending in
    // a zero entry. A capacity must hold its count and stay at most 32767.
    const Case cases[] = {
        { "the base file", [] { return valid_file(); }, true },
        { "a byte value", entry([](Bytes& b) { b.header(3, 7, 1, QOV_TYPE_BYTE); }), true },
        { "a class table of one entry and the zero one", entry([](Bytes& b) {
             // 80 bytes are two 40-byte entries: the first starts with 1, and the second is all
             // zero and ends the table.
             b.header(4, 0, 80, QOV_TYPE_BLOCK).u32(1).b.resize(b.b.size() + 76);
         }),
            true },
        { "another signature",
            [] {
                Bytes b = valid_file();
                // Index 15 is the signature's last byte.
                b.b[15] = '3';
                return b;
            },
            false },
        { "cut short",
            [] {
                Bytes b = valid_file();
                b.b.resize(b.b.size() - 1);
                return b;
            },
            false },
        { "bytes after the tree", [] { return valid_file().u8(0); }, false },
        { "a level left open",
            [] {
                Bytes b = valid_file();
                // Drops the last end marker, so the folder level never closes.
                b.b.resize(b.b.size() - 4);
                return b;
            },
            false },
        { "more symbols than bytes",
            [] { return Bytes().signature().u32(0x7FFFFFFF).symbol(1, "A").end(); }, false },
        { "symbol number 0", [] { return Bytes().signature().u32(1).symbol(0, "A").end(); },
            false },
        { "a symbol number above the count",
            [] { return Bytes().signature().u32(1).symbol(2, "A").end(); }, false },
        { "a symbol number twice",
            [] { return Bytes().signature().u32(2).symbol(1, "A").symbol(1, "B").end(); }, false },
        { "a key of length 0", [] { return Bytes().signature().u32(1).u32(1).u16(0).end(); },
            false },
        { "a key of 261 bytes",
            [] { return Bytes().signature().u32(1).symbol(1, std::string(260, 'k')).end(); },
            false },
        { "a key of 260 bytes",
            [] { return Bytes().signature().u32(1).symbol(1, std::string(259, 'k')).end(); },
            true },
        { "a key without its NUL",
            [] { return Bytes().signature().u32(1).u32(1).u16(2).text("AB", false).end(); },
            false },
        { "a NUL inside a key",
            [] { return Bytes().signature().u32(1).u32(1).u16(3).text("A").text("B").end(); },
            false },
        { "more values than room", entry([](Bytes& b) {
             // Swaps the capacity for 0, below the one value that follows.
             b.b.resize(b.b.size() - 4);
             b.u32(0).header(3, 7, 1, QOV_TYPE_BYTE);
         }),
            false },
        { "room above 32767", entry([](Bytes& b) {
             b.b.resize(b.b.size() - 4);
             // 32768 is one past the largest capacity accepted.
             b.u32(32768).header(3, 7, 1, QOV_TYPE_BYTE);
         }),
            false },
        { "a key number nobody has", entry([](Bytes& b) { b.header(5, 7, 1, QOV_TYPE_BYTE); }),
            false },
        { "type 0", entry([](Bytes& b) { b.header(3, 7, 1, 0); }), false },
        { "type 13", entry([](Bytes& b) { b.header(3, 7, 1, 13); }), false },
        { "an object (type 2)", entry([](Bytes& b) { b.header(3, 0, 4, QOV_TYPE_OBJECT); }),
            false },
        { "an integer of 3 bytes", entry([](Bytes& b) { b.header(3, 7, 3, QOV_TYPE_INT32); }),
            false },
        { "a GUID of 15 bytes",
            entry([](Bytes& b) { b.header(3, 0, 15, QOV_TYPE_GUID).b.resize(b.b.size() + 15); }),
            false },
        { "an empty block", entry([](Bytes& b) { b.header(3, 0, 0, QOV_TYPE_BLOCK); }), false },
        { "a short text without its NUL",
            entry([](Bytes& b) { b.header(3, 0x41414141, 4, QOV_TYPE_TEXT); }), false },
        { "a long text without its NUL",
            entry([](Bytes& b) { b.header(3, 0, 5, QOV_TYPE_TEXT).text("ABCDE", false); }), false },
        { "a nested dictionary's word of 8 bytes",
            entry([](Bytes& b) { b.header(3, 0, 8, QOV_TYPE_DICT).end(); }), false },
        { "a class table of 41 bytes",
            entry([](Bytes& b) { b.header(4, 0, 41, QOV_TYPE_BLOCK).b.resize(b.b.size() + 41); }),
            false },
        { "a class table without the zero entry", entry([](Bytes& b) {
             // 40 bytes hold one entry whose first word is 1, so no zero entry ends the table.
             b.header(4, 0, 40, QOV_TYPE_BLOCK).u32(1).b.resize(b.b.size() + 36);
         }),
            false },
        { "a class table in a value word",
            entry([](Bytes& b) { b.header(4, 0, 4, QOV_TYPE_BLOCK); }), false },
        { "a class table as a text",
            entry([](Bytes& b) { b.header(4, 0, 40, QOV_TYPE_TEXT).b.resize(b.b.size() + 40); }),
            false },
        { "dictionaries nested 8 deep", entry([](Bytes& b) {
             // Each level is a dictionary header followed by its own count 1 and capacity 1; the
             // byte value sits in the deepest.
             for (int i = 0; i < 8; i++)
                 b.header(3, 0, 4, QOV_TYPE_DICT).u32(1).u32(1);
             b.header(3, 7, 1, QOV_TYPE_BYTE);
         }),
            true },
        { "dictionaries nested 9 deep", entry([](Bytes& b) {
             for (int i = 0; i < 9; i++)
                 b.header(3, 0, 4, QOV_TYPE_DICT).u32(1).u32(1);
             b.header(3, 7, 1, QOV_TYPE_BYTE);
         }),
            false },
        { "a folder without its path",
            [] {
                return Bytes()
                    .signature()
                    .u32(1)
                    .symbol(1, "X")
                    .u32(1)
                    .u32(1)
                    .header(1, 7, 1, QOV_TYPE_BYTE)
                    .end()
                    .end();
            },
            false },
        { "a file name with a folder in it",
            [] {
                Bytes b = valid_file();
                // Every 'f' byte becomes a backslash, so the file's name now carries a folder
                // separator.
                std::replace(b.b.begin(), b.b.end(), uint8_t('f'), uint8_t('\\'));
                return b;
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = c.build();
        SCOPED_TRACE(hex(b.b));
        write_bytes("cache.mch", b.b);
        // A fresh empty registry for each case, so a refused read can be seen to leave nothing
        // behind.
        open_empty();
        QovResult result = read();
        EXPECT_EQ(result == QOV_OK, c.ok) << std::hex << result;
        if (!c.ok) {
            // Refused whole: nothing read before the damage stays in the tree.
            EXPECT_EQ(qovscan_tree_text(object()), "");
        }
        stop();
    }
    // A damaged cache costs nothing but the registration: everything is registered afresh.
    put("basic.p32", "plug/basic.p32");
    // The base file plus one trailing byte, which the read refuses.
    write_bytes("cache.mch", valid_file().u8(0).b);
    ASSERT_EQ(start(), QOV_OK);
    // The scan still registers the plug-in, loading its library and both its registrations.
    EXPECT_TRUE(loaded(library("T:\\plug\\basic.p32")));
    EXPECT_EQ(entries("T:\\plug\\basic.p32").size(), 2u);
}

TEST_F(CacheTest, AWriteCutAtEveryByteLeavesOneWholeCache)
{
    put("basic.p32", "plug/basic.p32");
    ASSERT_EQ(start(), QOV_OK);
    stop(); // the old cache
    std::vector<uint8_t> old_bytes = read_bytes("cache.mch");
    put_text("plug/readme.txt", "read me\n");
    ASSERT_EQ(start(), QOV_OK);
    ASSERT_EQ(write("T:\\whole.mch"), QOV_OK);
    std::vector<uint8_t> new_bytes = read_bytes("whole.mch");
    ASSERT_NE(new_bytes, old_bytes);
    // Limits run from 0 through the full size. Whatever the result, cache.mch must then hold
    // exactly the old bytes or exactly the new.
    for (uint64_t limit = 0; limit <= new_bytes.size(); limit++) {
        SCOPED_TRACE(limit);
        plat::file_fail_writes_after(limit);
        QovResult result = write();
        plat::file_fail_writes_after(0);
        std::vector<uint8_t> now = read_bytes("cache.mch");
        if (result == QOV_OK) {
            EXPECT_EQ(now, new_bytes);
            // Puts the old cache back, so the next limit again starts from the old bytes.
            write_bytes("cache.mch", old_bytes);
        } else {
            EXPECT_EQ(now, old_bytes);
        }
        EXPECT_FALSE(fs::exists(temp + "/cache.mch.new"));
        // Stops at the first failing limit rather than repeating the report for every later byte.
        if (testing::Test::HasFailure())
            break;
    }
}

} // namespace
