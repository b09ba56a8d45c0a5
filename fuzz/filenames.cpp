// A name typed into an open dialog, in a folder of any length, with any file type chosen: the
// name OK hands on fits the path limit with its NUL, keeps its extension when it was cut, and
// a name that cannot fit is refused and left as typed.
#include "platform/kernel/codepage.h"
#include "runtime/files/fspec.h"
#include "runtime/ui/dialogs/filedlg.h"

#include <cstdint>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The extensions of the runtime's file types; "" stands for "All files".
const char* const kTypes[] = { "v5r", "v5e", "exe", "txt", "dll", "" };
const uint32_t kPages[] = { plat::CP_WESTERN, plat::CP_KOREAN };

std::string extension_of(const std::string& name)
{
    size_t last = name.find_last_of("\\/");
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (last != std::string::npos && dot < last))
        return {};
    return name.substr(dot);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    size_t folder = size_t(data[0] | data[1] << 8) % 400;
    const char* type = kTypes[data[2] % (sizeof kTypes / sizeof kTypes[0])];
    plat::set_active_code_page(kPages[data[3] & 1]);
    std::string typed(reinterpret_cast<const char*>(data + 4), std::min<size_t>(size - 4, 300));
    typed.resize(typed.find('\0') == std::string::npos ? typed.size() : typed.find('\0'));
    std::string name = typed;
    if (!filedlg_fit_name(folder, name, type)) {
        check(name == typed);
        return 0;
    }
    size_t path = (folder ? folder + 1 : 0) + name.size();
    check(path + 1 <= size_t(kPathBufferSize - 1));
    std::string kept = extension_of(typed);
    std::string added = std::string(".") + type;
    size_t last = typed.find_last_of("\\/");
    bool bare = typed.size() > (last == std::string::npos ? 0 : last + 1); // a name, not a folder
    if (!kept.empty())
        check(extension_of(name) == kept);
    else if (*type && bare)
        check(name.size() > added.size()
            && name.compare(name.size() - added.size(), added.size(), added) == 0);
    else
        check(typed.compare(0, name.size(), name) == 0);
    return 0;
}
