// Bytes as a program of stream operations over a memory stream (fixed or growable) and a chunk
// stream over records of a fixed piece file (packed and raw, written once by the piece maker),
// each checked against a model: every answer code, every count and every byte read.
#include "fuzz/pkernel_fuzz.h"
#include "fuzz/plugin_fuzz.h"
#include "fuzz/scratch.h"
#include "platform/kernel/path.h"
#include "runtime/base/idset.h"
#include "runtime/base/mem.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/store/fhdr.h"
#include "runtime/store/rec_store.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace qov_builtin;

// Creates an instance of klass through the fuzz plug-in session and returns its iid interface;
// creation must answer QOV_OK.
void* make(const QovGuid& klass, const QovGuid& iid)
{
    void* out = nullptr;
    check(qov_create_instance(fuzz_plugin_session(), &klass, &iid, &out) == QOV_OK);
    return out;
}

// The streams are made once: a detached memory stream and a closed chunk stream start afresh.
struct Streams {
    // The memory stream's buffer control; memory is the same object asked for as IQovStream.
    IQovMemoryStream* buffer;
    IQovStream* memory;
    // The chunk stream; source and cache are the same object asked for as its chunk-source and
    // cache interfaces.
    IQovStream* chunks;
    IQovChunkSource* source;
    IQovStreamCache* cache;
};

const Streams& streams()
{
    // Built on the first call and kept for the process, so every input reuses the same two
    // objects.
    static const Streams made = [] {
        Streams s {};
        void* out = nullptr;
        s.buffer = static_cast<IQovMemoryStream*>(make(kClassMemoryStream, kIMemoryStream));
        check(s.buffer->vtbl->QueryInterface(s.buffer, &kIStream, &out) == QOV_OK);
        s.memory = static_cast<IQovStream*>(out);
        s.chunks = static_cast<IQovStream*>(make(kClassChunkStream, kIStream));
        check(s.chunks->vtbl->QueryInterface(s.chunks, &kIChunkSource, &out) == QOV_OK);
        s.source = static_cast<IQovChunkSource*>(out);
        check(s.chunks->vtbl->QueryInterface(s.chunks, &kIStreamCache, &out) == QOV_OK);
        s.cache = static_cast<IQovStreamCache*>(out);
        return s;
    }();
    return made;
}

void memory_program(Reader& in)
{
    IQovMemoryStream* buffer = streams().buffer;
    IQovStream* stream = streams().memory;
    // capacity is 0..599 and step is 0..1020, a multiple of 4.
    int32_t capacity = int32_t(in.word() % 600); // 0: growable
    int32_t step = int32_t(in.byte() * 4);
    check(buffer->vtbl->SetBuffer(buffer, capacity, 1, 0, 0, step) == QOV_OK);
    bool growable = capacity == 0;
    // A growable buffer's capacity is only the model's guess at when it grows. With step 40, a
    // 50-byte write at 0 exceeds 40 and moves capacity to 50 + 40 = 90.
    if (growable)
        capacity = step;
    std::string model;
    int64_t position = 0;
    // seek is 0, 1 or 2; with 0 the model expects every SetPosition to be refused.
    int32_t seek = int32_t(in.byte() % 3);
    check(stream->vtbl->Open(stream, 1, seek) == QOV_OK);
    // 70000 bytes is more than any count a 16-bit word can give (at most 32767).
    std::vector<uint8_t> scratch(70000);
    while (in.more()) {
        uint32_t op = in.byte() % 4;
        // The word is taken as signed 16 bits, so count runs from -32768 to 32767.
        int32_t count = int32_t(int16_t(in.word())); // negative ones too
        int32_t done = -1;
        if (op == 0) { // write
            // Each byte written is the low byte of its stream position, so the model can check any
            // read by position alone.
            for (size_t i = 0; i < scratch.size() && i < size_t(std::max(count, 0)); i++)
                scratch[i] = uint8_t(position + int64_t(i));
            QovResult r = stream->vtbl->Write(stream, scratch.data(), count, &done);
            // A negative count must be refused with nothing done, and the model stays as it was.
            if (count < 0) {
                check(r == QOV_E_POSITION && done == 0);
                continue;
            }
            int64_t end = position + count;
            int64_t allowed = end;
            QovResult want = QOV_OK;
            // Only a write past both the current end and the capacity is limited. For a fixed
            // capacity of 100, position 90 and count 30, allowed is 100, done is 10 and
            // QOV_E_BUFFER_FULL is expected. When position is already past capacity, done is 0.
            if (end > int64_t(model.size()) && end > capacity) {
                if (growable)
                    capacity = int32_t(end + step);
                else
                    allowed = std::max<int64_t>(position, capacity), want = QOV_E_BUFFER_FULL;
            }
            check(r == want && done == int32_t(allowed - position));
            // After a SetPosition past the end, the gap is zero-filled. With 10 bytes, position 20
            // and a 5-byte write, the model becomes 25 bytes, and bytes 10 to 19 are 0.
            if (allowed > position && allowed > int64_t(model.size()))
                model.resize(size_t(allowed), 0); // nothing written leaves the end
            for (int64_t i = position; i < allowed; i++)
                model[size_t(i)] = char(uint8_t(i));
            position = allowed;
        } else if (op == 1) { // read
            QovResult r = stream->vtbl->Read(stream, scratch.data(), count, &done);
            if (count < 0) {
                check(r == QOV_E_POSITION && done == 0);
                continue;
            }
            // n is what lies between position and the end, 0 at or past it. With 50 bytes,
            // position 40 and count 20, n is 10 and QOV_E_END_OF_FILE is expected. Count 0 gives
            // QOV_OK.
            int64_t n = position < int64_t(model.size())
                ? std::min<int64_t>(count, int64_t(model.size()) - position)
                : 0;
            check(done == int32_t(n) && r == (n < count ? QOV_E_END_OF_FILE : QOV_OK));
            check(std::memcmp(scratch.data(), model.data() + position, size_t(n)) == 0);
            position += n;
        } else if (op == 2) { // position
            QovResult r = stream->vtbl->SetPosition(stream, count);
            // An accepted position may lie past the end; only a negative one is refused, or every
            // one when seek is 0.
            bool taken = seek != 0 && count >= 0;
            check(r == (taken ? QOV_OK : QOV_E_POSITION));
            if (taken)
                position = count;
        } else {
            // GetPosition and GetEnd must match the model's position and size.
            int32_t at = -1, end = -1;
            check(stream->vtbl->GetPosition(stream, &at) == QOV_OK && at == int32_t(position));
            check(stream->vtbl->GetEnd(stream, &end) == QOV_OK && end == int32_t(model.size()));
        }
    }
    // Detaching hands over the block and its size; the block is freed here, so the next input's
    // SetBuffer meets a detached stream.
    uint32_t block = 0;
    int32_t size = 0;
    check(buffer->vtbl->DetachBuffer(buffer, &block, &size) == QOV_OK
        && size == int32_t(model.size()));
    // The bytes are compared only when there are any.
    if (size > 0)
        check(std::memcmp(mem_address(MemHandle { block }), model.data(), model.size()) == 0);
    mem_free(MemHandle { block });
}

// The fixed piece's records: sizes around the stream's reads, packed and raw.
struct FixedRecord {
    int number;
    size_t size;
    bool packed;
};
// Six records, sizes 1 to 777, alternating packed and raw.
constexpr FixedRecord kFixedRecords[] = { { 1, 100, true }, { 2, 50, false }, { 3, 1, true },
    { 4, 300, false }, { 5, 777, true }, { 6, 40, false } };

// Record 1 at i = 8 gives 31 + 56 = 87, then 87 ^ 1 = 86.
std::string fixed_bytes(const FixedRecord& record)
{
    std::string bytes(record.size, 0);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = char(uint8_t(record.number * 31 + i * 7) ^ uint8_t(i >> 3));
    return bytes;
}

// Once per process: T: is a new temporary folder holding the piece, and its file name is kept.
FileSpec* fixed_piece()
{
    // Each record's bytes go into the description as hex, high digit first. pm_parse and pm_make
    // must accept it; the result is written to the folder and reached again through T:.
    static FileSpec* made = [] {
        std::string folder = fuzz_scratch_folder("fuzz_pluginstream");
        plat::set_drive_root('T', folder);
        // Gone before the leak check at exit: the file name, then the open-file table, the manager.
        std::atexit(fspec_manager_destroy);
        std::atexit(file_term);
        fspec_manager_create();
        check(file_init());
        std::string description = "kind PCRS\n";
        for (const FixedRecord& record : kFixedRecords) {
            std::string bytes = fixed_bytes(record), hex;
            for (char c : bytes) {
                const char* digits = "0123456789abcdef";
                hex += digits[uint8_t(c) >> 4];
                hex += digits[uint8_t(c) & 15];
            }
            description += "record " + std::to_string(record.number) + " -2 "
                + (record.packed ? "zlib" : "raw") + " hex \"" + hex + "\"\n";
        }
        PieceDescription piece;
        std::string error;
        std::vector<uint8_t> bytes;
        check(pm_parse(description, ".", piece, error) && pm_make(piece, bytes, error));
        std::ofstream(folder + "/chunks.v5r", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        FileSpec* chunks = nullptr;
        check(fspec_from_path("T:\\chunks.v5r", &chunks) == 0);
        // Registered last, so it runs first of the three exit calls; fixed_piece() then returns
        // the pointer already made.
        std::atexit([] { fspec_free(fixed_piece()); });
        return chunks;
    }();
    return made;
}

void chunk_program(Reader& in)
{
    FileSpec* piece = fixed_piece();
    // The records layer is set up per input and reset at the end by rec_reset.
    check(rec_init() == 1);
    check(rec_open_file(piece, 2, 0, nullptr, kKindAny, kRecRefuseEmpty) == 0);
    IdSet list = idset_new();
    // Entry 1 of the list is 2u << 16, the same 2 the file is opened with; entries 2 onward are
    // record numbers.
    check(idset32_set(list, 1, 2u << 16));
    std::string model;
    // The stream's records: one to four of the file's, in any order, repeats too.
    int records = int(in.byte() % 4) + 1;
    for (int n = 1; n <= records; n++) {
        // Each pick is an input byte mod 6, and the model appends its bytes, so the stream should
        // read them back in list order.
        const FixedRecord& record = kFixedRecords[in.byte() % std::size(kFixedRecords)];
        check(idset32_set(list, n + 1, uint32_t(record.number)));
        model += fixed_bytes(record);
    }
    IQovStream* stream = streams().chunks;
    IQovChunkSource* source = streams().source;
    IQovStreamCache* cache = streams().cache;
    check(source->vtbl->SetChunks(source, list.id) == QOV_OK);
    check(stream->vtbl->Open(stream, 0, 1) == QOV_OK);
    int64_t position = 0, total = int64_t(model.size());
    // The count below keeps its sign under %, so it runs from -599 to 599; 1000 bytes hold any
    // read.
    std::vector<uint8_t> scratch(1000);
    while (in.more()) {
        uint32_t op = in.byte() % 4;
        int32_t count = int32_t(int16_t(in.word())) % 600;
        int32_t done = -1;
        // Read and PeekRead must give the same bytes and answers; only Read moves the model's
        // position.
        if (op == 0 || op == 1) {
            QovResult r = op == 0 ? stream->vtbl->Read(stream, scratch.data(), count, &done)
                                  : stream->vtbl->PeekRead(stream, scratch.data(), count, &done);
            if (count < 0) {
                check(r == QOV_E_POSITION && done == 0);
                continue;
            }
            // With total 150, position 120 and count 50, n is 30 and QOV_E_END_OF_FILE is
            // expected. Count 0 answers QOV_OK even at the end.
            int64_t n = std::min<int64_t>(count, std::max<int64_t>(total - position, 0));
            check(done == int32_t(n));
            check(r == (count == 0 ? QOV_OK : n < count ? QOV_E_END_OF_FILE : QOV_OK));
            check(std::memcmp(scratch.data(), model.data() + position, size_t(n)) == 0);
            if (op == 0)
                position += n;
        } else if (op == 2) {
            QovResult r = stream->vtbl->SetPosition(stream, count);
            // Here total itself is accepted, but any position past it is refused, unlike the
            // memory stream.
            bool taken = count >= 0 && count <= total;
            check(r == (taken ? QOV_OK : QOV_E_POSITION));
            if (taken)
                position = count;
        } else {
            // Marks a chosen record missing or present, then asks for count bytes and sets
            // read-ahead before servicing. Later reads are still checked against the model.
            const FixedRecord& record = kFixedRecords[in.byte() % std::size(kFixedRecords)];
            rec_test_mark_missing(rec_make_id(2, uint32_t(record.number)), int(in.byte() & 1));
            check(cache->vtbl->EnsureAvailable(cache, count) <= 1);
            source->vtbl->SetReadAhead(source, count);
            check(cache->vtbl->Service(cache) == QOV_OK);
        }
    }
    // Closing and setting read-ahead back to 0 leave the shared stream ready for the next input's
    // SetChunks and Open.
    check(stream->vtbl->Close(stream) == QOV_OK);
    source->vtbl->SetReadAhead(source, 0);
    idset_free(list);
    rec_reset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in { data, size };
    // The first byte's low bit picks the program; the remaining bytes drive it.
    if (in.byte() & 1)
        memory_program(in);
    else
        chunk_program(in);
    return 0;
}
