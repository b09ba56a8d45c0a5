/*
 * Writes text reports of compiled files into a caller's string: a record file's headers and
 * directory, with every record loaded to expose damage, or the hex of one record; the icon tree;
 * each icon's word-index and keyword entries; a learner's saved state; and a saved jump stack.
 * Each public entry starts the file layer, turns a host path into a FileSpec (a disk spec, or an
 * in-memory copy of the file), opens the stores into a fixed slot, runs its dumper, then closes
 * what it opened. The learner dumpers read slots of the tag list in record 1 and decode each slot
 * into one line. Failures end up as an "error N" line through refuse, and callers get 1 for
 * failure or 0 for success.
 */
#include "tools/piecemaker/pm_dump.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/path.h"
#include "runtime/base/errcode.h"
#include "runtime/base/idset.h"
#include "runtime/base/taglist.h"
#include "runtime/display/draw/gdi_draw.h"
#include "runtime/engine/jumps/jump_stack.h"
#include "runtime/engine/kernel/action_queue.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/kernel/timeout.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/engine/navigate/page_history.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/judge_score.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/fileref.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/store/fhdr.h"
#include "runtime/store/rec_file.h"
#include "runtime/store/rec_store.h"
#include "runtime/store/swap.h"
#include "runtime/text/page_index.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/records/pm_icons.h"
#include "tools/piecemaker/records/pm_text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// Formats into a fixed 256-byte line; snprintf truncates anything longer, so every line written
// this way must fit.
std::string format(const char* pattern, auto... values)
{
    char line[256];
    std::snprintf(line, sizeof line, pattern, values...);
    return line;
}

// Shows the four magic bytes low byte first, with any byte outside printable ASCII shown as '?'.
std::string kind_text(uint32_t magic)
{
    std::string text;
    for (int n = 0; n < 4; n++) {
        char c = char(magic >> (8 * n));
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

const char* order_text(uint8_t byte_order)
{
    // The native byte order is reported as "little" and any other as "big".
    return rec_order_is_native(byte_order) ? "little" : "big";
}

std::string storage_text(uint16_t scheme)
{
    // Schemes other than 1 and 2 are printed as "scheme N" so unknown values still show.
    return scheme == 1 ? "raw" : scheme == 2 ? "zlib" : "scheme " + std::to_string(scheme);
}

// Appends the error line and returns 1, so callers can report and return in one statement.
int refuse(std::string& out, int code)
{
    out += format("error %d\n", code);
    return 1;
}

// The fspec of a host path: a disk fspec where a drive root holds it, else a memory copy.
FileSpec* spec_of(const std::string& path)
{
    std::error_code failure;
    // A failed absolute() or path conversion leaves an empty string, which sends the path to the
    // memory copy below.
    std::string windows = plat::path_from_host(std::filesystem::absolute(path, failure).string());
    FileSpec* fspec = nullptr;
    // Paths of 260 characters or more also take the memory route.
    if (!windows.empty() && windows.size() < 260 && fspec_from_path(windows.c_str(), &fspec) == 0)
        return fspec;
    fspec_free(fspec);
    std::vector<uint8_t> bytes;
    std::string error;
    // The whole file is read into memory; a failed read gives nullptr, which callers report as
    // error 2.
    if (!pm_load(path, bytes, error))
        return nullptr;
    fspec = fspec_new_memory();
    MemHandle data = mem_alloc_copy(bytes.data(), bytes.size());
    if (!fspec || !data || fspec_set_memory(fspec, data, int32_t(bytes.size()), 0) != 0) {
        fspec_free(fspec);
        fspec = nullptr;
    }
    mem_free(data);
    return fspec;
}

void dump_headers(RecordFileState& state, uint32_t format_number, std::string& out)
{
    uint8_t bytes[kRecordHeaderSize];
    // If the raw header cannot be read, nothing is printed for it.
    if (rec_read_at(state, state.data_start, bytes, sizeof bytes) != 0)
        return;
    RecordFileHeader h = rec_header_from_bytes(bytes);
    // base is where the kind header area starts, data_start less kKindHeaderArea.
    out += format("kind %s format %u version %d base %lld order %s\n",
        kind_text(state.expected_magic).c_str(), format_number, state.kind_version,
        (long long)(state.data_start - kKindHeaderArea), order_text(h.byte_order));
    out += format(
        "header layout %d end %d data-length %d directory-offset %d directory-size %d entries %d "
        "free %d used %d flags 0x%04x\n",
        h.version, h.end_of_data, h.data_length, h.directory_offset, h.directory_size,
        h.entry_count, h.free_bytes, h.used_bytes, h.flags);
    // The entry count on this line comes from the attached state, while the line above prints the
    // count found in the raw header bytes.
    out += format("directory %s entries %d\n", rec_is_packaged(state) ? "packaged" : "editable",
        state.header.entry_count);
}

// Every record is loaded, so that a damaged one is found.
int dump_records(RecordFileState& state, std::string& out)
{
    int failed = 0;
    RecordDirEntry entry;
    // Walks directory positions from 0 until rec_dir_entry_at reports no more entries.
    for (int32_t n = 0; rec_dir_entry_at(state, n, entry); n++) {
        out += format("record %u type %d %s stored %u unpacked %u order %s offset %u", entry.number,
            entry.type, storage_text(entry.scheme).c_str(), entry.stored_size, entry.unpacked_size,
            order_text(entry.byte_order), entry.offset);
        RecordDescriptor loaded;
        int result = rec_load_record(state, entry, loaded);
        mem_free(loaded.data);
        // A failing record gets " error N" at the end of its line and the listing continues; only
        // the last failure code is reported at the end.
        if (result != 0) {
            out += format(" error %d", result);
            failed = result;
        }
        out += "\n";
    }
    return failed != 0 ? refuse(out, failed) : 0;
}

int dump_hex(RecordFileState& state, int number, std::string& out)
{
    RecordDirEntry entry;
    // An absent record number is reported as kErrNotFound.
    if (!rec_dir_lookup(state, uint32_t(number), entry, nullptr))
        return refuse(out, kErrNotFound);
    RecordDescriptor loaded;
    int result = rec_load_record(state, entry, loaded);
    if (result != 0)
        return refuse(out, result);
    const uint8_t* bytes = static_cast<const uint8_t*>(mem_address(loaded.data));
    // Sixteen bytes per line after an 8-digit hex offset; a 20-byte record prints one full line
    // and one line of 4 bytes.
    for (uint32_t at = 0; at < loaded.unpacked_size; at += 16) {
        out += format("%08x ", at);
        for (uint32_t n = at; n < at + 16 && n < loaded.unpacked_size; n++)
            out += format(" %02x", bytes[n]);
        out += "\n";
    }
    mem_free(loaded.data);
    return 0;
}

int dump_file(const FileSpec* fspec, FileHandle file, int hex_record, std::string& out)
{
    // The kind is learnt first, so that the open checks the version for that kind.
    int64_t base = fhdr_exe_data_offset(fspec, file);
    // Passing kKindAny lets the read report whatever kind the file is.
    uint32_t magic = kKindAny, format_number = 0;
    int32_t version = 0;
    int result = fhdr_read_write(0, file, base, &magic, &format_number, 0, &version);
    if (result != 0)
        return refuse(out, result);
    RecordFileState state;
    result = rec_file_attach(state, fspec, file, 0, magic, fhdr_check, 0);
    if (result != 0)
        return refuse(out, result);
    // When the header version differs from the one the attached state sees, the format number is
    // byte-swapped before being printed.
    if (state.kind_version != version)
        format_number = swap_bytes32(format_number); // a header of the other byte order
    // A positive hex_record selects the hex view of that record; zero or less prints the headers
    // and the full directory.
    if (hex_record > 0) {
        result = dump_hex(state, hex_record, out);
    } else {
        dump_headers(state, format_number, out);
        result = dump_records(state, out);
    }
    // The file is detached on every path, failed dumps included.
    rec_file_detach(state);
    return result;
}

constexpr int kTreeSlot = 1;

// One line per icon: indented by its depth below the walk's start.
struct TreeLines {
    IconId start;
    std::string& out;
};

// A stored title may be longer than any buffer we would guess: read again into a larger one
// until it fits (a title never exceeds its pool record).
std::string whole_title(IconId icon)
{
    // The buffer starts at the title key size plus a terminator; a result that fills all but the
    // terminator may have been cut short, so the buffer grows fourfold and the read is repeated.
    std::vector<char> buffer(kTitleKeyBytes + 1);
    for (;;) {
        int length = node_title(icon, buffer.data(), buffer.size());
        // Reading stops when the title fits, when node_title fails (giving an empty string), or
        // once the buffer reaches 64 MiB (1 << 26 bytes).
        if (length < 0 || size_t(length) + 1 < buffer.size() || buffer.size() >= (size_t(1) << 26))
            return std::string(buffer.data(), size_t(std::max(length, 0)));
        buffer.resize(buffer.size() * 4);
    }
}

int tree_line(IconId icon, void* user)
{
    TreeLines& lines = *static_cast<TreeLines*>(user);
    int depth = 0;
    // Depth is the number of parent steps back to start; the walk also stops at node 0 or after
    // kNodeCountMax steps, which bounds a parent chain that loops.
    for (IconId at = icon; at != lines.start && at != 0 && depth < int(kNodeCountMax); depth++)
        at = node_parent(at);
    // Each level adds two spaces before "NUMBER KIND class C "TITLE"".
    lines.out += std::string(size_t(2 * depth), ' ')
        + format("%u %s class %d \"", node_icon_number(icon), pm_kind_name(node_kind(icon)).c_str(),
            node_layout_class(icon))
        + whole_title(icon) + "\"\n";
    // Answers 1 for every icon, so no icon is skipped by this callback.
    return 1;
}

// The trees of the file's top icons: node 1, and node 2 in a library.
int dump_tree_of_open(uint32_t magic, std::string& out)
{
    // A library is recognised either by kKindLibrary or by the "VLIB" magic.
    bool library = magic == kKindLibrary || magic == fhdr_magic("VLIB");
    node_file_set_library(kTreeSlot, library ? 1 : 0);
    for (uint32_t top = 1; top <= (library ? 2u : 1u); top++) {
        IconId start = node_make_icon(kTreeSlot, top);
        // A top that has a parent is not a root and is skipped, and node 2 is skipped when its
        // kind is free.
        if (node_parent(start) != 0 || (top == 2 && node_kind(start) == kKindFree))
            continue;
        TreeLines lines { start, out };
        node_walk(start, kWalkTree, tree_line, &lines);
        // The node error word is checked after each walk; a non-zero word stops the dump and is
        // reported.
        if (node_error_word() != 0)
            return refuse(out, node_error_word());
    }
    return 0;
}

} // namespace

namespace {

// Opens the file's records and node store in the tree slot and runs body (which answers 0 or the
// error it reported) over them: 0 or 1.
template <typename Body> int with_open_tree(const std::string& path, std::string& out, Body body)
{
    pm_text_lend_converters();
    (void)file_init(); // without its table file_open fails and says so
    FileSpec* fspec = spec_of(path);
    // A missing spec gives an empty handle, so the failure is reported below together with a
    // failed open.
    FileHandle file = fspec ? file_open(fspec, kFileModeReadOnly) : FileHandle {};
    if (!file) {
        fspec_free(fspec);
        uint32_t error = file_take_last_error();
        // Error 2 stands in for a failure that left no last error.
        return refuse(out, error != 0 ? int(error) : 2);
    }
    uint32_t magic = kKindAny, format_number = 0;
    int32_t version = 0;
    // The header is read only to learn the file's kind, and the handle is closed again before the
    // record store opens the file by its spec with that kind.
    int result = fhdr_read_write(
        0, file, fhdr_exe_data_offset(fspec, file), &magic, &format_number, 0, &version);
    file_close(file.handle, file.kind);
    if (result == 0 && (!rec_init() || !node_files_init()))
        result = kErrOutOfMemory;
    if (result == 0)
        result = rec_open_file(fspec, kTreeSlot, 0, fhdr_check, magic, kRecRefuseEmpty);
    if (result == 0) {
        result = node_file_open(kTreeSlot, 0);
        // An error from node_file_open is reported here; an error from body is assumed to be
        // reported by body itself.
        result = result == 0 ? body(magic, out) : refuse(out, result);
        // The node files are freed only when the record file opened; rec_reset below runs in every
        // case.
        node_files_free();
    } else {
        refuse(out, result);
    }
    rec_reset();
    fspec_free(fspec);
    return result == 0 ? 0 : 1;
}

// "words NODE count N coded|bitmap" and "keywords NODE "A" "B"" for every icon with an entry.
int dump_words_of_open(uint32_t, std::string& out)
{
    uint32_t count = node_file_node_count(kTreeSlot);
    // Node 0 is skipped; every node from 1 to count − 1 is looked at.
    for (uint32_t node = 1; node < count; node++) {
        IconId icon = node_make_icon(kTreeSlot, node);
        std::vector<uint8_t> entry;
        if (page_index_load_entry(icon, false, entry) == 0 && entry.size() >= 2) {
            // A words entry needs the full index header and a non-zero first word; a shorter or
            // zero entry is printed with count 0 as coded.
            bool words = entry.size() >= kIndexHeader && (entry[0] || entry[1]);
            // The count is 23 bits from bytes 2 to 4, and the top bit of byte 2 marks a bitmap:
            // bytes 80 01 02 give count 258, bitmap.
            uint32_t n
                = words ? uint32_t(entry[2] & 0x7F) << 16 | uint32_t(entry[3]) << 8 | entry[4] : 0;
            out += format(
                "words %u count %u %s\n", node, n, words && (entry[2] & 0x80) ? "bitmap" : "coded");
        }
        if (page_index_load_entry(icon, true, entry) == 0 && !entry.empty()) {
            out += format("keywords %u", node);
            // Keywords are NUL-terminated strings laid end to end; an empty string or the end of
            // the entry stops the list.
            for (size_t at = 0; at < entry.size() && entry[at];) {
                size_t end = at;
                while (end < entry.size() && entry[end])
                    end++;
                out += " \""
                    + std::string(entry.begin() + ptrdiff_t(at), entry.begin() + ptrdiff_t(end))
                    + "\"";
                at = end + 1;
            }
            out += "\n";
        }
    }
    return 0;
}

} // namespace

int pm_dump_tree(const std::string& path, std::string& out)
{
    return with_open_tree(path, out, dump_tree_of_open);
}

int pm_dump_words(const std::string& path, std::string& out)
{
    return with_open_tree(path, out, dump_words_of_open);
}

// Unlike the tree dumps, no record store or node store is set up: dump_file attaches to the open
// handle itself.
int pm_dump(const std::string& path, int hex_record, std::string& out)
{
    pm_text_lend_converters();
    (void)file_init();
    FileSpec* fspec = spec_of(path);
    FileHandle file = fspec ? file_open(fspec, kFileModeReadOnly) : FileHandle {};
    if (!file) {
        fspec_free(fspec);
        uint32_t error = file_take_last_error();
        return refuse(out, error != 0 ? int(error) : 2);
    }
    int result = dump_file(fspec, file, hex_record, out);
    file_close(file.handle, file.kind);
    fspec_free(fspec);
    return result;
}

namespace {

constexpr int kLearnerPieceSlot = 1;

struct LearnerLines {
    // Each tag-list field is written as a line to out, and its tag is added to tags.
    std::string& out;
    std::vector<uint16_t> tags;
};

int learner_field(uint16_t tag, const uint8_t*, uint16_t length, void* user, uint32_t*)
{
    auto* lines = static_cast<LearnerLines*>(user);
    lines->out += format("field %u size %u\n", unsigned(tag), unsigned(length));
    lines->tags.push_back(tag);
    return 1;
}

int learner_task(uint16_t, const uint8_t* data, uint16_t length, void* user, uint32_t*)
{
    auto* out = static_cast<std::string*>(user);
    StoredTask task;
    // A task must be exactly kTaskStoredSize bytes and decode completely; otherwise the callback
    // answers 0.
    if (length != kTaskStoredSize || !plat::read_fields(stored_task_fields, data, length, task))
        return 0;
    *out += format("task %u %u %u interval %u\n", task.index, task.a, task.b, task.interval);
    return 1;
}

// The kernel's small state and the records it names.
int dump_kernel(const std::vector<uint8_t>& list, std::string& out)
{
    uint8_t kernel[kKernelSavedSize];
    // The kernel slot must be exactly kKernelSavedSize bytes, checked both by its stored length
    // and by how much was copied.
    if (taglist_item_length(list.data(), list.size(), kSlotKernel) != kKernelSavedSize
        || taglist_get(list.data(), list.size(), kSlotKernel, kernel, sizeof kernel)
            != kKernelSavedSize)
        return kErrStateSize;
    KernelSavedState saved;
    (void)plat::read_fields(kernel_state_fields, kernel, sizeof kernel, saved);
    const KernelContext& context = saved.context;
    out += format("kernel icon %u kind %s state %d depth %u\n", node_icon_number(context.icon),
        exec_kind_name(context.kind), context.state, unsigned(context.depth));
    uint16_t log_record = saved.log_record;
    out += format("icon log size %d index %d wrapped %u\n", saved.log_size, saved.log_index,
        saved.log_wrapped);
    std::vector<uint8_t> log;
    // A non-zero log record must be readable and exactly kIconLogBytes long, otherwise
    // kErrOutOfMemory is returned.
    if (log_record && (urec_read(log_record, log) != 0 || log.size() != kIconLogBytes))
        return kErrOutOfMemory;
    return 0;
}

// The session counts: the seconds are those the next session starts with.
int dump_session(const std::vector<uint8_t>& list, std::string& out)
{
    uint8_t field[kSessionBlockSize];
    if (taglist_item_length(list.data(), list.size(), kSlotSession) != kSessionBlockSize
        || taglist_get(list.data(), list.size(), kSlotSession, field, sizeof field)
            != kSessionBlockSize)
        return kErrStateSize;
    SessionBlock block = session_decode(field);
    // Saved times are in milliseconds: with 120 earlier seconds, a start at 5000 and a last save
    // at 65000, the line shows 180 seconds; with no last save only the earlier seconds count.
    int64_t seconds = block.earlier_seconds;
    if (block.last_save != 0)
        seconds += (block.last_save - block.session_start) / 1000;
    out += format("session count %u seconds %lld\n", unsigned(block.sessions),
        static_cast<long long>(seconds));
    return 0;
}

int dump_tasks(const std::vector<uint8_t>& list, std::string& out)
{
    uint8_t field[2];
    // The tasks slot holds the 2-byte number of the record that lists the tasks; unlike most slots
    // here, a missing one is an error.
    if (taglist_get(list.data(), list.size(), kSlotTasks, field, sizeof field) != sizeof field)
        return kErrStateSize;
    std::vector<uint8_t> tasks;
    if (urec_read(plat::load_u16le(field), tasks) != 0)
        return kErrOutOfMemory;
    // The task list is checked as a tag list before it is walked, so a damaged record gives
    // kErrFileDamaged.
    if (taglist_check(tasks.data(), tasks.size()) != 0)
        return kErrFileDamaged;
    if (taglist_for_each_locked(tasks.data(), tasks.size(), learner_task, &out, nullptr) != 0)
        return kErrStateSize;
    return 0;
}

// The action queue (slot 20) and its waiting entries; an empty slot shows nothing.
int dump_queue(const std::vector<uint8_t>& list, std::string& out)
{
    uint8_t bytes[kQueueSavedSize];
    // A slot of any other length counts as empty and prints nothing.
    if (taglist_item_length(list.data(), list.size(), kSlotActionQueue) != kQueueSavedSize)
        return 0;
    if (taglist_get(list.data(), list.size(), kSlotActionQueue, bytes, sizeof bytes)
        != kQueueSavedSize)
        return kErrStateSize;
    QueueState queue;
    (void)plat::read_fields(queue_state_fields, bytes, sizeof bytes, queue);
    uint32_t count = queue.count;
    uint32_t cursor = queue.cursor;
    std::vector<uint8_t> block;
    if (urec_read(queue.record, block) != 0)
        return kErrOutOfMemory;
    // The entry size must match, the cursor may not pass the count, and the record must hold
    // exactly count entries; the product is taken in 64 bits so a large count cannot overflow.
    if (queue.entry_size != kKernelActionSize || cursor > count
        || uint64_t(count) * kKernelActionSize != block.size())
        return kErrStateSize;
    out += format("queue count %u cursor %u\n", count, cursor);
    for (uint32_t i = 0; i < count; i++) {
        KernelAction a = kaction_decode(block.data() + size_t(i) * kKernelActionSize);
        // Only container-entry actions keep a node in their state field, so only those are turned
        // into icon numbers.
        uint32_t state = a.op == kActEnterContainer ? node_icon_number(a.state) : a.state;
        out += format("action %u %u %u %u %u\n", a.op, node_icon_number(a.icon), state,
            node_icon_number(a.second), unsigned(a.flags));
    }
    return 0;
}

// A slot's small state: false when the list has none.
bool slot_state(const std::vector<uint8_t>& list, uint16_t slot, std::vector<uint8_t>& state)
{
    uint16_t length = taglist_item_length(list.data(), list.size(), slot);
    // A missing slot has length 0, which returns false with state left empty.
    state.assign(length, 0);
    return length && taglist_get(list.data(), list.size(), slot, state.data(), length) == length;
}

// The score counters, the icon statistics and the judging store; an absent slot shows nothing.
int dump_judging(const std::vector<uint8_t>& list, std::string& out)
{
    std::vector<uint8_t> state;
    // The three slots are independent: each appears only when present, but a present slot that
    // fails to decode ends the dump with its error.
    if (slot_state(list, kSlotScores, state)) {
        if (state.size() != size_t(kScoreSavedSize))
            return kErrStateSize;
        ScoreCounters s = judge_scores_decode(state.data());
        out += format("scores interactions %u responses %u correct %u wrong %u first-correct %u "
                      "first-wrong %u total %.15g\n",
            s.interactions, s.responses, s.correct, s.wrong, s.first_correct, s.first_wrong,
            s.total);
    }
    if (slot_state(list, kSlotIconStats, state)) {
        std::vector<uint8_t> block;
        if (int error = icon_stats_read_stored(state.data(), state.size(), &block))
            return error;
        // Statistics are fixed-size records laid end to end in the block.
        for (size_t at = 0; at < block.size(); at += kIconStatsSize) {
            const uint8_t* record = &block[at];
            out += format("stats %u selected %u tries %u paths %u flags 0x%04X\n",
                node_icon_number(plat::load_u32le(record + kStatIcon)),
                node_icon_number(plat::load_u32le(record + kStatSelected)),
                plat::load_u16le(record + kStatTries), plat::load_u16le(record + kStatPathCount),
                plat::load_u16le(record + kStatFlags));
        }
    }
    if (slot_state(list, kSlotJudging, state)) {
        std::vector<JudgeStoreEntry> entries;
        if (int error = judge_store_read_stored(state.data(), state.size(), &entries))
            return error;
        for (const JudgeStoreEntry& e : entries)
            out += e.kept ? format("kept %u kind %d\n", e.node, e.kind)
                          : format("matched-words %u %d\n", e.node, e.words);
    }
    return 0;
}

// The perpetual list (slot 5): "perpetual NODE..." once it holds a response; and the
// inactivity time-out (slot 19): "timeout target N limit MS running R".
int dump_responses(const std::vector<uint8_t>& list, std::string& out)
{
    std::vector<uint8_t> state;
    if (slot_state(list, kSlotResponses, state)) {
        PerpetualState perpetual;
        if (state.size() != size_t(kPerpetualSavedSize)
            || !plat::read_fields(perpetual_state_fields, state.data(), state.size(), perpetual))
            return kErrStateSize;
        uint16_t record = perpetual.record;
        std::vector<uint8_t> block;
        if (record && urec_read(record, block) != 0)
            return kErrOutOfMemory;
        IdSet set {};
        if (record && idset_load(plat::ByteReader(block.data(), block.size()), &set) != 0)
            return kErrStateSize;
        if (idset_count(set) > 0) {
            out += "perpetual";
            // Set members are numbered from 1 up to the count.
            for (int32_t n = 1; n <= idset_count(set); n++)
                out += format(" %u", unsigned(idset_get(set, n)));
            out += "\n";
        }
        idset_free(set);
    }
    if (slot_state(list, kSlotTimeLimit, state)) {
        TimeOutSavedState saved;
        if (!plat::read_fields(timeout_state_fields, state.data(), state.size(), saved)
            || state.size() != size_t(kTimeOutSavedSize))
            return kErrStateSize;
        out += format("timeout target %u limit %u running %d\n", node_icon_number(saved.target),
            saved.limit, saved.running);
    }
    return 0;
}

// The page history (slot 21): "history count N cursor C pages NODE..."; an empty slot shows
// nothing.
int dump_history(const std::vector<uint8_t>& list, std::string& out)
{
    uint8_t bytes[kHistStateSize];
    if (taglist_item_length(list.data(), list.size(), kSlotPageHistory) != kHistStateSize)
        return 0;
    if (taglist_get(list.data(), list.size(), kSlotPageHistory, bytes, sizeof bytes)
        != kHistStateSize)
        return kErrStateSize;
    HistoryState state;
    (void)plat::read_fields(hist_state_fields, bytes, sizeof bytes, state);
    uint32_t count = state.count;
    int32_t cursor = state.cursor;
    uint16_t record = state.record;
    std::vector<uint8_t> block;
    if (record && urec_read(record, block) != 0)
        return kErrOutOfMemory;
    // The count may not exceed the capacity, and any non-empty history needs a record of the full
    // fixed size.
    if (count > kHistCapacity || (count && block.size() != kHistRecordSize))
        return kErrStateSize;
    out += format("history count %u cursor %d pages", count, cursor);
    for (uint32_t i = 0; i < count; i++)
        out += format(" %u", node_icon_number(plat::load_u32le(block.data() + size_t(i) * 4)));
    out += "\n";
    return 0;
}

// The navigation state (slot 22): "navigation highlight H found N"; an empty slot shows
// nothing.
int dump_navigation(const std::vector<uint8_t>& list, std::string& out)
{
    uint8_t bytes[kNavStateSize];
    if (taglist_item_length(list.data(), list.size(), kSlotNavigation) != kNavStateSize)
        return 0;
    if (taglist_get(list.data(), list.size(), kSlotNavigation, bytes, sizeof bytes)
        != kNavStateSize)
        return kErrStateSize;
    NavSavedState state;
    (void)plat::read_fields(nav_state_fields, bytes, sizeof bytes, state);
    // The found list must be a whole number of entries; its count is its length divided by the
    // entry size.
    if (state.length % kFoundEntrySize)
        return kErrStateSize;
    out += format("navigation highlight %u found %u\n", state.highlight ? 1u : 0u,
        state.length / uint32_t(kFoundEntrySize));
    return 0;
}

// The drawing state of slot 23 (2 bytes of flags, then the 48 drawing bytes); an absent slot
// shows nothing. Colours are COLORREFs: red in the low byte.
int dump_drawing(const std::vector<uint8_t>& list, std::string& out)
{
    std::vector<uint8_t> state;
    if (!slot_state(list, kSlotMisc, state))
        return 0;
    // Anything other than 2 flag bytes plus the stored style is refused.
    if (state.size() != 2 + kDrawStyleStoredSize)
        return kErrStateSize;
    // The flags word, then the drawing style, whose unused word carries the layer.
    DrawStyle d;
    if (!plat::read_fields(draw_style_fields, state.data() + 2, state.size() - 2, d))
        return kErrStateSize;
    // COLORREF bytes print as red, green, blue: 0x00FF8040 becomes "4080FF".
    auto rgb = [](uint32_t colour) {
        return format("%02X%02X%02X", unsigned(colour & 0xFF), unsigned((colour >> 8) & 0xFF),
            unsigned((colour >> 16) & 0xFF));
    };
    out += format("drawing mode %u arrows %u fill %d %s frame %d %s pen %d %d layer %d\n",
        unsigned(d.mode), unsigned(d.arrows), int(d.fill_on), rgb(d.fill_color).c_str(),
        int(d.line_on), rgb(d.line_color).c_str(), int(d.line_width), int(d.line_height),
        int(int32_t(d.spare)));
    return 0;
}

int dump_learner_open(bool with_piece, std::string& out)
{
    std::vector<uint8_t> list;
    // Record 1 of the records file is the learner's tag list; without it nothing can be dumped.
    if (urec_read(1, list) != 0)
        return kErrNoFirstRecord;
    if (taglist_check(list.data(), list.size()) != 0)
        return kErrFileDamaged;
    LearnerLines lines { out, {} };
    // Every field is listed by tag and size before any slot is decoded.
    taglist_for_each_locked(list.data(), list.size(), learner_field, &lines, nullptr);
    if (with_piece) {
        // The stamp is compared only when a piece is open; a differing stamp is printed and the
        // dump goes on, while any other error stops it.
        int stamp = urec_check_stamp();
        if (stamp != 0 && stamp != kErrStampDiffers)
            return stamp;
        out += stamp == 0 ? "stamp ok\n" : "stamp differs\n";
    }
    // Sections are printed in this fixed order, and the first one that fails ends the dump with
    // its error.
    if (int error = dump_kernel(list, out))
        return error;
    if (int error = dump_session(list, out))
        return error;
    if (int error = dump_tasks(list, out))
        return error;
    if (int error = dump_queue(list, out))
        return error;
    if (int error = dump_judging(list, out))
        return error;
    if (int error = dump_history(list, out))
        return error;
    if (int error = dump_navigation(list, out))
        return error;
    if (int error = dump_responses(list, out))
        return error;
    if (int error = dump_drawing(list, out))
        return error;
    // Variables are resolved against the piece slot when a piece was given, and against slot 0
    // otherwise.
    return pm_dump_variables(list, with_piece ? kLearnerPieceSlot : 0, out);
}

// Opens the file into the slot: 0 or the error.
int open_for_dump(const std::string& path, int slot, uint32_t magic, FileSpec** file)
{
    *file = spec_of(path);
    // A path that gives no spec is reported as error 2, as in the other entry points.
    if (!*file)
        return 2;
    return rec_open_file(*file, slot, 0, fhdr_check, magic, kRecRefuseEmpty);
}

} // namespace

int pm_dump_learner(const std::string& records, const std::string& piece, std::string& out)
{
    pm_text_lend_converters();
    (void)file_init();
    // A program that runs pieces itself may call this: its stores and its running piece are
    // left as they were, and only the slots opened here are closed again.
    int running_slot = piece_slot();
    // Both stores are initialised before anything is opened, and a failure skips straight to the
    // reporting and cleanup below.
    int result = rec_init() && node_files_init() ? 0 : kErrOutOfMemory;
    FileSpec* piece_file = nullptr;
    FileSpec* records_file = nullptr;
    bool piece_open = false, records_open = false;
    if (result == 0 && !piece.empty()) {
        result = open_for_dump(piece, kLearnerPieceSlot, kKindAny, &piece_file);
        piece_open = result == 0;
        if (result == 0)
            result = node_file_open(kLearnerPieceSlot, 0);
        // The piece slot is made current even when its node file fails to open; the running slot
        // is restored below in every case.
        piece_current_set_slot(kLearnerPieceSlot);
    }
    if (result == 0) {
        // The records file must be of the records kind.
        result = open_for_dump(records, kRecordsSlot, kKindRecords, &records_file);
        records_open = result == 0;
    }
    if (result == 0)
        result = dump_learner_open(!piece.empty(), out);
    // A single error line covers whichever step failed.
    if (result != 0)
        refuse(out, result);
    piece_current_set_slot(running_slot);
    if (records_open)
        (void)rec_close_file(kRecordsSlot);
    // Only the slots opened here are closed, node file before record file.
    if (piece_open) {
        node_file_close(kLearnerPieceSlot);
        (void)rec_close_file(kLearnerPieceSlot);
    }
    fspec_free(piece_file);
    fspec_free(records_file);
    return result == 0 ? 0 : 1;
}

int pm_dump_jumps(const std::string& path, std::string& out)
{
    (void)file_init();
    pfs_fileref_install();
    std::error_code failure;
    std::string windows = plat::path_from_host(std::filesystem::absolute(path, failure).string());
    if (windows.empty() || !jump_stack_load(windows))
        return refuse(out, kErrFileDamaged);
    // Tags count down from 100 plus the depth of the stack: a stack of three prints 103 for the
    // entry popped first, then 102 and 101.
    int tag = 100 + jump_stack_count();
    out += format("stack %d\n", jump_stack_count());
    for (; !jump_stack_is_empty(); --tag) {
        FileSpec* piece = nullptr;
        FileSpec* records = nullptr;
        std::string patterns;
        // A failed pop ends the listing early, though the stack is still freed.
        if (!jump_stack_pop(&piece, &records, &patterns))
            break;
        char piece_path[1024] = {};
        char records_path[1024] = {};
        fspec_get_path(piece, piece_path, sizeof piece_path);
        fspec_get_path(records, records_path, sizeof records_path);
        fspec_free(piece);
        fspec_free(records);
        out += "record " + std::to_string(tag) + " piece \"" + piece_path + "\" records \""
            + records_path + "\"\n";
        // The vars line appears only for entries that saved variable patterns.
        if (!patterns.empty())
            out += "vars \"" + patterns + "\"\n";
    }
    jump_stack_free();
    return 0;
}
