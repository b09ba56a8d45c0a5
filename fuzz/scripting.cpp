// Bytes as a scripting Plexa's message table through registration (code pages 1252 and 932),
// and as a saved-instances stream through restore, over a fixture scripting class registered
// beside the built-in library: nothing crashes, nothing is read outside the bytes, and every
// object made is released once (none lives after the objects are forgotten).
#include "runtime/plugins/piece/scripting.h"

#include "fuzz/pkernel_fuzz.h"
#include "platform/kernel/codepage.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "tests/pluginhost/inprocess_plexa.h"

#include <cstring>
#include <vector>

namespace {

using namespace inprocess_plexa;

const char kFixtureTable[] = "plexa Fix\nnew me\nforget me\nadd me, integer n\n*g any x\n";

QovResult checked_call(QovCallRecord* record)
{
    check(record->count >= 0 && (record->count == 0 || record->arguments));
    return QOV_OK;
}

void start()
{
    static const bool started = [] {
        check(symdict_create() == 0);
        check(list_tables_init() == 1);
        on_call = checked_call;
        check(add_library(open_builtin_session()));
        return true;
    }();
    (void)started;
}

void register_table(const char* text, size_t size)
{
    std::vector<char> with_nul(text, text + size);
    with_nul.push_back(0);
    check(entry->vtbl->Put(entry, QOV_TYPE_TEXT, with_nul.data(), uint32_t(with_nul.size()),
              QOV_KEY_MESSAGE_TABLE)
        == QOV_OK);
    splx_term();
    (void)splx_register_class("fix.p32", entry, &kFixtureClass, &QOV_IID_SCRIPTING);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    start();
    if (size == 0)
        return 0;
    const uint8_t* rest = data + 1;
    size_t left = size - 1;
    switch (data[0] % 3) {
    case 0:
    case 1: {
        check(plat::set_active_code_page(data[0] % 3 == 0 ? 1252 : 932)
            || !plat::is_code_page_supported(932));
        std::vector<char> bytes(rest, rest + left); // exactly the bytes, no NUL after them
        PlexaTable table;
        (void)splx_parse_table(bytes.data(), bytes.size(), table);
        register_table(bytes.data(), bytes.size());
        splx_term();
        plat::codepage_reset();
        break;
    }
    default: {
        register_table(kFixtureTable, sizeof kFixtureTable - 1);
        std::vector<uint8_t> bytes(rest, rest + left);
        (void)splx_restore_instances(bytes.data(), bytes.size());
        std::vector<uint8_t> saved;
        (void)splx_save_instances(saved);
        splx_forget_all(false);
        break;
    }
    }
    check(live == 0);
    splx_term();
    return 0;
}
