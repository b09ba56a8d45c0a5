/*
 * Turns a palette file into the presentation's palette for the script function SetPalette.
 * read_head takes at most kPaletteFileHead bytes from the file's start. sysfn_read_palette chooses
 * RIFF or BMP by the leading tag and rewrites either into LOGPALETTE bytes. set_palette parses
 * those bytes into entries, makes a palette object and hands it to pal_set_palette with the
 * script's flags. fn_set_palette returns set_palette's answer code to the script.
 */
#include "runtime/display/draw/palette_file.h"

#include "platform/gdi/palette.h"
#include "platform/window/message.h"
#include "runtime/calc/abi/storvel_usercode.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/fn/fn_file.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/draw/dib.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/draw/screen_stage.h"
#include "runtime/files/file.h"
#include "runtime/files/file_ops.h"
#include "runtime/files/fspec_func.h"

#include <cstring>

namespace {

// Four tags and sizes of 4 bytes each, "RIFF", size, "PAL ", "data", size, come before the
// LOGPALETTE.
constexpr size_t kRiffHeader = 20;
constexpr size_t kMaxEntries = 256;
constexpr size_t kBmpFileHeader = 14;
constexpr uint32_t kBmpInfoHeader = 40;
constexpr size_t kBmpClrUsedAt = 32; // within the info header

// Little-endian reads with no bounds check: callers check the span's size first.
uint16_t u16_at(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t u32_at(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(u16_at(b, at)) | uint32_t(u16_at(b, at + 2)) << 16;
}
bool tag_at(std::span<const uint8_t> b, size_t at, const char* tag)
{
    size_t n = std::strlen(tag);
    return b.size() >= at + n && std::memcmp(b.data() + at, tag, n) == 0;
}

// Only the header and count x 4 entry bytes are copied, so bytes after the table are dropped; the
// flags bytes stay as the file has them. For example, a count of 16 copies 4 + 64 = 68 bytes.
bool read_riff(std::span<const uint8_t> head, std::vector<uint8_t>& out)
{
    if (head.size() < kRiffHeader + kLogPaletteHeader)
        return false;
    std::span<const uint8_t> log = head.subspan(kRiffHeader);
    size_t count = u16_at(log, 2);
    if (count == 0 || count > kMaxEntries || log.size() < kLogPaletteHeader + count * 4)
        return false;
    out.assign(log.begin(), log.begin() + ptrdiff_t(kLogPaletteHeader + count * 4));
    return true;
}

// The colour table starts right after the 14-byte file header and the 40-byte info header, at byte
// 54. With 256 colours the table ends at 54 + 1024 = 1078 bytes, which is exactly
// kPaletteFileHead.
bool read_bmp(std::span<const uint8_t> head, std::vector<uint8_t>& out)
{
    if (head.size() < kBmpFileHeader + kBmpInfoHeader
        || u32_at(head, kBmpFileHeader) != kBmpInfoHeader)
        return false;
    std::span<const uint8_t> info = head.subspan(kBmpFileHeader, kBmpInfoHeader);
    // More colours than a palette holds is no table to trust.
    if (u32_at(info, kBmpClrUsedAt) > kMaxEntries)
        return false;
    size_t count = dib_color_count(info);
    size_t table = kBmpFileHeader + kBmpInfoHeader;
    if (count == 0 || count > kMaxEntries || head.size() < table + count * 4)
        return false;
    // The zero fill leaves every entry's flags byte at 0.
    out.assign(kLogPaletteHeader + count * 4, 0);
    out[0] = uint8_t(kPaletteFileVersion & 0xFF);
    out[1] = uint8_t(kPaletteFileVersion >> 8);
    out[2] = uint8_t(count & 0xFF);
    out[3] = uint8_t(count >> 8);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* quad = head.data() + table + i * 4;
        uint8_t* entry = out.data() + kLogPaletteHeader + i * 4;
        // A BMP table entry is blue, green, red, reserved, so blue and red change places here.
        entry[0] = quad[2];
        entry[1] = quad[1];
        entry[2] = quad[0];
    }
    return true;
}

// SetPalette's answers.
enum : int {
    kSetPaletteDone = 0,
    kSetPaletteNoWindow = 1,
    kSetPaletteUnusable = 2,
    kSetPaletteNoFile = 3,
    kSetPaletteNoPalette = 4,
};
constexpr int32_t kSetPaletteAsIs = 0x2; // bit 1 of the flags

// The first bytes of the file; false when it cannot be opened or read.
bool read_head(const FileSpec* fspec, std::vector<uint8_t>& head)
{
    FileHandle file = file_open(fspec, kFileModeRead);
    if (!file)
        return false;
    head.assign(kPaletteFileHead, 0);
    // A file shorter than the head gives fewer bytes, and head is cut to what was read.
    int32_t got
        = file_read(file.handle, file.kind, head.data(), int32_t(head.size()), kFileBegin, 0);
    file_close(file.handle, file.kind);
    if (got < 0)
        return false;
    head.resize(size_t(got));
    return true;
}

int set_palette(int argc, ScriptValue* args)
{
    plat::WindowHandle window = screen_window();
    if (!window)
        return kSetPaletteNoWindow;
    // With no argument, the window is sent STORVEL_MSG_PIECE_PALETTE, its answer is ignored, and
    // the call reports done.
    if (argc < 1) {
        (void)plat::send_message(window, STORVEL_MSG_PIECE_PALETTE, 0, 0);
        return kSetPaletteDone;
    }
    char path[kNativePathSize];
    FileSpec* fspec = nullptr;
    if (!pfs_value_to_native_path(args[0], path, sizeof path) || !path[0]
        || fspec_from_path(path, &fspec) != 0 || !fspec_is_valid(fspec)) {
        fspec_free(fspec);
        return kSetPaletteUnusable;
    }
    std::vector<uint8_t> head;
    // Existence is tested before reading, so a missing file answers 3 and an unreadable or
    // palette-less file answers 4. fspec is freed before either answer is returned.
    bool found = file_exists(fspec);
    bool read = found && read_head(fspec, head);
    fspec_free(fspec);
    if (!found)
        return kSetPaletteNoFile;
    std::vector<uint8_t> log;
    std::vector<plat::PaletteEntry> entries;
    if (!read || !sysfn_read_palette(head, log) || !pal_parse(log, entries))
        return kSetPaletteNoPalette;
    plat::GdiObject palette = plat::create_palette(entries.data(), uint32_t(entries.size()));
    if (!palette)
        return kSetPaletteUnusable;
    // The flags come only from the fourth argument; the second and third arguments are not read
    // here.
    uint32_t flags = argc >= 4 ? uint32_t(val_integer(args[3])) : 0;
    // The palette module owns the palette once it answers true; only a refusal is ours to delete.
    if (!pal_set_palette(
            palette, flags, (flags & kSetPaletteAsIs) ? PalUse::as_is : PalUse::merged)) {
        plat::delete_object(palette);
        return kSetPaletteUnusable;
    }
    return kSetPaletteDone;
}

void fn_set_palette(int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(set_palette(argc, args), result);
}

const SysFnBinding kPaletteFunctions[] = {
    { 197, fn_set_palette }, // SetPalette
};

} // namespace

bool sysfn_read_palette(std::span<const uint8_t> head, std::vector<uint8_t>& out)
{
    out.clear();
    // A RIFF file that is not a "PAL " data file fails without a BMP attempt. out is empty after
    // any failure, since both readers fill it only on success.
    if (tag_at(head, 0, "RIFF"))
        return tag_at(head, 8, "PAL ") && tag_at(head, 12, "data") && read_riff(head, out);
    return tag_at(head, 0, "BM") && read_bmp(head, out);
}

void palette_file_bind() { fn_bind_all(kPaletteFunctions); }
