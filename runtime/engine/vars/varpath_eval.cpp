/*
 * Evaluates a path reference's icon property as a calculation, turns the resulting text into
 * native paths and FileSpecs, and writes a path back as a quoted-string expression.
 * pfs_varpath_eval is the one reader that the text, resolve, file-spec and URL functions build on.
 * Resolving parses the native path while PieceFolderGuard has made the piece's folder current, so
 * relative paths are taken from there, and the earlier folder is restored when the guard ends.
 */
#include "runtime/engine/vars/varpath_eval.h"

#include "runtime/base/errcode.h"
#include "runtime/base/str.h"
#include "runtime/base/str_edit.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/files/file_ops.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/fspec_inet.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pieces/fileref.h"
#include "runtime/pieces/piece_current.h"

#include <vector>

namespace {

constexpr size_t kNativeSize = 261;
constexpr int kPathTextMax = 410;
constexpr uint16_t kShadowPropertyOffset = 2000;

// The current folder made the piece's for the lifetime of the guard.
class PieceFolderGuard {
public:
    // Without a piece the guard changes nothing; if the current folder cannot be read, the piece's
    // folder is still set but nothing is restored afterwards.
    PieceFolderGuard()
    {
        const FileSpec* piece = piece_spec();
        if (!piece)
            return;
        saved_ = fspec_new();
        if (saved_ && file_get_current_folder(0, saved_) != kErrOk) {
            fspec_free(saved_);
            saved_ = nullptr;
        }
        (void)file_set_current_folder(piece);
    }
    ~PieceFolderGuard()
    {
        if (saved_)
            (void)file_set_current_folder(saved_);
        fspec_free(saved_);
    }
    PieceFolderGuard(const PieceFolderGuard&) = delete;
    PieceFolderGuard& operator=(const PieceFolderGuard&) = delete;

private:
    FileSpec* saved_ = nullptr;
};

// The native path is cut to fit kNativeSize bytes with its terminator.
std::string native_of(const std::string& text)
{
    char native[kNativeSize];
    pfs_path_to_native(text.c_str(), native, sizeof native);
    return native;
}

} // namespace

int pfs_varpath_eval(const VarPath* path, std::string& text)
{
    text.clear();
    if (!path)
        return kErrBadValue;
    ScriptValue value;
    // A property error or a failed string conversion is answered as it is; the value is freed on
    // every path.
    int error = icon_eval_property(path->icon, path->property, value);
    if (error == 0)
        error = val_convert(value, kValString);
    if (error == 0) {
        // The text is copied out before the value is unlocked.
        text = var_lock_value_data(value);
        var_unlock_value_data(value);
    }
    val_free(value);
    return error;
}

void pfs_varpath_text(const VarPath* path, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    std::string text;
    // A failed evaluation gives an empty native path rather than stale text.
    if (pfs_varpath_eval(path, text) != 0)
        text.clear();
    pfs_path_to_native(text.c_str(), buffer, size);
}

FileSpec* pfs_varpath_resolve(const VarPath* path)
{
    std::string text;
    if (pfs_varpath_eval(path, text) != 0 || text.empty())
        return nullptr;
    FileSpec* fspec = fspec_new();
    if (!fspec)
        return nullptr;
    // The guard lasts until return, which covers fspec_set_path.
    PieceFolderGuard folder;
    if (fspec_set_path(fspec, native_of(text).c_str()) != kErrOk) {
        fspec_free(fspec);
        return nullptr;
    }
    return fspec;
}

int pfs_property_file_spec(IconId icon, uint16_t property, FileSpec* out)
{
    VarPath path;
    pfs_varpath_init(&path);
    pfs_varpath_set(&path, icon, property);
    FileSpec* made = pfs_varpath_resolve(&path);
    if (!made)
        return kErrBadValue;
    // out gets a copy, made is freed either way, and the answer is fspec_copy's result.
    int result = fspec_copy(out, made);
    fspec_free(made);
    return result;
}

bool pfs_varpath_is_url(const VarPath* path)
{
    std::string text;
    if (pfs_varpath_eval(path, text) != 0)
        return false;
    return inet_url_has_scheme(text.c_str(), kUrlHttp | kUrlFile);
}

int pfs_varpath_set_path_text(VarPath* path, const FileSpec* fspec)
{
    if (!path || !path->icon)
        return kErrVarPathMissing;
    // Room for the quotes and a backslash before every character.
    std::vector<char> quoted(2 * kPathTextMax + 3, '\0');
    // At most kPathTextMax characters are taken; without a path, or when it cannot be read, the
    // text is empty and compiles to an empty string.
    if (fspec && fspec_get_path(fspec, quoted.data(), kPathTextMax + 1) != kErrOk)
        quoted[0] = '\0';
    quoted[kPathTextMax] = '\0';
    // Quoting happens in place: 410 characters each escaped give 820, plus two quotes and the NUL,
    // 823 bytes, which is exactly the buffer.
    str_quote(quoted.data(), int(quoted.size()));
    std::vector<uint8_t> block;
    int offset = 0;
    int length = 0;
    if (code_compile(path->icon, quoted.data(), block, kCompileExpression, 0, 0, &offset, &length)
        != 0)
        return kErrVarPathMissing;
    // The property gets the compiled code, then the shadow property is emptied; any failure
    // answers kErrVarPathMissing.
    if (node_put_prop(path->icon, path->property, block.data(), uint32_t(block.size())) != 0)
        return kErrVarPathMissing;
    uint16_t shadow = uint16_t(path->property + kShadowPropertyOffset);
    if (node_put_prop(path->icon, shadow, nullptr, 0) != 0)
        return kErrVarPathMissing;
    return kErrOk;
}
