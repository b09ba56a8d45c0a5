/*
 * Keeps one process-wide jump stack as a tag-list block in s_stack and converts it to and from
 * bytes and files. A push builds a record list of two file references and optional pattern text.
 * It then copies the old stack aside, adds the record under tag 100 plus the new count and
 * rewrites the count, replacing s_stack only when every step worked. A pop reads the top record
 * back into specs before lowering the count and deleting its tag. Bytes from a file or a caller
 * must pass a full soundness check before becoming the stack, and a failed check there leaves no
 * stack at all.
 */
#include "runtime/engine/jumps/jump_stack.h"

#include "runtime/base/errcode.h"
#include "runtime/base/trace.h"
#include "runtime/calc/fn/fn_file.h"
#include "runtime/files/file.h"
#include "runtime/files/file_ops.h"
#include "runtime/files/fspec_func.h"
#include "runtime/pieces/fileref.h"

#include <cstring>
#include <memory>

namespace {

// The stack list keeps its count under tag 1 and record n under tag 100 + n, so the first record
// sits at 101; inside a record, tags 1, 2 and 3 hold the piece reference, the records reference
// and the pattern text.
constexpr uint16_t kStackCountTag = 1;
constexpr uint16_t kStackFirstTag = 101;
constexpr uint16_t kRecordPieceTag = 1;
constexpr uint16_t kRecordRecordsTag = 2;
constexpr uint16_t kRecordPatternsTag = 3;
// Tags stop at 65535, so the count does too.
constexpr int kMaxRecords = 65535 - 100;
// A stack file larger than this is not one the runtime wrote.
constexpr int64_t kMaxStackFile = 64 << 20;

// Null when there is no stack; the functions here read it through list_bytes, so a null list reads
// as a count of zero.
TagList s_stack {};
// Set only around the push inside jump_stack_save_with_top, so trace_count writes nothing for that
// temporary record.
bool s_quiet = false; // a push that only builds a file's stack writes no trace line

struct FileRefDeleter {
    void operator()(FileRef* ref) const { pfs_fileref_destroy(ref); }
};
using FileRefPtr = std::unique_ptr<FileRef, FileRefDeleter>;

// The bytes of a list block; a null block has none.
std::vector<uint8_t> list_bytes(TagList list)
{
    if (!list)
        return {};
    const auto* data = static_cast<const uint8_t*>(mem_lock(list));
    // taglist_size gives the list's used length, which can be less than the memory block's size,
    // so only the list's own bytes are copied; a failed lock gives zero bytes.
    size_t size = data ? taglist_size(data, mem_size(list)) : 0;
    std::vector<uint8_t> bytes(data, data + size);
    mem_unlock(list);
    return bytes;
}

// Converts a spec into a file reference and writes its stored form into out; FileRefPtr destroys
// the reference on every return, and a spec that cannot be set returns its error before anything
// is written.
int spec_to_ref_bytes(FileSpec* fspec, std::vector<uint8_t>& out)
{
    FileRefPtr ref(pfs_fileref_new());
    if (!ref)
        return kErrOutOfMemory;
    int error = pfs_fileref_set_spec(ref.get(), fspec);
    if (error == 0)
        pfs_fileref_write(ref.get(), out);
    return error;
}

// The file reference under the tag as a new fspec; 8004 for a missing or unreadable one.
int ref_to_spec(const uint8_t* record, size_t bytes, uint16_t tag, FileSpec** out)
{
    // A zero length covers both an absent tag and an empty item, and both count as a bad
    // reference.
    uint16_t length = taglist_item_length(record, bytes, tag);
    if (length == 0)
        return kErrBadValue;
    std::vector<uint8_t> data(length);
    taglist_get(record, bytes, tag, data.data(), length);
    FileRefPtr ref(pfs_fileref_new());
    if (!ref)
        return kErrOutOfMemory;
    if (pfs_fileref_read(ref.get(), data.data(), data.size()) != 0)
        return kErrBadValue;
    FileSpec* fspec = nullptr;
    int error = fspec_from_fileref(ref.get(), &fspec, nullptr);
    // Any conversion failure other than running out of memory is folded into kErrBadValue, and a
    // partly made spec is freed so *out is left as it was.
    if (error != 0) {
        fspec_free(fspec);
        return error == kErrOutOfMemory ? error : kErrBadValue;
    }
    *out = fspec;
    return 0;
}

uint16_t read_count(const uint8_t* stack, size_t bytes)
{
    uint16_t count = 0;
    // The count is taken only when the item is exactly two bytes; a missing or oddly sized count
    // reads as 0, so the stack looks empty.
    if (taglist_item_length(stack, bytes, kStackCountTag) == sizeof count)
        taglist_get(stack, bytes, kStackCountTag, &count, sizeof count);
    return count;
}

// The record under the tag, copied out of the stack's bytes.
std::vector<uint8_t> record_at(const std::vector<uint8_t>& stack, uint16_t tag)
{
    uint16_t length = taglist_item_length(stack.data(), stack.size(), tag);
    // An absent tag gives an empty vector, which jump_record_read_specs and record_is_sound reject
    // as unreadable.
    std::vector<uint8_t> record(length);
    if (length)
        taglist_get(stack.data(), stack.size(), tag, record.data(), length);
    return record;
}

bool record_is_sound(const std::vector<uint8_t>& record)
{
    // A record passes when it is a valid list and both file references convert to specs; the specs
    // are freed at once because only their readability matters, and the pattern text is not
    // examined.
    if (record.empty() || taglist_check(record.data(), record.size()) != 0)
        return false;
    for (uint16_t tag : { kRecordPieceTag, kRecordRecordsTag }) {
        FileSpec* fspec = nullptr;
        if (ref_to_spec(record.data(), record.size(), tag, &fspec) != 0)
            return false;
        fspec_free(fspec);
    }
    return true;
}

// Filled in one pass over the stack: count is the stored count, records the number of tags from
// 101 to 100 + count, and stray is set by any other tag.
struct RecordCensus {
    uint16_t count = 0;
    int records = 0;
    bool stray = false; // a tag that is neither the count nor within it
};

int census_visit(uint16_t tag, const uint8_t*, uint16_t, void* user, uint32_t*)
{
    auto* census = static_cast<RecordCensus*>(user);
    // Returning 1 on every item keeps the walk going to the end; the count tag is neither a record
    // nor stray.
    if (tag == kStackCountTag)
        return 1;
    if (tag >= kStackFirstTag && tag < kStackFirstTag + census->count)
        ++census->records;
    else
        census->stray = true;
    return 1;
}

// Whether the bytes are one whole stack the runtime could have written.
bool stack_is_sound(const std::vector<uint8_t>& stack)
{
    // The list must check, fill the whole buffer with no trailing bytes, and hold a two-byte
    // count.
    if (stack.empty() || taglist_check(stack.data(), stack.size()) != 0
        || taglist_size(stack.data(), stack.size()) != stack.size()
        || taglist_item_length(stack.data(), stack.size(), kStackCountTag) != sizeof(uint16_t))
        return false;
    RecordCensus census;
    census.count = read_count(stack.data(), stack.size());
    // Above kMaxRecords (65435) a record tag would pass 65535, since 100 + 65435 = 65535 is the
    // last tag allowed.
    if (census.count > kMaxRecords)
        return false;
    taglist_for_each_locked(stack.data(), stack.size(), census_visit, &census, nullptr);
    // Every other tag must be a record tag in range and their number must equal the count: for
    // count 2, tags 101 and 102 alone pass, while 101 alone or an extra 103 fails.
    if (census.stray || census.records != census.count)
        return false;
    // Each record is then checked in turn, and the first unsound one rejects the whole stack.
    for (int i = 0; i < census.count; ++i)
        if (!record_is_sound(record_at(stack, uint16_t(kStackFirstTag + i))))
            return false;
    return true;
}

void trace_count()
{
    if (!s_quiet && trace_on(kTraceJump))
        trace_line(kTraceJump, "jump stack " + std::to_string(jump_stack_count()));
}

// Reads the file whole; an empty file or one over kMaxStackFile (64 << 20, 67108864 bytes) is
// refused before any read, which also keeps the length within int32_t for file_read, and a short
// read fails. The file is closed on every path after a successful open.
bool read_file_bytes(const std::string& path, std::vector<uint8_t>& out)
{
    FileSpec* fspec = nullptr;
    if (fspec_from_path(path.c_str(), &fspec) != 0) {
        fspec_free(fspec);
        return false;
    }
    FileHandle file = file_open(fspec, kFileModeRead);
    fspec_free(fspec);
    if (!file)
        return false;
    int64_t length = file_length(file.handle, file.kind);
    bool ok = length > 0 && length <= kMaxStackFile;
    if (ok) {
        out.resize(size_t(length));
        ok = file_read(file.handle, file.kind, out.data(), int32_t(length), kFileBegin, 0)
            == int32_t(length);
    }
    file_close(file.handle, file.kind);
    return ok;
}

bool stack_from_file(const std::string& path, std::vector<uint8_t>& stack)
{
    return read_file_bytes(path, stack) && stack_is_sound(stack);
}

} // namespace

int jump_record_write_specs(TagList* record, FileSpec* piece, FileSpec* records)
{
    std::vector<uint8_t> piece_ref;
    std::vector<uint8_t> records_ref;
    // Both references are built before the record is touched, so a bad spec returns without
    // creating or changing it; a record made here stays with the caller even when a later put
    // fails.
    if (int error = spec_to_ref_bytes(piece, piece_ref))
        return error;
    if (int error = spec_to_ref_bytes(records, records_ref))
        return error;
    if (!*record && !(*record = taglist_new()))
        return kErrOutOfMemory;
    if (!taglist_put(record, kRecordPieceTag, piece_ref.data(), uint32_t(piece_ref.size()))
        || !taglist_put(
            record, kRecordRecordsTag, records_ref.data(), uint32_t(records_ref.size())))
        return kErrOutOfMemory;
    return 0;
}

int jump_record_read_specs(
    const uint8_t* record, size_t bytes, FileSpec** piece, FileSpec** records)
{
    *piece = nullptr;
    *records = nullptr;
    if (!record || taglist_check(record, bytes) != 0)
        return kErrBadValue;
    // The outs were cleared first, so every failure leaves them null; when the records reference
    // fails, the piece spec already made is freed.
    if (int error = ref_to_spec(record, bytes, kRecordPieceTag, piece))
        return error;
    if (int error = ref_to_spec(record, bytes, kRecordRecordsTag, records)) {
        fspec_free(*piece);
        *piece = nullptr;
        return error;
    }
    return 0;
}

bool jump_stack_push(FileSpec* piece, FileSpec* records, const char* patterns)
{
    int count = jump_stack_count();
    // Refusing at kMaxRecords keeps the new tag 100 + new_count within 65535.
    if (count >= kMaxRecords)
        return false;
    TagList record {};
    // The record is built in its own list, copied out as bytes and freed before the stack is
    // touched, so a failure here changes nothing; null or empty patterns store no tag 3.
    bool ok = jump_record_write_specs(&record, piece, records) == 0
        && (!patterns || !*patterns || taglist_put_string(&record, kRecordPatternsTag, patterns));
    std::vector<uint8_t> record_bytes = ok ? list_bytes(record) : std::vector<uint8_t> {};
    taglist_free(record);
    if (!ok)
        return false;
    // The new stack is built aside, so a failure leaves the old one whole.
    std::vector<uint8_t> old = list_bytes(s_stack);
    TagList stack = old.empty() ? taglist_new() : mem_alloc_copy(old.data(), old.size());
    // With count 2 the record goes under tag 103 and the count becomes 3; the count is written
    // after the record, so a failed record put never leaves a count past the records.
    uint16_t new_count = uint16_t(count + 1);
    ok = stack
        && taglist_put(
            &stack, uint16_t(100 + new_count), record_bytes.data(), uint32_t(record_bytes.size()))
        && taglist_put(&stack, kStackCountTag, &new_count, sizeof new_count);
    if (!ok) {
        taglist_free(stack);
        return false;
    }
    // Only after both puts succeed is the old list freed and replaced.
    taglist_free(s_stack);
    s_stack = stack;
    trace_count();
    return true;
}

bool jump_stack_pop(FileSpec** piece, FileSpec** records, std::string* patterns)
{
    *piece = nullptr;
    *records = nullptr;
    int count = jump_stack_count();
    if (count == 0)
        return false;
    std::vector<uint8_t> stack = list_bytes(s_stack);
    uint16_t tag = uint16_t(100 + count);
    std::vector<uint8_t> record = record_at(stack, tag);
    // An unreadable top record stops here before anything changes, with both outs null.
    if (jump_record_read_specs(record.data(), record.size(), piece, records) != 0)
        return false;
    if (patterns) {
        uint16_t length = taglist_item_length(record.data(), record.size(), kRecordPatternsTag);
        std::string text(length, '\0');
        if (length)
            taglist_get(record.data(), record.size(), kRecordPatternsTag, text.data(), length);
        // Assigning from c_str stops at the first NUL, so the terminator stored with the text is
        // dropped and an absent tag gives an empty string.
        patterns->assign(text.c_str());
    }
    uint16_t new_count = uint16_t(count - 1);
    // The count is lowered before the record is deleted; when that put fails the new specs are
    // freed and the record stays, so the stack is as before.
    if (!taglist_put(&s_stack, kStackCountTag, &new_count, sizeof new_count)) {
        fspec_free(*piece);
        fspec_free(*records);
        *piece = *records = nullptr;
        return false;
    }
    taglist_delete(s_stack, tag);
    trace_count();
    return true;
}

bool jump_stack_is_empty() { return jump_stack_count() == 0; }

int jump_stack_count()
{
    std::vector<uint8_t> stack = list_bytes(s_stack);
    return stack.empty() ? 0 : read_count(stack.data(), stack.size());
}

std::vector<uint8_t> jump_stack_bytes() { return list_bytes(s_stack); }

bool jump_stack_set_bytes(const uint8_t* bytes, size_t size)
{
    // The old stack is dropped first, so unsound bytes leave no stack rather than the previous
    // one.
    jump_stack_free();
    std::vector<uint8_t> stack(bytes, bytes + size);
    if (!stack_is_sound(stack))
        return false;
    s_stack = mem_alloc_copy(stack.data(), stack.size());
    return bool(s_stack);
}

uint32_t jump_stack_save_with_top(const std::string& path, FileSpec* piece, FileSpec* records)
{
    // The bytes are taken before the push so the stack can be rebuilt exactly afterwards.
    std::vector<uint8_t> before = list_bytes(s_stack);
    s_quiet = true;
    bool pushed = jump_stack_push(piece, records, nullptr);
    s_quiet = false;
    if (!pushed)
        return kErrOutOfMemory;
    uint32_t error = jump_stack_save(path);
    // The pushed stack is discarded and rebuilt from the earlier bytes whether or not the save
    // worked; empty earlier bytes restore no stack.
    taglist_free(s_stack);
    s_stack = before.empty() ? TagList {} : mem_alloc_copy(before.data(), before.size());
    return error;
}

uint32_t jump_stack_save(const std::string& path)
{
    std::vector<uint8_t> stack = list_bytes(s_stack);
    // With no stack the file is deleted instead, so a later load finds nothing; delete codes 2 and
    // 3 count as success, and a path that gives no spec returns 0 without deleting.
    if (stack.empty()) {
        FileSpec* fspec = nullptr;
        uint32_t error = fspec_from_path(path.c_str(), &fspec) == 0 ? file_delete(fspec) : 0;
        fspec_free(fspec);
        return error == 2 || error == 3 ? 0 : error;
    }
    return fn_file_save_whole(path, std::string(stack.begin(), stack.end()));
}

bool jump_stack_load(const std::string& path)
{
    std::vector<uint8_t> stack;
    if (!stack_from_file(path, stack)) {
        // A file that fails to read or check frees the current stack too.
        jump_stack_free();
        return false;
    }
    return jump_stack_set_bytes(stack.data(), stack.size());
}

FileSpec* jump_stack_peek_file(const std::string& path)
{
    std::vector<uint8_t> stack;
    if (!stack_from_file(path, stack))
        return nullptr;
    // Works on the file's bytes alone, so s_stack is never touched; the records spec is freed and
    // the caller owns the returned piece spec.
    uint16_t count = read_count(stack.data(), stack.size());
    if (count == 0)
        return nullptr;
    std::vector<uint8_t> record = record_at(stack, uint16_t(100 + count));
    FileSpec* piece = nullptr;
    FileSpec* records = nullptr;
    if (jump_record_read_specs(record.data(), record.size(), &piece, &records) != 0)
        return nullptr;
    fspec_free(records);
    return piece;
}

void jump_stack_free()
{
    taglist_free(s_stack);
    s_stack = {};
}
