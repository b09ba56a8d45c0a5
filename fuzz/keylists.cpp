// Any bytes as a key list (of a response, of a menu response), as a menu item's accelerator and
// as its label, in each code page: the parser stays inside the text and its first 409 bytes,
// never gives key 0 or a key twice, and a label is never longer than its title.
#include "platform/kernel/codepage.h"
#include "runtime/base/str.h"
#include "runtime/engine/respond/resp_hot_keys.h"
#include "runtime/ui/presentation/resp_menu.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

struct Page {
    uint32_t code_page;
    const char* language;
};
const Page kPages[]
    = { { plat::CP_WESTERN, "E" }, { plat::CP_KOREAN, "K" }, { plat::CP_SHIFT_JIS, "J" } };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const Page& page = kPages[data[0] % 3];
    check(plat::set_active_code_page(page.code_page));
    str_init_from_entry(page.language);
    // Exactly the bytes, no terminator: a reader that runs past them is caught.
    std::vector<char> text(data + 1, data + size);
    for (bool for_menu : { false, true }) {
        std::vector<KeyCode> keys = resp_parse_keys(text.data(), text.size(), for_menu);
        check(std::find(keys.begin(), keys.end(), KeyCode(0)) == keys.end());
        for (size_t n = 0; n < keys.size(); n++)
            check(std::find(keys.begin() + long(n) + 1, keys.end(), keys[n]) == keys.end());
    }
    (void)resp_menu_accelerator_key(text.data(), text.size());
    check(resp_menu_label(text.data(), text.size()).size() <= text.size());
    plat::codepage_reset();
    str_reset();
    return 0;
}
