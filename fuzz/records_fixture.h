// Shared by the fuzz targets that feed bytes to the learner's records of a fixed piece: the
// temporary folder mapped as drive T:, the piece written by the piece maker, message boxes
// answered as a script would, and a records file whose record 1 is given bytes with a stamp
// that vouches for them.
#pragma once
#include "fuzz/scratch.h"
#include "platform/backend/script.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/path.h"
#include "runtime/base/symdict.h"
#include "runtime/base/taglist.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/piece/engine.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/engine/records/urec.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/sched.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pieces/pieces.h"
#include "runtime/store/rec_store.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace fuzzrecords {

inline void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

inline std::string& folder()
{
    static std::string path;
    return path;
}

// A new scratch folder (fuzz_scratch_folder) as drive T:.
inline void make_folder(const char* name)
{
    folder() = fuzz_scratch_folder(name);
    plat::set_drive_root('T', folder());
}

inline void write_host(const char* name, const uint8_t* data, size_t size)
{
    std::ofstream(folder() + "/" + name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// The description as T:\p.v5r.
inline bool write_piece(const char* description)
{
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!pm_parse(description, ".", piece, error) || !pm_make(piece, bytes, error))
        return false;
    write_host("p.v5r", bytes.data(), bytes.size());
    return true;
}

inline void queue_answers()
{
    std::vector<plat::ScriptCommand> commands;
    std::string error, script;
    for (int n = 0; n < 8; n++)
        script += "answer OK\nanswer Continue\n";
    plat::script_parse(script, commands, error);
    plat::script_start(commands);
    while (plat::script_has_next() && plat::script_run_next(error)) { }
}

constexpr uint16_t kFirstOtherRecord = 2;
constexpr uint16_t kLastOtherRecord = 9;

// A fresh records file whose record 1 is the bytes, with a stamp for their field 1; other
// bytes, when given, become records 2 to 9, which the fields' record numbers (the call stack,
// the action queue, the icon states) may name.
inline void write_stamped_first_record(FileSpec* piece, FileSpec* records, const uint8_t* data,
    size_t size, const uint8_t* other = nullptr, size_t other_size = 0)
{
    if (piece_open(piece, records, 0) != 0)
        return;
    if (other)
        for (uint16_t number = kFirstOtherRecord; number <= kLastOtherRecord; number++)
            (void)urec_write(number, other, other_size);
    TagList list = mem_alloc_copy(data, size);
    if (list && taglist_check(data, size) == 0) {
        uint16_t length = 0;
        uint8_t* kernel = taglist_lock_item(list, 1, &length);
        std::vector<uint8_t> field(kernel, kernel + (kernel ? length : 0));
        taglist_unlock_item(list, kernel);
        uint8_t stamp[kStampSize];
        urec_make_stamp(field.data(), field.size(), stamp);
        if (taglist_put(&list, kStampTag, stamp, sizeof stamp)) {
            const uint8_t* bytes = static_cast<const uint8_t*>(mem_address(list));
            if (urec_write(1, bytes, taglist_size(bytes, mem_size(list))) == 0)
                (void)urec_flush();
        }
    }
    taglist_free(list);
    piece_close(0); // without the save of the window's close
}

// T:\p.rec from the bytes: the whole file; or (first byte odd) record 1 from the second byte;
// or (first byte's low two bits set) a u16 length, record 1's bytes, then the other records'.
inline void write_records(FileSpec* piece, FileSpec* records, const uint8_t* data, size_t size)
{
    std::remove((folder() + "/p.bak").c_str());
    if (size >= 3 && (data[0] & 3) == 3) {
        size_t first = std::min<size_t>(size_t(data[1] | data[2] << 8), size - 3);
        std::remove((folder() + "/p.rec").c_str());
        write_stamped_first_record(
            piece, records, data + 3, first, data + 3 + first, size - 3 - first);
    } else if (size > 0 && (data[0] & 1)) {
        std::remove((folder() + "/p.rec").c_str());
        write_stamped_first_record(piece, records, data + 1, size - 1);
    } else {
        write_host("p.rec", data, size);
    }
}

// One input: the records written, the piece opened (resumed or fresh), run between open and
// the forced save, then closed as the window's close does; the records must be closed after.
inline void run_records(const uint8_t* data, size_t size, void (*run)())
{
    queue_answers();
    FileSpec* piece = nullptr;
    FileSpec* records = nullptr;
    check(fspec_from_path("T:\\p.v5r", &piece) == 0 && fspec_from_path("T:\\p.rec", &records) == 0);
    write_records(piece, records, data, size);
    if (piece_open(piece, records, 0) == 0) {
        check(exec_records_open());
        run();
        (void)urec_save_all(1);
        engine_window_closing();
        piece_close(0);
    }
    check(piece_slot() == 0 && !exec_records_open());
    fspec_free(piece);
    fspec_free(records);
    plat::script_reset();
}

// Kernel steps until one answers that the kernel has nothing to do, at most limit.
inline void run_steps(int limit)
{
    for (int n = 0; n < limit && !exec_step(); n++) { }
}

// A file of the folder: false when it is missing or empty.
inline bool read_host(const char* name, std::vector<uint8_t>& out)
{
    std::ifstream in(folder() + "/" + name, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !out.empty();
}

// T:\p.v5r and T:\p.rec as file specs.
struct RecordSpecs {
    FileSpec* piece = nullptr;
    FileSpec* records = nullptr;
    RecordSpecs()
    {
        check(fspec_from_path("T:\\p.v5r", &piece) == 0
            && fspec_from_path("T:\\p.rec", &records) == 0);
    }
    ~RecordSpecs()
    {
        fspec_free(piece);
        fspec_free(records);
    }
    RecordSpecs(const RecordSpecs&) = delete;
    RecordSpecs& operator=(const RecordSpecs&) = delete;
};

// A fresh run of the piece to its first wait, then run (when given), saved as the window's close
// does: the records file's bytes.
inline bool save_fresh_run(std::vector<uint8_t>& out, void (*run)() = nullptr)
{
    RecordSpecs specs;
    std::remove((folder() + "/p.rec").c_str());
    if (piece_open(specs.piece, specs.records, 0) != 0)
        return false;
    run_steps(50);
    if (run)
        run();
    (void)urec_save_all(1);
    engine_window_closing();
    piece_close(0);
    return read_host("p.rec", out);
}

// A part of the input: a u16 length, then that many bytes (fewer at the end).
struct SizedChunk {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

inline SizedChunk take_sized(const uint8_t*& data, size_t& size)
{
    SizedChunk chunk;
    if (size < 2)
        return chunk;
    chunk.size = std::min<size_t>(size_t(data[0] | data[1] << 8), size - 2);
    chunk.data = data + 2;
    data += 2 + chunk.size;
    size -= 2 + chunk.size;
    return chunk;
}

// A field of record 1 and a numbered record, each replaced by a chunk unless it is empty.
struct FieldPut {
    uint16_t tag;
    SizedChunk bytes;
};
struct RecordPut {
    uint16_t number; // 2..kHighestPut; others are left alone
    SizedChunk bytes;
};
constexpr uint16_t kHighestPut = 64;

// T:\p.rec written from base, opened, and record 1's list handed to edit (which may also write
// the records its fields name); what edit answers true for is written back.
template <typename Edit>
void edit_first_record(const RecordSpecs& specs, const std::vector<uint8_t>& base, Edit edit)
{
    write_host("p.rec", base.data(), base.size());
    std::remove((folder() + "/p.bak").c_str());
    if (piece_open(specs.piece, specs.records, 0) != 0)
        return;
    std::vector<uint8_t> first;
    if (urec_read(1, first) == 0 && taglist_check(first.data(), first.size()) == 0) {
        TagList list = mem_alloc_copy(first.data(), first.size());
        if (list && edit(&list)) {
            const uint8_t* bytes = static_cast<const uint8_t*>(mem_address(list));
            if (urec_write(1, bytes, taglist_size(bytes, mem_size(list))) == 0)
                (void)urec_flush();
        }
        taglist_free(list);
    }
    piece_close(0);
}

// p.rec from the base records with the fields and records put in: what the piece resumes from.
inline void write_over_base(const RecordSpecs& specs, const std::vector<uint8_t>& base,
    std::initializer_list<FieldPut> fields, std::initializer_list<RecordPut> records)
{
    edit_first_record(specs, base, [&](TagList* tags) {
        for (const RecordPut& put : records)
            if (put.number > 1 && put.number <= kHighestPut && put.bytes.size)
                (void)urec_write(put.number, put.bytes.data, put.bytes.size);
        bool put = true;
        for (const FieldPut& field : fields)
            put = put
                && (!field.bytes.size
                    || taglist_put(tags, field.tag, field.bytes.data, uint32_t(field.bytes.size)));
        return put;
    });
}

// The u16 at offset of a chunk, 0 when it is too short.
inline uint16_t chunk_u16(const SizedChunk& chunk, size_t offset)
{
    return chunk.size >= offset + 2 ? plat::load_u16le(chunk.data + offset) : 0;
}

// Once per process: the scratch folder (fuzz_scratch_folder), the modules a resumed piece
// needs, the piece written and a fresh run's records as base.
inline bool start_runtime(const char* name, const char* piece, std::vector<uint8_t>& base)
{
    make_folder(name);
    std::atexit(file_term);
    std::atexit(node_files_free);
    std::atexit(sysfn_reset);
    fspec_manager_create();
    sched_init();
    bool ok = symdict_create() == 0 && list_tables_init() && sysfn_build_table() && file_init()
        && node_files_init() && rec_init();
    pieces_init();
    lib_list_init();
    engine_init();
    return ok && write_piece(piece) && save_fresh_run(base);
}

} // namespace fuzzrecords
