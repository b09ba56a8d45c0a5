/*
 * Turns a PieceDescription into a record file's bytes and writes them to disk. store_records sorts
 * the records by number, converts foreign ones to the other byte order and zlib-packs those of
 * scheme 2. pm_build then writes the 32-byte kind header and, as pm_is_packaged decides, either
 * the packaged layout (record header, directory, records) or the editable one (record header,
 * records, directory), with offsets counted from a base. With a program, the piece is appended to
 * a copy of it: an ELF file gets a trailer naming the base, and an MZ file has the base patched
 * into its header. Every output goes to a temporary file beside the target, which is then renamed
 * into place.
 */
#include "tools/piecemaker/pm_build.h"

#include "platform/kernel/byte_io.h"
#include "runtime/display/picture/pig_swap.h"
#include "runtime/plugins/ole/ole_record.h"
#include "runtime/store/fhdr.h"
#include "runtime/store/rec_zip.h"
#include "runtime/store/swap_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <zlib.h>

namespace {

// A packaged entry is offset, unpacked size, type and flags (4 + 4 + 1 + 1 bytes). An editable
// entry is the 30 bytes that write_editable lays out.
constexpr size_t kPackedEntry = 10;
constexpr size_t kEditableEntry = 30;
// Offsets are stored as u32 fields but held below 2^31, which is where the "2 GB" messages come
// from.
constexpr uint64_t kOffsetLimit = 0x7FFFFFFF;

// Fields in the file's byte order. Kind magics and single bytes have none.
struct FieldWriter {
    plat::ByteWriter out;
    // Set from piece.foreign, and also written to the record header as its byte-order mark.
    bool big;

    void u8(uint8_t v) { out.u8(v); }
    void u16(uint16_t v) { big ? out.u16be(v) : out.u16le(v); }
    void u32(uint32_t v) { big ? out.u32be(v) : out.u32le(v); }
    void zeros(size_t count)
    {
        for (size_t n = 0; n < count; n++)
            out.u8(0);
    }
};

// A record as it will be stored.
struct StoredRecord {
    // Points into piece.records, so the description must outlive these records.
    const PieceRecord* source = nullptr;
    std::vector<uint8_t> bytes;
    // The size after any byte-order conversion and before compression.
    uint32_t unpacked = 0;
    uint16_t scheme = 1;
    // Filled in by write_packaged or write_editable as the absolute file offset.
    uint32_t offset = 0;
};

std::string where(const PieceRecord& r)
{
    return "record " + std::to_string(r.number) + " (line " + std::to_string(r.line) + ")";
}

bool store_record(const PieceRecord& r, StoredRecord& out, std::string& error)
{
    std::vector<uint8_t> data = r.bytes;
    if (r.foreign && !data.empty()) {
        // A picture's OLE objects are converted as the runtime converts them back, unless a
        // caller lent its own converter.
        PigTextConverter kept = pig_swap_ole_converter();
        if (!kept)
            pig_swap_set_ole_converter(ole_record_swap);
        int result = swap_record_bytes(r.type, data.data(), data.size(), 0);
        pig_swap_set_ole_converter(kept);
        if (result != 0) {
            error = where(r) + ": type " + std::to_string(r.type)
                + " cannot be stored in the other byte order (error " + std::to_string(result)
                + ")";
            return false;
        }
    }
    out.source = &r;
    // The unpacked size is taken after conversion, since conversion can change the bytes but the
    // stored size must describe what the runtime unpacks.
    out.unpacked = uint32_t(data.size());
    // An empty record is stored raw, as the runtime stores one.
    if (r.scheme == 2 && !data.empty()) {
        // compressBound is zlib's worst case; room goes in as the space available and comes back
        // as the packed length, to which the buffer is trimmed.
        size_t room = compressBound(uLong(data.size()));
        out.bytes.resize(room);
        if (util_pack(1, data.data(), data.size(), out.bytes.data(), &room) != 0) {
            error = where(r) + ": zlib failed";
            return false;
        }
        out.bytes.resize(room);
        out.scheme = 2;
    } else {
        out.bytes = std::move(data);
    }
    return true;
}

bool store_records(
    const PieceDescription& piece, std::vector<StoredRecord>& out, std::string& error)
{
    std::vector<const PieceRecord*> sorted;
    for (const PieceRecord& r : piece.records)
        sorted.push_back(&r);
    // Records are sorted by number; write_packaged's single walk through slots 1 to the highest
    // depends on this order.
    std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return a->number < b->number; });
    out.resize(sorted.size());
    for (size_t n = 0; n < sorted.size(); n++)
        if (!store_record(*sorted[n], out[n], error))
            return false;
    return true;
}

// Absolute positions in the final file. data_start is base + 32, right after the kind header, and
// the 74-byte record header begins there.
struct Layout {
    uint64_t data_start = 0;
    uint64_t end = 0;
    uint64_t directory_offset = 0;
    uint64_t directory_size = 0;
    uint32_t entry_count = 0;
    bool packaged = false;
};

void write_kind_header(FieldWriter& w, const PieceDescription& piece)
{
    // The magic and its complement are always little-endian, so the four characters appear in file
    // order whatever the byte order.
    w.out.u32le(piece.magic); // four characters in file order
    w.out.u32le(~piece.magic);
    w.u32(piece.format);
    w.u32(uint32_t(pm_kind_version(piece)));
    w.zeros(16);
}

void write_record_header(FieldWriter& w, const Layout& l)
{
    // The record bytes alone: end minus the directory, the 74-byte header and everything before
    // it. Editable with base 0, 100 record bytes and one entry: end 236, so 236 - 30 - 32 - 74 =
    // 100.
    uint64_t data_length = l.end - l.directory_size - l.data_start - 74;
    // Eight u32 fields in the file's order, the data length appearing twice.
    for (uint64_t value : { uint64_t(5), l.end, data_length, l.directory_size,
             uint64_t(l.entry_count), l.directory_offset, uint64_t(0), data_length })
        w.u32(uint32_t(value));
    w.u16(0); // reserved, must be 0
    w.zeros(20);
    // 0x0002 marks a packaged directory, and the byte after it is 2 for big-endian, 1 for little.
    w.u16(l.packaged ? 0x0002 : 0);
    w.u8(w.big ? 2 : 1);
    w.zeros(17);
}

bool type_byte(const StoredRecord& r, uint8_t& out, std::string& error)
{
    int type = r.source->type;
    if (type < -3 || type > 252) {
        error = where(*r.source) + ": a packaged directory holds types -3 to 252";
        return false;
    }
    // Negative types wrap into the top byte values: -1 becomes 255 and -3 becomes 253. Type -1
    // therefore shares 255 with the empty slots that write_packaged fills.
    out = uint8_t(type < 0 ? type + 256 : type);
    return true;
}

// Packaged: the directory right after the header, one entry per number from 1 to the highest,
// a sentinel, the padding; then the records.
bool write_packaged(const PieceDescription& piece, std::vector<StoredRecord>& records,
    FieldWriter& w, Layout& l, std::string& error)
{
    // Records are sorted, so the last number is the highest. Records 2 and 5 give 5 entries, slots
    // 1, 3 and 4 empty, and a directory of (5 + 1 + padding) * 10 bytes.
    l.entry_count = records.empty() ? 0 : records.back().source->number;
    l.directory_offset = l.data_start + 74;
    l.directory_size = (uint64_t(l.entry_count) + 1 + piece.padding) * kPackedEntry;
    uint64_t offset = l.directory_offset + l.directory_size;
    for (StoredRecord& r : records) {
        r.offset = uint32_t(offset);
        offset += r.bytes.size();
    }
    l.end = offset;
    if (l.end > kOffsetLimit) {
        error = "the file would pass 2 GB";
        return false;
    }
    write_record_header(w, l);
    size_t next = 0;
    for (uint32_t number = 1; number <= l.entry_count; number++) {
        // A number the description skips is an empty record where the next one starts.
        uint32_t at = next < records.size() ? records[next].offset : uint32_t(l.end);
        uint8_t type = 255, flags = 0x02;
        uint32_t unpacked = 0;
        if (next < records.size() && records[next].source->number == number) {
            const StoredRecord& r = records[next++];
            if (!type_byte(r, type, error))
                return false;
            // Bit 0x01 marks zlib and bit 0x02 marks native byte order.
            flags = uint8_t((r.scheme == 2 ? 0x01 : 0) | (r.source->foreign ? 0 : 0x02));
            unpacked = r.unpacked;
        }
        w.u32(at);
        w.u32(unpacked);
        w.u8(type);
        w.u8(flags);
    }
    // The sentinel's offset is the file's end. The 6 zeros complete its 10-byte entry, followed by
    // the padding entries.
    w.u32(uint32_t(l.end)); // the sentinel
    w.zeros(6 + piece.padding * kPackedEntry);
    for (const StoredRecord& r : records)
        w.out.bytes(r.bytes.data(), r.bytes.size());
    return true;
}

// Editable: the records after the header, then the sorted 30-byte directory.
bool write_editable(const PieceDescription& piece, std::vector<StoredRecord>& records,
    FieldWriter& w, Layout& l, std::string& error)
{
    // Records start right after the record header, and the directory follows the last of them.
    uint64_t offset = l.data_start + 74;
    for (StoredRecord& r : records) {
        r.offset = uint32_t(offset);
        offset += r.bytes.size();
    }
    // Unlike the packaged layout, this one has an entry for each stored record only, with no slots
    // for skipped numbers.
    l.entry_count = uint32_t(records.size());
    l.directory_offset = offset;
    l.directory_size = (records.size() + piece.padding) * kEditableEntry;
    l.end = l.directory_offset + l.directory_size;
    if (l.end > kOffsetLimit) {
        error = "the file would pass 2 GB";
        return false;
    }
    write_record_header(w, l);
    for (const StoredRecord& r : records)
        w.out.bytes(r.bytes.data(), r.bytes.size());
    for (const StoredRecord& r : records) {
        w.u32(r.source->number);
        // The type is truncated to 16 bits, so -1 is written as 0xFFFF.
        w.u16(uint16_t(r.source->type));
        w.u16(swap_type_version(r.source->type));
        w.u32(uint32_t(r.bytes.size()));
        w.u32(r.unpacked);
        w.u16(r.scheme);
        w.u8(r.source->foreign ? 2 : 1);
        w.zeros(1 + 4);
        w.u32(r.offset);
        w.u16(0);
    }
    w.zeros(piece.padding * kEditableEntry);
    return true;
}

} // namespace

// base is where the piece will start in the final file, 0 alone or the program's size when
// appended, so every offset written is absolute.
bool pm_build(
    const PieceDescription& piece, uint64_t base, std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    std::vector<StoredRecord> records;
    if (!store_records(piece, records, error))
        return false;
    FieldWriter w { plat::ByteWriter(out), piece.foreign };
    write_kind_header(w, piece);
    Layout l;
    l.data_start = base + 32;
    l.packaged = pm_is_packaged(piece);
    return l.packaged ? write_packaged(piece, records, w, l, error)
                      : write_editable(piece, records, w, l, error);
}

// What appending the piece to a program changes, from the program's first bytes (64 when it has
// them) and its size: the bytes that follow it, and whether the piece's base goes into the
// DOS header's u32 at 0x20.
static bool program_tail(const uint8_t* head, size_t head_size, uint64_t base,
    const std::vector<uint8_t>& piece, std::vector<uint8_t>& tail, bool& dos, std::string& error)
{
    tail = piece;
    // An MZ program needs a full 64-byte head, because the base goes into its u32 at 0x20; the
    // piece itself is appended unchanged.
    dos = head_size >= 64 && head[0] == 'M' && head[1] == 'Z';
    if (dos) {
        if (base > 0xFFFFFFFFu) {
            error = "the program is too large for its DOS header's word";
            return false;
        }
        return true;
    }
    // An ELF program instead gets an 8-byte magic and the 64-bit base after the piece, as two
    // little-endian u32s, low word first: base 0x100000010 writes 0x10 and then 0x1.
    if (head_size >= 4
        && std::memcmp(head,
               "\x7f"
               "ELF",
               4)
            == 0) {
        plat::ByteWriter w(tail);
        w.bytes(kPieceTrailerMagic, 8);
        w.u32le(uint32_t(base));
        w.u32le(uint32_t(base >> 32));
        return true;
    }
    error = "the program is neither an MZ nor an ELF file";
    return false;
}

bool pm_append_to_program(const std::vector<uint8_t>& program, const std::vector<uint8_t>& piece,
    std::vector<uint8_t>& out, std::string& error)
{
    std::vector<uint8_t> tail;
    bool dos = false;
    // The base is the program's size, the same base pm_make passed to pm_build.
    if (!program_tail(program.data(), program.size(), program.size(), piece, tail, dos, error))
        return false;
    out = program;
    out.insert(out.end(), tail.begin(), tail.end());
    // The word is patched after joining, in the copy's DOS header.
    if (dos)
        plat::store_u32le(out.data() + 0x20, uint32_t(program.size()));
    return true;
}

bool pm_make(const PieceDescription& piece, std::vector<uint8_t>& out, std::string& error)
{
    // Without a program the piece stands alone at base 0.
    if (piece.program.empty())
        return pm_build(piece, 0, out, error);
    std::vector<uint8_t> program, bytes;
    return pm_load(piece.program, program, error) && pm_build(piece, program.size(), bytes, error)
        && pm_append_to_program(program, bytes, out, error);
}

bool pm_load(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // One read: programs that pieces are appended to are large, and byte by byte is slow in the
    // test build.
    in.seekg(0, std::ios::end);
    // tellg returns -1 when the size cannot be found, and that is refused.
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0) {
        error = "cannot read " + path;
        return false;
    }
    bytes.resize(size_t(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

static std::string temp_beside(const std::string& path)
{
    // The process id in the name keeps two runs writing the same path from sharing a temporary
    // file.
    return path + ".tmp" + std::to_string(getpid());
}

// Flushes the temporary file to the disk and renames it over path; on any failure it goes.
static bool commit_temp(
    FILE* file, bool ok, const std::string& temp, const std::string& path, std::string& error)
{
    // Flushing and fsync come before the rename, so the file that takes the path already has its
    // data on disk. The file is closed even when ok was false already.
    ok = ok && file && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    if (file && std::fclose(file) != 0)
        ok = false;
    std::error_code failure;
    if (ok)
        std::filesystem::rename(temp, path, failure);
    if (!ok || failure) {
        // On any failure the temporary file is removed and only a generic "cannot write" is
        // reported.
        std::filesystem::remove(temp, failure);
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool pm_save(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::string temp = temp_beside(path);
    FILE* file = std::fopen(temp.c_str(), "wb");
    // A failed fopen leaves file null, and commit_temp then reports the failure.
    bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return commit_temp(file, ok, temp, path, error);
}

bool pm_make_file(const PieceDescription& piece, const std::string& path, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (piece.program.empty())
        return pm_make(piece, bytes, error) && pm_save(path, bytes, error);
    // The file system copies the program: programs are large, and through memory slow in the
    // test build.
    std::string temp = temp_beside(path);
    std::error_code failure;
    // The copy goes straight to the temporary file, and any temporary left over from an earlier
    // run with the same process id is overwritten.
    std::filesystem::copy_file(
        piece.program, temp, std::filesystem::copy_options::overwrite_existing, failure);
    if (failure) {
        std::filesystem::remove(temp, failure);
        error = "cannot read " + piece.program;
        return false;
    }
    FILE* file = std::fopen(temp.c_str(), "r+b");
    uint8_t head[64];
    // The head is read only to tell MZ from ELF. The seek to the end then switches the stream from
    // reading to writing, as C requires between fread and fwrite, and gives the size that becomes
    // the base.
    size_t head_size = file ? std::fread(head, 1, sizeof head, file) : 0;
    long size = file && std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    std::vector<uint8_t> tail;
    bool dos = false;
    std::string why; // the description's or the program's fault, before any writing one
    bool ok = size >= 0 && pm_build(piece, uint64_t(size), bytes, why)
        && program_tail(head, head_size, uint64_t(size), bytes, tail, dos, why)
        && std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
    // The DOS word goes in after the tail, at 0x20 of the copy, the program's size in
    // little-endian order.
    if (ok && dos) {
        uint8_t word[4];
        plat::store_u32le(word, uint32_t(size));
        ok = std::fseek(file, 0x20, SEEK_SET) == 0 && std::fwrite(word, 1, 4, file) == 4;
    }
    if (commit_temp(file, ok, temp, path, error))
        return true;
    // When the description or the program was at fault, that reason replaces commit_temp's generic
    // "cannot write".
    if (!why.empty())
        error = why;
    return false;
}
