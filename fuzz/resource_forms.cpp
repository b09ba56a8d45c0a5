// Arbitrary bytes as each compiled resource form and as a resource file: the readers must
// refuse or accept them without reading outside the bytes, and what they accept must be
// consistent (a resource file's dialogs are read as the store finds them).
#include "platform/kernel/resource_forms.h"

#include "platform/kernel/resource_file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::ResourceBytes bytes { data, uint32_t(size) };
    plat::DialogTemplate dialog;
    (void)plat::read_dialog_template(bytes, dialog);
    std::vector<plat::MenuItemTemplate> menu;
    (void)plat::read_menu_template(bytes, menu);
    std::vector<plat::AcceleratorEntry> keys;
    (void)plat::read_accelerator_table(bytes, keys);
    std::vector<plat::IconGroupEntry> group;
    (void)plat::read_icon_group(bytes, group);
    plat::IconImage image;
    if (plat::read_icon_image(bytes, image)) {
        size_t mask_size = plat::mask_stride(image.width) * image.height;
        if (image.and_mask.size() != mask_size || image.xor_mask.size() != mask_size)
            __builtin_trap();
    }
    if (std::unique_ptr<plat::ResourceFile> file = plat::read_resource_file(bytes, "fuzz")) {
        if (plat::ModuleHandle module = plat::register_resource_module(file->table)) {
            for (const plat::ResourceEntry& e : file->entries) {
                if (e.type_name || e.type_number != plat::RT_DIALOG)
                    continue;
                plat::ResourceId name(e.name_number);
                if (e.name_name) { // as stored: "#12" there is a name
                    name.name = e.name_name;
                    name.named = true;
                }
                plat::ResourceBytes found = plat::find_resource(module, plat::RT_DIALOG, name);
                if (!found.data)
                    __builtin_trap();
                (void)plat::read_dialog_template(found, dialog);
            }
            plat::unregister_resource_module(module);
        }
    }
    return 0;
}
