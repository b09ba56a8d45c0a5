/*
 * Compiles a description's calculation text with the runtime's compiler by pointing the compiler's
 * name, trait and title hooks at the description for the length of one call. pm_compile saves the
 * previous hooks and parse context, installs its own, sets s_piece and s_titles, compiles, then
 * restores everything before it reports. The hook functions read s_piece and s_titles, so they
 * work only while code_compile runs. User variables and functions take numbers from 1 in the
 * description's order. System names come from the runtime's tables, which are built for this
 * compilation only when the caller has not built them.
 */
#include "tools/piecemaker/records/pm_calc.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/codepage.h"
#include "runtime/base/mem.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/code/parser.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "tools/piecemaker/piece/pm_piece.h"

#include <cstdio>

namespace {

// Set only during pm_compile; the hooks below dereference both without a null check.
const PieceDescription* s_piece = nullptr;
const PmTitleLookup* s_titles = nullptr;

// The description's variable of that name, else the system variable's.
int find_variable(int, const char* name, uint16_t* id)
{
    *id = pm_variable_number(*s_piece, name);
    if (*id == 0)
        *id = sysvar_find(name);
    return *id != 0;
}

// A default-constructed lookup counts no titles, so every title is refused. Unique holds only when
// exactly one icon carries the title; node is the lookup's pick either way.
int find_title(int, const char* title, uint16_t* node, int* unique)
{
    uint32_t found = 0;
    size_t count = *s_titles ? (*s_titles)(title, found) : 0;
    *node = uint16_t(found);
    *unique = count == 1;
    return count != 0;
}

int variable_name(int, uint16_t id, char* out, size_t size)
{
    // System ids are sorted out first; any other id indexes the description's list from 1, e.g. id
    // 2 names variables[1], and 0 or past the end gives 0.
    if (sysvar_is_id(id))
        return sysvar_name(id, out, size) > 0;
    const std::vector<PieceVariable>& vars = s_piece->variables;
    if (id < 1 || id > vars.size() || size == 0)
        return 0;
    // snprintf cuts a long name to fit size, ending it with a NUL.
    std::snprintf(out, size, "%s", vars[id - 1u].name.c_str());
    return 1;
}

// User functions by the description's numbers (1 up).
const PieceFunction* function_of(int id)
{
    const std::vector<PieceFunction>& functions = s_piece->nodes.functions;
    // Id 0 or past the end gives null, which every hook below reads as an unknown function.
    return id >= 1 && size_t(id) <= functions.size() ? &functions[size_t(id) - 1] : nullptr;
}

int find_function(int, const char* name, int* id)
{
    const std::vector<PieceFunction>& functions = s_piece->nodes.functions;
    // Case-insensitive match on name; when two names differ only in case, the earlier one's number
    // is returned.
    for (size_t i = 0; i < functions.size(); ++i)
        if (plat::lstrcmpi(functions[i].name.c_str(), name) == 0) {
            *id = int(i + 1);
            return 1;
        }
    return 0;
}

const char* function_signature(int id)
{
    const PieceFunction* function = function_of(id);
    return function ? function->signature.c_str() : nullptr;
}

int function_name(int id, char* out, size_t size)
{
    const PieceFunction* function = function_of(id);
    if (!function || size == 0)
        return 0;
    std::snprintf(out, size, "%s", function->name.c_str());
    return 1;
}

// The runtime finds the library; any argument count compiles.
int function_library_located(int id) { return function_of(id) != nullptr; }

// The kept stream off: the kept offset 0 and the block ending with its instructions.
void drop_kept(std::vector<uint8_t>& block)
{
    // As this code reads a block, the u16 at 0 is its length and the u16 at 4 the offset where the
    // kept stream begins. Cutting there drops the stream: with kept 40, the block shrinks to 40
    // bytes, 40 goes to offset 0 and 0 to offset 4.
    uint16_t kept = plat::load_u16le(block.data() + 4);
    block.resize(kept);
    plat::store_u16le(block.data(), kept);
    plat::store_u16le(block.data() + 4, 0);
}

} // namespace

uint16_t pm_variable_number(const PieceDescription& piece, const char* name)
{
    const std::vector<PieceVariable>& vars = piece.variables;
    for (size_t i = 0; i < vars.size(); ++i)
        if (vars[i].name != "%" && plat::lstrcmpi(vars[i].name.c_str(), name) == 0)
            return uint16_t(i + 1);
    return 0;
}

bool pm_compile(const PieceDescription& piece, const std::string& text, PmCalcKind kind, bool keep,
    std::vector<uint8_t>& block, std::string& error, const PmTitleLookup& titles)
{
    // The tables are the caller's when it has them; else they live for this compilation only.
    bool own_table = !sysfn_find("ABS") && sysfn_build_table();
    bool own_variables = !sysvar_find("Pi");
    if (own_variables)
        sysvar_build_table();
    CalcNameHooks previous_hooks = calc_name_hooks();
    CalcNameHooks hooks {};
    hooks.var_find_id = find_variable;
    hooks.var_display_name = variable_name;
    hooks.ucode_find_function = find_function;
    hooks.ucode_signature = function_signature;
    hooks.ucode_function_name = function_name;
    hooks.ucode_library_located = function_library_located;
    calc_set_name_hooks(&hooks);
    CalcSysVarHooks previous_traits = hook_table<CalcSysVarHooks>();
    CalcTitleHooks previous_titles = hook_table<CalcTitleHooks>();
    static constexpr CalcSysVarHooks kPieceMakerTraits { .sysvar_traits = sysvar_traits };
    hook_install(&kPieceMakerTraits);
    static constexpr CalcTitleHooks kTitles { .icon_find_title = find_title };
    hook_install(&kTitles);
    s_piece = &piece;
    s_titles = &titles;
    bool statements = kind == PmCalcKind::statements;
    // Statement mode lets calc-only names through; the previous context is put back right after
    // compiling.
    int previous_context = parse_set_calc_context(statements ? 1 : 0);
    int offset = 0, length = 0;
    // '.' is the decimal point and ',' the list separator; offset and length mark the failing span
    // of text for the error message.
    int code = code_compile(0, text.c_str(), block,
        statements ? kCompileStatements : kCompileExpression, '.', ',', &offset, &length);
    // Everything is restored before the result is looked at, so a failed compile still leaves the
    // caller's hooks, context and tables as they were.
    parse_set_calc_context(previous_context);
    calc_set_name_hooks(&previous_hooks);
    hook_install(&previous_traits);
    hook_install(&previous_titles);
    s_piece = nullptr;
    s_titles = nullptr;
    if (own_table)
        sysfn_reset();
    if (own_variables)
        sysvar_reset_table();
    if (code) {
        MemHandle message = eval_error_text(code, text.c_str(), offset, length);
        // When no message text comes back, the error ends after the code and colon.
        error = "calculation error " + std::to_string(code) + ": "
            + (message ? static_cast<const char*>(mem_address(message)) : "");
        mem_free(message);
        return false;
    }
    // The kept stream is dropped only from a block that compiled.
    if (!keep)
        drop_kept(block);
    return true;
}
