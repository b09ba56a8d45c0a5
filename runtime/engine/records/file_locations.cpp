/*
 * Answers the engine's location system variables. read_location maps each bound id to the folder
 * of the piece or of its records, the start-up folder, the file name or one of two integer
 * settings, and kBindings ties them into the variable table. Folders pass through shown_folder
 * before they become texts. The start-up folder is kept in s_orig_directory from
 * file_locations_set_hooks(true) until file_locations_set_hooks(false).
 */
#include "runtime/engine/records/file_locations.h"

#include "platform/kernel/path.h"
#include "platform/kernel/resource.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/records/urec.h"
#include "runtime/files/file_ops.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/msg.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"

#include <iterator>

namespace {

constexpr uint32_t kAttrPathType = 0x20a0780;
constexpr uint32_t kAttrFileNameType = 0x20a0640;

std::string s_orig_directory;

// A folder as the platform shows it: a host path given on the command line (in the code page,
// as every path here) is turned into its Windows form, which ends with "\".
std::string shown_folder(std::string folder)
{
    if (!folder.empty() && folder[0] == '/')
        folder = plat::path_from_host(plat::path_text_to_host(folder));
    if (!folder.empty() && folder.back() != '\\')
        folder += '\\';
    return folder;
}

std::string folder_text(const FileSpec* fspec)
{
    char folder[plat::MAX_PATH + 1] = "";
    // Empty for a null spec or for a folder that cannot be read.
    return fspec && fspec_get_folder(fspec, folder, sizeof folder) == 0 ? shown_folder(folder) : "";
}

void set_text(ScriptValue& out, const std::string& text)
{
    // When the text cannot be set, the variable gets an empty text.
    if (!val_set_string(out, text.c_str()))
        val_set_string(out, "");
}

// The stored value of an assignment, else the piece's option.
int32_t setting(int index, uint32_t attribute)
{
    ScriptValue stored;
    val_init(stored);
    // The variable's id is its index past kSysVarFirstId; a value stored by an assignment wins
    // over the piece's attribute.
    if (provider<SysVarHooks>().store_get(uint16_t(kSysVarFirstId + index), stored)) {
        int32_t value = val_integer(stored);
        val_free(stored);
        return value;
    }
    IconId top = piece_top_icon();
    // Without a top icon there is no piece to ask, and the setting reads 0.
    return top ? int32_t(node_get_attr(top, attribute)) : 0;
}

void read_location(uint16_t id, uint32_t, ScriptValue& out)
{
    // FileLocation and FileName leave out untouched when there is no piece spec or no slot; the
    // second argument is not used.
    switch (int(id - kSysVarFirstId)) {
    case kSvFileLocation:
        if (piece_spec())
            set_text(out, folder_text(piece_spec()));
        break;
    case kSvRecordsLocation: set_text(out, exec_records_location()); break;
    case kSvOrigWorkingDirectory: set_text(out, exec_orig_directory()); break;
    case kSvFileName:
        if (piece_slot())
            set_text(out, exec_file_name());
        break;
    case kSvPathType: val_set_integer(exec_path_type(), out); break;
    case kSvFileNameType: val_set_integer(exec_filename_type(), out); break;
    default: break;
    }
}

// Only PathType and FileNameType take assignments, stored through sysvar_write_stored so that
// setting() reads them back; the four texts have no writer.
const SysVarBinding kBindings[] = {
    { kSvFileLocation, read_location, nullptr },
    { kSvRecordsLocation, read_location, nullptr },
    { kSvOrigWorkingDirectory, read_location, nullptr },
    { kSvFileName, read_location, nullptr },
    { kSvPathType, read_location, sysvar_write_stored },
    { kSvFileNameType, read_location, sysvar_write_stored },
};

} // namespace

void exec_save_orig_directory() { s_orig_directory = shown_folder(plat::get_current_directory()); }

std::string exec_orig_directory() { return s_orig_directory; }

std::string exec_records_location()
{
    if (const FileSpec* records = piece_records_spec())
        return folder_text(records);
    // Without a records file, the folder the records module uses.
    return shown_folder(urec_records_folder());
}

std::string exec_file_name()
{
    const FileSpec* fspec = piece_spec();
    // A missing spec or an untitled file gives the resource string; a spec while the slot is 0
    // still gives its name.
    if (!fspec || (piece_slot() && node_file_is_untitled(piece_slot()))) {
        char text[plat::MAX_PATH + 1] = "";
        plat::load_string(msg_resource_module(), kStringUntitled, text, sizeof text);
        return text;
    }
    char name[plat::MAX_PATH + 1] = "";
    return fspec_get_name(fspec, name, sizeof name) == 0 ? name : "";
}

int32_t exec_path_type() { return setting(kSvPathType, kAttrPathType); }
int32_t exec_filename_type() { return setting(kSvFileNameType, kAttrFileNameType); }

void file_locations_bind_system_variables() { sysvar_bind_all(kBindings, std::size(kBindings)); }

void file_locations_set_hooks(bool on)
{
    // The engine may start after the table was built: the folder is still the start-up one.
    if (on && s_orig_directory.empty())
        exec_save_orig_directory();
    if (!on)
        s_orig_directory.clear();
}
