// Plug-in objects saved in and loaded from movable blocks, with a persist fixture object whose
// size, bytes and answers each row sets.
#include "runtime/base/mem.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/persist.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// One object answering IQovUnknown and, when it has one, IQovPersist through the same table.
struct PersistFixture {
    // The table pointer is the object's first member, so the object's own address serves as an
    // IQovPersist* or IQovUnknown*, and of() can cast such a pointer straight back to the fixture.
    const IQovPersistVtbl* vtbl;
    // Starts at 1 for the test's own reference. The tests check it is back at 1 after each save or
    // load, which holds only if every successful query was matched by a release.
    int refs = 1;
    // When false, query refuses QOV_IID_PERSIST and the object answers only as IQovUnknown.
    bool has_persist = true;
    int32_t size = 0;
    QovResult size_result = QOV_OK;
    QovResult save_result = QOV_OK;
    std::string bytes, loaded;

    static PersistFixture* of(IQovPersist* self) { return reinterpret_cast<PersistFixture*>(self); }
    static QovResult QOV_CALL query(IQovPersist* self, const QovGuid* iid, void** out)
    {
        *out = nullptr;
        // Both identifiers are compared as whole GUIDs, byte for byte. IQovUnknown is granted even
        // when has_persist is false.
        if (!std::memcmp(iid, &QOV_IID_UNKNOWN, sizeof *iid)
            || (of(self)->has_persist && !std::memcmp(iid, &QOV_IID_PERSIST, sizeof *iid))) {
            of(self)->refs++;
            *out = self;
            return QOV_OK;
        }
        return QOV_E_NO_INTERFACE;
    }
    static uint32_t QOV_CALL add_ref(IQovPersist* self) { return uint32_t(++of(self)->refs); }
    // Only counts down and never frees anything, because every fixture lives on the test's stack.
    static uint32_t QOV_CALL release(IQovPersist* self) { return uint32_t(--of(self)->refs); }
    static QovResult QOV_CALL get_size(IQovPersist* self, int32_t* size)
    {
        *size = of(self)->size;
        return of(self)->size_result;
    }
    static QovResult QOV_CALL save(IQovPersist* self, IQovStream* stream)
    {
        // Writes its bytes in pieces of 100 and, like a careless plug-in, ignores the answers.
        const std::string& bytes = of(self)->bytes;
        stream->vtbl->Open(stream, 2, 0);
        // Each pass writes at most 100 bytes. For example, 250 bytes go out as 100, 100 and 50.
        for (size_t at = 0; at < bytes.size(); at += 100)
            stream->vtbl->Write(stream, bytes.data() + at,
                int32_t(std::min<size_t>(100, bytes.size() - at)), nullptr);
        stream->vtbl->Close(stream);
        return of(self)->save_result;
    }
    static QovResult QOV_CALL load(IQovPersist* self, IQovStream* stream)
    {
        // A refused Open is passed back unchanged, and nothing is read.
        QovResult r = stream->vtbl->Open(stream, 0, 0);
        if (r != QOV_OK)
            return r;
        int32_t end = 0, got = 0;
        // The whole stream is read in one call into a string sized to GetEnd's answer.
        stream->vtbl->GetEnd(stream, &end);
        of(self)->loaded.assign(size_t(end), 0);
        r = stream->vtbl->Read(stream, of(self)->loaded.data(), end, &got);
        stream->vtbl->Close(stream);
        return r;
    }
    // The entries are in slot order: the three IQovUnknown slots first, then get_size, save and
    // load. Every fixture shares this one static table.
    static constexpr IQovPersistVtbl kVtbl = { query, add_ref, release, get_size, save, load };
    PersistFixture()
        : vtbl(&kVtbl)
    {
    }
    IQovUnknown* unknown() { return reinterpret_cast<IQovUnknown*>(this); }
};

// Installs a built-in session as the runtime for each test. On the way out, it checks that the
// session's built-in objects are all gone.
struct PersistTest : ::testing::Test {
    QovSession* session = nullptr;
    void SetUp() override
    {
        pluginhost::open_builtin_session(&session);
        // The helper's ASSERTs return only from the helper, so a failed open is caught here before
        // the runtime is installed.
        if (!HasFatalFailure())
            qov_runtime_set(session, session->registry);
    }
    void TearDown() override
    {
        qov_runtime_set(nullptr, nullptr);
        qov_session_close(session);
        // Any stream object the save or load paths made but never released would show up in this
        // count.
        EXPECT_EQ(qov_builtin_live_objects(), 0);
    }
};

// Cycles through 23 letters. Since 23 does not divide 100, a 100-byte piece written at the wrong
// offset would not match: byte 100 is 'a' + 100 % 23 = 'i', not 'a'.
std::string pattern(size_t n)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++)
        s[i] = char('a' + i % 23);
    return s;
}

TEST_F(PersistTest, SaveAndLoadThroughABlock)
{
    struct Row {
        const char* name;
        bool has_persist;
        int32_t size;
        QovResult size_result, save_result;
        size_t bytes;
        QovResult code;
        int32_t saved; // -1: no block
    };
    // Size -1 is accepted as growable, while -5 is refused. A fixed size caps the writes, so 250
    // bytes against 150 gives QOV_E_BUFFER_FULL even though save ignores each write's answer. The
    // block ends at the bytes written, so 120 of 250 gives 120. Size 0, or no persist interface,
    // succeeds with no block.
    const Row rows[] = {
        { "growable", true, -1, QOV_OK, QOV_OK, 3000, QOV_OK, 3000 },
        { "fixed", true, 250, QOV_OK, QOV_OK, 250, QOV_OK, 250 },
        { "fixed, fewer bytes", true, 250, QOV_OK, QOV_OK, 120, QOV_OK, 120 },
        { "fixed, cut", true, 150, QOV_OK, QOV_OK, 250, QOV_E_BUFFER_FULL, -1 },
        { "failing save", true, 250, QOV_OK, QOV_E_READ_WRITE, 10, QOV_E_READ_WRITE, -1 },
        { "failing size", true, 250, QOV_E_OUT_OF_MEMORY, QOV_OK, 10, QOV_E_OUT_OF_MEMORY, -1 },
        { "bad size", true, -5, QOV_OK, QOV_OK, 10, QOV_E_INVALID_ARGUMENT, -1 },
        { "nothing to save", true, 0, QOV_OK, QOV_OK, 10, QOV_OK, -1 },
        { "no persist", false, 250, QOV_OK, QOV_OK, 10, QOV_OK, -1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PersistFixture object;
        object.has_persist = row.has_persist;
        object.size = row.size;
        object.size_result = row.size_result;
        object.save_result = row.save_result;
        object.bytes = pattern(row.bytes);
        // Both outputs are seeded with 77 so the test can see that every no-block path writes
        // zeros.
        uint32_t block = 77;
        int32_t size = 77;
        EXPECT_EQ(qov_save_to_handle(object.unknown(), &block, &size), row.code);
        EXPECT_EQ(object.refs, 1);
        if (row.saved < 0) {
            EXPECT_EQ(block, 0u);
            EXPECT_EQ(size, 0);
            continue;
        }
        ASSERT_NE(block, 0u);
        EXPECT_EQ(size, row.saved);
        // The block is exactly as long as the bytes saved, with no slack left from a fixed size.
        EXPECT_EQ(mem_size(MemHandle { block }), size_t(row.saved));
        PersistFixture copy;
        // A fresh fixture loads the block and must read back exactly the bytes the first object
        // saved.
        EXPECT_EQ(qov_load_from_handle(copy.unknown(), block, size), QOV_OK);
        EXPECT_EQ(copy.loaded, object.bytes);
        EXPECT_EQ(copy.refs, 1);
        EXPECT_EQ(mem_size(MemHandle { block }), 0u) << "the stream freed the block";
    }
    EXPECT_EQ(qov_builtin_live_objects(), 0);
}

TEST_F(PersistTest, LoadAlwaysTakesTheBlock)
{
    struct Row {
        const char* name;
        bool has_persist;
        int32_t size; // against a block of 8 bytes
        QovResult code;
    };
    const Row rows[] = {
        { "no persist", false, 8, QOV_OK },
        { "no size", true, 0, QOV_OK },
        { "size past the block", true, 9, QOV_E_INVALID_ARGUMENT },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PersistFixture object;
        object.has_persist = row.has_persist;
        // Every row hands over a fresh 8-byte block. Whether the load is refused or not, the block
        // must end up freed and nothing read into the object.
        MemHandle block = mem_alloc_copy("12345678", 8);
        EXPECT_EQ(qov_load_from_handle(object.unknown(), block.id, row.size), row.code);
        EXPECT_EQ(mem_size(block), 0u);
        // Even the "no persist" row with a full-size block reads nothing, so load is never
        // reached.
        EXPECT_TRUE(object.loaded.empty());
    }
}

} // namespace
