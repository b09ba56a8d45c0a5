// Arbitrary bytes as a fixed piece's search path (property 38 of its top icon), a Guidepack's
// identifier (property 82) and the learner's records (the icon state words and the variable
// store's items among them): every system variable is read for every icon, with and without
// "@", every assignable one is assigned an integer, a real, a text and a list, and the records
// are saved. Input: u8 length A, A bytes of property 38, u8 length B, B bytes of property 82,
// then the records as the variables target takes them. Nothing may crash.
#include "fuzz/records_fixture.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/piece/engine.h"
#include "runtime/engine/vars/var.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/sched.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_title.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pieces/pieces.h"
#include "runtime/store/rec_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

using namespace fuzzrecords;

constexpr const char* kPiece = R"P(kind PCRS
var Score 5
icon map "Top" {
    attr 0x2000308 1
    icon interaction "Ask" {
        icon calc "Right" class 6 {
            attr 0x100020C 1
        }
        icon calc "Wrong" class 6
    }
    icon decision "Pick" {
        icon calc "P1"
        icon calc "P2"
    }
    icon framework "Frame" {
        icon calc "Page1"
        icon calc "Page2"
    }
    icon guidepack "Guide"
    icon calc "Code" {
        calc "Score := Score + 1"
    }
    icon display "Show"
}
)P";
constexpr uint16_t kPropSearchPath = 38;
constexpr uint16_t kPropGuidepackId = 82;
constexpr uint32_t kLastNode = 16;

struct Input {
    const uint8_t* search_path = nullptr;
    size_t search_path_size = 0;
    const uint8_t* guidepack = nullptr;
    size_t guidepack_size = 0;
};
Input s_input;
std::string s_piece_bytes;

void touch(const ScriptValue& value)
{
    const char* text = var_lock_value_data(value);
    check(text != nullptr);
    (void)std::strlen(text);
    var_unlock_value_data(value);
}

IconId titled(const char* title)
{
    int unique = 0;
    return node_find_by_title(piece_slot(), title, 0, &unique);
}

// A value of each kind an assignment may meet; list last (its conversion is the odd one).
void make_value(int kind, ScriptValue& out)
{
    val_init(out);
    switch (kind) {
    case 0: val_set_integer(-7, out); break;
    case 1: val_set_real(1e300, out); break;
    case 2: val_set_string(out, "smith, john"); break;
    default:
        val_set_integer(3, out); // the list's one element
        (void)list_new(kValLinearList, 1, out);
        break;
    }
}

void run_everything()
{
    IconId top = piece_top_icon();
    if (top && s_input.search_path_size)
        (void)node_put_prop(
            top, kPropSearchPath, s_input.search_path, uint32_t(s_input.search_path_size));
    if (IconId guide = titled("Guide"); guide && s_input.guidepack_size)
        (void)node_put_prop(
            guide, kPropGuidepackId, s_input.guidepack, uint32_t(s_input.guidepack_size));
    IconId code = titled("Code");
    for (int index = 0; index < kSysVarCount; ++index) {
        uint16_t id = uint16_t(kSysVarFirstId + index);
        for (uint32_t node = 0; node <= kLastNode; ++node) {
            IconId at = node ? node_make_icon(uint32_t(piece_slot()), node) : 0;
            ScriptValue out;
            val_init(out);
            (void)var_get(code, id, at, out);
            touch(out);
            val_free(out);
        }
        if (!sysvar_is_assignable(id) || index == kSvResume)
            continue; // Resume would switch the records off under the run
        for (int kind = 0; kind < 4; ++kind) {
            ScriptValue value;
            make_value(kind, value);
            (void)var_set(code, id, 0, &value);
            val_free(value);
        }
    }
}

void read_piece_bytes()
{
    std::ifstream in(folder() + "/p.v5r", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    s_piece_bytes = bytes.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int ready = [] {
        make_folder("fuzz_sysvars");
        std::atexit(file_term);
        std::atexit(node_files_free);
        std::atexit(sysfn_reset);
        std::atexit(sysvar_reset_table);
        sysvar_build_table();
        fspec_manager_create();
        sched_init();
        bool ok = symdict_create() == 0 && list_tables_init() && sysfn_build_table() && file_init()
            && node_files_init() && rec_init();
        pieces_init();
        lib_list_init();
        engine_init();
        ok = ok && write_piece(kPiece);
        if (ok)
            read_piece_bytes();
        return ok ? 1 : 0;
    }();
    check(ready == 1);
    size_t at = 0;
    auto take = [&](const uint8_t*& part, size_t& part_size) {
        size_t length = at < size ? data[at++] : 0;
        part_size = std::min(length, size - at);
        part = data + at;
        at += part_size;
    };
    take(s_input.search_path, s_input.search_path_size);
    take(s_input.guidepack, s_input.guidepack_size);
    // The properties are written into the piece: each input starts from the fixed one.
    write_host(
        "p.v5r", reinterpret_cast<const uint8_t*>(s_piece_bytes.data()), s_piece_bytes.size());
    run_records(data + at, size - at, run_everything);
    s_input = Input {};
    return 0;
}
