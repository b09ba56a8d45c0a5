// Arbitrary bytes as the navigation part of the learner's records of a fixed Framework piece
// (written once by the piece maker into a temporary folder mapped as drive T:): the page
// history's state (slot 21) and list record, the navigation state (slot 22) and its found-pages
// record, each after a u16 length, put into records a fresh run saved; then four bytes of the
// Navigate icon's settings and link, and the rest as the arguments of the history and found-page
// functions and as hot-text marks. The piece is resumed, every kind is asked for from every
// page, the functions are called, and the records are saved.
#include "fuzz/records_fixture.h"
#include "platform/kernel/byte_io.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/engine/navigate/navigate.h"
#include "runtime/engine/navigate/page_functions.h"
#include "runtime/engine/navigate/page_history.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/sched.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_title.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/pieces.h"
#include "runtime/store/rec_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace fuzzrecords;

// Nodes: Top 1, Book 7, Intro 8, P1 9, In1 10, P2 11, In2 12, P3 13, In3 14, Outro 15,
// Go 16, Nested 17, Q1 18.
constexpr const char* kPiece = R"P(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    code 50 "0"
    icon framework "Book" {
        icon calc "Intro" list 3
        icon map "P1" {
            icon calc "In1"
        }
        icon map "P2" {
            icon calc "In2"
        }
        icon map "P3" {
            icon calc "In3"
        }
        icon calc "Outro" list 4
    }
    icon navigate "Go" {
        navigate computed "65545 + 2"
    }
    icon framework "Nested" {
        icon map "Q1"
    }
}
)P";

constexpr uint32_t kGo = 16;
constexpr uint32_t kInPages[] = { 10, 12, 14, 18 };
constexpr uint32_t kNavigateBytes = 0x4000004; // the Navigate block's first four bytes

std::vector<uint8_t> s_base; // the records file a fresh run saved

IconId icon_at(uint32_t node) { return node_make_icon(piece_slot(), node); }

// Onto the second page: what the fresh run saves before every input.
void second_page()
{
    nav_go_page(icon_at(11), false, false);
    run_steps(50);
}

// A slot's field replaced by the state chunk (when given) and the record it names by the
// record chunk (when given).
void put_slot(TagList* list, int slot, size_t record_at, SizedChunk state, SizedChunk record)
{
    if (state.size)
        (void)taglist_put(list, uint16_t(slot), state.data, uint32_t(state.size));
    const uint8_t* bytes = static_cast<const uint8_t*>(mem_address(*list));
    uint8_t field[kNavStateSize] = {};
    uint16_t number = 0;
    if (taglist_get(
            bytes, taglist_size(bytes, mem_size(*list)), uint16_t(slot), field, sizeof field)
        > int(record_at + 1))
        number = plat::load_u16le(field + record_at);
    if (number > 1 && record.size)
        (void)urec_write(number, record.data, record.size);
}

void write_input(RecordSpecs& specs, SizedChunk hist, SizedChunk hist_record, SizedChunk nav,
    SizedChunk nav_record)
{
    edit_first_record(specs, s_base, [&](TagList* list) {
        put_slot(list, kSlotPageHistory, 20, hist, hist_record);
        put_slot(list, kSlotNavigation, 56, nav, nav_record);
        return true;
    });
}

int32_t next_int(const uint8_t*& data, size_t& size)
{
    if (size < 2)
        return 0;
    int32_t n = int16_t(plat::load_u16le(data));
    data += 2;
    size -= 2;
    return n;
}

struct Marks {
    std::vector<EditMark> marks;
    static int get(void* field, int n, EditMark& out)
    {
        const std::vector<EditMark>& all = static_cast<Marks*>(field)->marks;
        if (n < 1 || size_t(n) > all.size())
            return 0;
        out = all[size_t(n) - 1];
        return 1;
    }
};

void navigate_everywhere(const uint8_t* settings, const uint8_t* data, size_t size)
{
    IconId go = icon_at(kGo);
    (void)node_write_attr(go, kNavigateBytes, settings);
    char text[512];
    (void)nav_link_description(go, text, sizeof text);
    for (uint32_t in_page : kInPages) {
        for (int16_t kind = kNavDirect; kind <= kNavComputed; kind++) {
            NavRequest request;
            (void)nav_request_from_icon(go, request);
            request.kind = kind;
            request.icon = icon_at(in_page);
            request.property_icon = go;
            request.property = kPropNavPage;
            (void)nav_go(request);
            run_steps(50);
        }
    }
    for (int round = 0; round < 4 && size >= 4; round++) {
        int32_t n = next_int(data, size);
        int32_t m = next_int(data, size);
        (void)page_history_titles(n, m);
        (void)page_found_titles(n, m);
        (void)hist_get_recent(n);
        FoundPage entry;
        (void)nav_found_get(m, entry);
    }
    Marks marks;
    while (size >= 9 && marks.marks.size() < 16) {
        EditMark mark {};
        mark.start = int16_t(plat::load_u16le(data));
        mark.end = int16_t(plat::load_u16le(data + 2));
        mark.data = plat::load_u32le(data + 4);
        mark.kind = data[8];
        marks.marks.push_back(mark);
        data += 9;
        size -= 9;
    }
    EmbedText hot {};
    hot.field = &marks;
    hot.edit_get_mark = Marks::get;
    NavRequest request;
    if (nav_hot_text_link(icon_at(kInPages[0]), hot, 0, 4, request))
        (void)nav_go(request);
    run_steps(50);
    if (hist_back())
        run_steps(50);
    plat::Rect place;
    for (int kind = kNavDialogFind; kind <= kNavDialogRecent; kind++)
        (void)nav_dialog_rect_get(kind, place);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int ready = [] {
        make_folder("fuzz_navigation");
        std::atexit(file_term);
        std::atexit(node_files_free);
        std::atexit(sysfn_reset);
        fspec_manager_create();
        sched_init();
        // Tasks still in the table at the end give their blocks back before the memory table goes.
        std::atexit(sched_term);
        bool ok = symdict_create() == 0 && list_tables_init() && sysfn_build_table() && file_init()
            && node_files_init() && rec_init();
        pieces_init();
        lib_list_init();
        engine_init();
        ok = ok && write_piece(kPiece) && save_fresh_run(s_base, second_page);
        page_bind_system_functions();
        return ok ? 1 : 0;
    }();
    check(ready == 1);
    SizedChunk hist = take_sized(data, size);
    SizedChunk hist_record = take_sized(data, size);
    SizedChunk nav = take_sized(data, size);
    SizedChunk nav_record = take_sized(data, size);
    uint8_t settings[4] = {};
    for (size_t i = 0; i < 4 && size > 0; i++, data++, size--)
        settings[i] = *data;
    queue_answers();
    RecordSpecs specs;
    write_input(specs, hist, hist_record, nav, nav_record);
    if (piece_open(specs.piece, specs.records, 0) == 0) {
        check(hist_count() <= kHistCapacity);
        check(hist_cursor() >= -1 && hist_cursor() < int32_t(kHistCapacity));
        navigate_everywhere(settings, data, size);
        (void)urec_save_all(1);
        engine_window_closing();
        piece_close(0);
    }
    check(piece_slot() == 0 && !exec_records_open());
    plat::script_reset();
    return 0;
}
