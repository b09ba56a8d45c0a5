/*
 * Locates, reads and writes the kind header: four little-endian 32-bit words (a magic, its bitwise
 * NOT, a format number and a layout version) at a base offset in a file. The data starts
 * kKindHeaderArea bytes after that base. fhdr_check finds the base at the end of the file when
 * appending, or at the data an executable carries, then calls fhdr_read_write. On reading, that
 * function tests the magic and the version, retrying the version in the other byte order. The
 * format number that is written comes from a program resource, read once and cached in s_fhdr.
 */
#include "runtime/store/fhdr.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/internal_error.h"
#include "platform/kernel/record_fields.h"
#include "platform/kernel/resource.h"
#include "runtime/base/errcode.h"
#include "runtime/store/rec_types.h"
#include "runtime/store/swap.h"

#include <cstring>

constexpr uint32_t kFormatResourceType = 260;
constexpr uint32_t kFormatResourceName = 1;
constexpr size_t kProgramHeaderSize = 64;
constexpr size_t kProgramDataWord = 0x20;

static struct {
    uint32_t format_number = 0; // 0 until read
} s_fhdr;

uint32_t fhdr_format_number()
{
    // 0 marks "not read yet", so the resource is looked up once per run, or again after
    // fhdr_reset.
    if (s_fhdr.format_number == 0) {
        plat::ResourceBytes found
            = plat::find_resource(plat::ModuleHandle {}, kFormatResourceType, kFormatResourceName);
        if (!found.data || found.size < 4)
            plat::raise_internal_error("version", 632);
        s_fhdr.format_number = plat::load_u32le(found.data);
    }
    return s_fhdr.format_number;
}

void fhdr_reset() { s_fhdr = {}; }

// The trailer of an ELF program: the piece's base when the magic is there and the base lies
// before the trailer, else 0.
static int64_t trailer_offset(FileHandle file)
{
    int64_t length = file_length(file.handle, file.kind);
    if (length < int64_t(kPieceTrailerSize))
        return 0;
    uint8_t trailer[kPieceTrailerSize];
    int64_t at = length - int64_t(kPieceTrailerSize);
    if (file_read(file.handle, file.kind, trailer, int32_t(sizeof trailer), kFileBegin, at)
        != int32_t(sizeof trailer))
        return 0;
    if (std::memcmp(trailer, kPieceTrailerMagic, 8) != 0)
        return 0;
    // Bytes 8 to 15 of the trailer hold the base as two little-endian halves, low half first.
    uint64_t base
        = uint64_t(plat::load_u32le(trailer + 8)) | uint64_t(plat::load_u32le(trailer + 12)) << 32;
    // The base must lie before the trailer. With a 1000-byte file and a 16-byte trailer, the
    // trailer starts at 984, so a base of 984 or more gives 0.
    return base > 0 && base < uint64_t(at) ? int64_t(base) : 0;
}

static int64_t program_data_offset(FileHandle file)
{
    uint8_t head[kProgramHeaderSize];
    int32_t got = file_read(file.handle, file.kind, head, int32_t(sizeof head), kFileBegin, 0);
    // For an MZ executable, the data offset is the 32-bit word at 0x20 of the header, taken as it
    // stands.
    if (got == int32_t(sizeof head) && head[0] == 'M' && head[1] == 'Z')
        return plat::load_u32le(head + kProgramDataWord);
    // Our own programs are ELF files, whose headers have no spare word: they carry a trailer.
    if (got >= 4
        && std::memcmp(head,
               "\x7f"
               "ELF",
               4)
            == 0)
        return trailer_offset(file);
    return 0;
}

int64_t fhdr_exe_data_offset(const FileSpec* fspec, FileHandle file)
{
    // A handle that is passed in is read and left open. Otherwise the file is opened read-only and
    // closed again, and 0 is the answer when it cannot be opened.
    if (file)
        return program_data_offset(file);
    FileHandle opened = file_open(fspec, kFileModeReadOnly);
    if (!opened)
        return 0;
    int64_t base = program_data_offset(opened);
    file_close(opened.handle, opened.kind);
    return base;
}

int fhdr_check(int mode, FileHandle file, int64_t* data_start, uint32_t expected_magic,
    int32_t* layout_version)
{
    // The expected version is reported before any file access, so the caller sees it even without
    // a file or on an error.
    int32_t expected_version = expected_magic == kKindRecords ? kKindVersionRecords : kKindVersion;
    *layout_version = expected_version;
    int64_t base = 0;
    // Appending puts the header at the current end of the file. Otherwise it sits at the
    // executable's data offset, which is 0 for a file that is neither MZ nor ELF.
    if (file && mode == kHeaderAppend) {
        base = file_length(file.handle, file.kind);
        if (base < 0)
            return int(file_take_last_error());
    } else if (file) {
        base = fhdr_exe_data_offset(nullptr, file);
    }
    *data_start = base + kKindHeaderArea;
    if (!file)
        return kErrOk;
    uint32_t magic = expected_magic;
    // Only the writing modes need the program's format number; reading takes it from the file.
    uint32_t format = mode != kHeaderRead ? fhdr_format_number() : 0;
    return fhdr_read_write(mode, file, base, &magic, &format, expected_version, layout_version);
}

int fhdr_version_check(int32_t file_version, int32_t minimum, int32_t current)
{
    // Negative versions count downward. With minimum -5 and current -7, a file at -3 is too old,
    // one at -9 is too new, and -6 passes.
    if (file_version < 0) {
        if (minimum < file_version)
            return kErrFileTooOld; // newer layouts have more negative versions
        return file_version < current ? kErrFileTooNew : kErrOk;
    }
    if (minimum < 0 || file_version < minimum)
        return kErrFileTooOld;
    return minimum >= file_version ? kErrOk : kErrFileDamaged;
}

void fhdr_swap(uint8_t* header)
{
    static const uint8_t kDescriptor[]
        = { kSwapSkip, 4, kSwapSkip, 4, kSwapU32, kSwapU32, kSwapEnd };
    SwapScope scope(1);
    swap_by_descriptor(header, kKindHeaderSize, kDescriptor);
}

namespace {

// The kind header as stored; check is the magic's bitwise NOT.
struct KindHeader {
    uint32_t magic = 0;
    uint32_t check = 0;
    uint32_t format = 0;
    int32_t version = 0;
};

constexpr auto kind_header_fields = [](auto& s, auto& h) {
    s.u32le(h.magic);
    s.u32le(h.check);
    s.u32le(h.format);
    s.u32le(h.version);
};
static_assert(plat::fields_size<KindHeader>(kind_header_fields) == kKindHeaderSize);

} // namespace

static KindHeader kind_header_from_bytes(const uint8_t* bytes)
{
    KindHeader h;
    (void)plat::read_fields(kind_header_fields, bytes, kKindHeaderSize, h);
    return h;
}

static int write_header(
    FileHandle file, int64_t base, uint32_t magic, uint32_t format, int32_t version)
{
    if (magic == kKindAny)
        return kErrOk;
    uint8_t header[kKindHeaderSize];
    const KindHeader fields { magic, ~magic, format, version };
    (void)plat::write_fields(kind_header_fields, fields, header, sizeof header);
    int32_t written
        = file_write(file.handle, file.kind, header, int32_t(sizeof header), kFileBegin, base);
    return written == int32_t(sizeof header) ? kErrOk : kErrWriteFault;
}

// The version test with a second chance for a file of the other byte order.
static int check_version(uint8_t* header, int32_t minimum, int32_t current)
{
    int result = fhdr_version_check(kind_header_from_bytes(header).version, minimum, current);
    // Only a too-new answer gets the retry. After the swap the buffer stays swapped, and any
    // answer other than success or too old is reported as too new.
    if (result != kErrFileTooNew)
        return result;
    fhdr_swap(header);
    result = fhdr_version_check(kind_header_from_bytes(header).version, minimum, current);
    return result == kErrOk || result == kErrFileTooOld ? result : kErrFileTooNew;
}

int fhdr_read_write(int write, FileHandle file, int64_t base, uint32_t* magic, uint32_t* format,
    int32_t minimum, int32_t* version)
{
    if (write)
        return write_header(file, base, *magic, *format, *version);
    uint8_t header[kKindHeaderSize];
    if (file_read(file.handle, file.kind, header, int32_t(sizeof header), kFileBegin, base)
        != int32_t(sizeof header))
        return kErrFileDamaged;
    KindHeader h = kind_header_from_bytes(header);
    // Reversing bytes commutes with bitwise NOT, so this test holds in either byte order. A header
    // beginning with the text "Copyrigh" is reported as an older format.
    if (h.check != ~h.magic)
        return std::memcmp(header, "Copyrigh", 8) == 0 ? kErrOlderFormat : kErrFileDamaged;
    // kKindAny accepts any kind without a version test and reports what the header holds.
    if (*magic != kKindAny) {
        if (h.magic != *magic)
            return kErrWrongKind;
        int result = check_version(header, minimum, *version);
        if (result != kErrOk)
            return result;
        h = kind_header_from_bytes(header); // a file of the other order is swapped by now
    }
    *magic = h.magic;
    *format = h.format;
    *version = h.version;
    return kErrOk;
}
