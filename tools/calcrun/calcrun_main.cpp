/*
 * Parses the command line, then either prints the system functions or variables as tab-separated
 * rows, or compiles the given text and evaluates it once. During evaluation the hooks work on a
 * Run that s_run points at. find_id finds or creates user variables, var_get reads them and
 * var_set writes them. Stored system variables go through the Store provider into a map. Each
 * write adds "name = value" to the output. calcrun_main installs every hook and provider before
 * compile_and_run, removes them afterwards, then frees each value still held. Results, compile
 * errors and stops go to out; only option errors go to err.
 */
#include "tools/calcrun/calcrun_main.h"

#include "platform/kernel/codepage.h"
#include "runtime/base/str.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/code/parser.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/display_sysvar.h"
#include "runtime/engine/sysfn/engine_sysfn.h"
#include "runtime/files/file.h"
#include "runtime/icons/icons.h"
#include "runtime/plugins/plugins_fn.h"
#include "runtime/ui/presentation/ui_fn.h"
#include "tools/tool_args.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

namespace {

// Added to err after any option error, and to out for --help.
const char kUsage[] = "usage: calcrun [--expression] [--no-assign] [--decimal C] [--separator C] "
                      "[--codepage 1252|949] [--steps N] (TEXT | -f FILE)\n"
                      "       calcrun --functions\n"
                      "       calcrun --variables\n";

// The name is kept as first looked up; find_id compares later names to it without case. value
// holds something only when assigned is true, so it is freed only then.
struct Variable {
    std::string name; // in the code page
    ScriptValue value;
    bool assigned = false;
};

// The run's variables: every new name that is no system variable is a user variable reading
// integer 0 until assigned. Stored system variables live in a table of their own.
struct Run {
    // A user variable's id is its position plus one: the first new name gets id 1.
    std::vector<Variable> variables; // id - 1
    // Keyed by system variable id. Each entry owns a copy of its value, which is freed when
    // store_set replaces it, when store_remove drops it, or at the end of calcrun_main.
    std::map<uint16_t, ScriptValue> stored;
    std::string* out = nullptr;
    uint32_t code_page = plat::CP_WESTERN;
};

// Points at calcrun_main's local Run only while the text compiles and runs. The hooks below use it
// without a null check, so they must not be called outside that span.
Run* s_run = nullptr;

std::string to_utf8(const std::string& text)
{
    return plat::code_page_to_utf8(s_run->code_page, text);
}

// Converts a copy, so the caller's value keeps its type. The data is read between lock and unlock,
// and the copy is freed before return.
std::string value_text(const ScriptValue& value)
{
    ScriptValue shown;
    val_copy(shown, value);
    val_convert(shown, kValString);
    std::string text = var_lock_value_data(shown);
    var_unlock_value_data(shown);
    val_free(shown);
    return to_utf8(text);
}

void print_assignment(const std::string& name, const ScriptValue& value)
{
    *s_run->out += to_utf8(name) + " = " + value_text(value) + "\n";
}

// A name that sysvar_find knows keeps its system id and never enters the user table. Otherwise the
// name matches case-insensitively, so "Total" and "TOTAL" share one id. A new name is appended and
// gets the new size as its id, so the third new name gets 3. The lookup returns 0 and gives no id
// once the table holds kLastUserVariable names.
int find_id(int, const char* name, uint16_t* id)
{
    if (uint16_t system = sysvar_find(name))
        return *id = system, 1;
    std::vector<Variable>& vars = s_run->variables;
    for (size_t i = 0; i < vars.size(); ++i)
        if (plat::lstrcmpi(vars[i].name.c_str(), name) == 0)
            return *id = uint16_t(i + 1), 1;
    if (vars.size() >= kLastUserVariable)
        return 0;
    vars.push_back(Variable { name, {}, false });
    *id = uint16_t(vars.size());
    return 1;
}

// Null for id 0 or any id past the table, for example id 3 when only two names exist.
Variable* variable(uint16_t id)
{
    return id >= 1 && id <= s_run->variables.size() ? &s_run->variables[id - 1u] : nullptr;
}

int display_name(int, uint16_t id, char* out, size_t size)
{
    // Succeeds only when sysvar_name wrote at least one character.
    if (sysvar_is_id(id))
        return sysvar_name(id, out, size) > 0;
    Variable* v = variable(id);
    if (!v)
        return 0;
    str_copy_bounded(out, v->name.c_str(), int(size));
    return 1;
}

// An unknown or never-assigned user variable reads as integer 0 and returns 0. An assigned one
// returns val_copy's result, and the caller owns the copy.
int var_get(uint32_t, uint16_t id, uint32_t at, ScriptValue& out)
{
    if (sysvar_is_id(id)) {
        sysvar_read(0, id, at, out);
        return 1;
    }
    Variable* v = variable(id);
    if (!v || !v->assigned) {
        val_set_integer(0, out);
        return 0;
    }
    return val_copy(out, v->value);
}

int var_set(uint32_t, uint16_t id, uint32_t at, const ScriptValue& value)
{
    // A system variable gets a copy, which is freed here after sysvar_assign. Nothing is printed
    // for it, and the hook returns 0 on every path.
    if (sysvar_is_id(id)) {
        ScriptValue copy;
        if (val_copy(copy, value) == 0) {
            sysvar_assign(0, id, at, copy);
            val_free(copy);
        }
        return 0;
    }
    Variable* v = variable(id);
    if (!v)
        return 0;
    // The copy is taken before the old value is freed. If value is the variable's own value,
    // freeing first would copy freed data.
    ScriptValue copy;
    val_copy(copy, value);
    if (v->assigned)
        val_free(v->value);
    v->value = copy;
    v->assigned = true;
    print_assignment(v->name, copy);
    return 0;
}

// The store of stored system variables: each write prints as an assignment.
int store_get(uint16_t id, ScriptValue& out)
{
    // Returns 1 only when the id is stored and the copy succeeds.
    auto it = s_run->stored.find(id);
    return it != s_run->stored.end() && val_copy(out, it->second) == 0;
}

// If the copy fails, nothing is stored or printed and the call returns 0. If emplace finds the id
// already present, the old value is freed and replaced by the copy. The output line uses the
// system variable's name.
int store_set(uint16_t id, const ScriptValue& value)
{
    ScriptValue copy;
    if (val_copy(copy, value) != 0)
        return 0;
    auto [it, added] = s_run->stored.emplace(id, copy);
    if (!added) {
        val_free(it->second);
        it->second = copy;
    }
    char name[kVarNameMax + 1];
    sysvar_name(id, name, sizeof name);
    print_assignment(name, copy);
    return 1;
}

// An id that was never stored is ignored.
void store_remove(uint16_t id)
{
    auto it = s_run->stored.find(id);
    if (it == s_run->stored.end())
        return;
    val_free(it->second);
    s_run->stored.erase(it);
}

// decimal and separator stay 0 unless given, and are passed to code_compile as they are. steps
// stays 0 unless given; 0 skips the limit check in compile_and_run.
struct Options {
    bool help = false;
    bool expression = false;
    bool no_assign = false;
    bool functions = false;
    bool variables = false;
    char decimal = 0;
    char separator = 0;
    uint32_t code_page = plat::CP_WESTERN;
    int64_t steps = 0;
    std::string text;
};

bool one_char(const std::string& s, char* out)
{
    if (s.size() != 1)
        return false;
    *out = s[0];
    return true;
}

// Help returns true before any other check. Only then are option values and the choice of TEXT or
// -f FILE validated. Every failure puts one line in err and returns false.
bool read_options(int argc, char** argv, Options& o, std::string& err)
{
    ToolArgs a
        = tool_parse_args(argc, argv, { "--decimal", "--separator", "--codepage", "--steps", "-f" },
            { "--expression", "--no-assign", "--functions", "--variables" });
    if (a.help) {
        o.help = true;
        return true;
    }
    if (!a.error.empty()) {
        err = a.error + "\n";
        return false;
    }
    o.expression = a.flags.count("--expression") > 0;
    o.no_assign = a.flags.count("--no-assign") > 0;
    o.functions = a.flags.count("--functions") > 0;
    o.variables = a.flags.count("--variables") > 0;
    if (a.values.count("--decimal") && !one_char(a.values["--decimal"], &o.decimal))
        return err = "--decimal takes one character\n", false;
    if (a.values.count("--separator") && !one_char(a.values["--separator"], &o.separator))
        return err = "--separator takes one character\n", false;
    if (a.values.count("--codepage")) {
        std::string cp = a.values["--codepage"];
        if (cp != "1252" && cp != "949")
            return err = "--codepage is 1252 or 949\n", false;
        o.code_page = uint32_t(std::stoul(cp));
    }
    if (a.values.count("--steps")) {
        std::string n = a.values["--steps"];
        // At most 18 digits keeps std::stoll within int64_t. "0" is rejected as below 1, and "007"
        // gives 7.
        if (n.empty() || n.size() > 18 || n.find_first_not_of("0123456789") != std::string::npos
            || std::stoll(n) < 1)
            return err = "--steps takes a positive count\n", false;
        o.steps = std::stoll(n);
    }
    if (o.functions && o.variables)
        return err = "give --functions or --variables\n", false;
    // Listing takes neither TEXT nor -f, so success here skips the text checks.
    if (o.functions || o.variables)
        return a.files.empty() && !a.values.count("-f")
            ? true
            : (err = std::string(o.functions ? "--functions" : "--variables") + " takes no text\n",
                false);
    // The counts are equal when neither a TEXT nor -f was given, or when both were. More than one
    // TEXT also fails.
    if (a.values.count("-f") == a.files.size() || a.files.size() > 1)
        return err = "give one TEXT or -f FILE\n", false;
    if (a.files.size() == 1) {
        o.text = a.files[0];
        return true;
    }
    // Reached only when -f was given without a TEXT. The file is read byte for byte.
    std::ifstream in(a.values["-f"], std::ios::binary);
    if (!in)
        return err = "cannot read " + a.values["-f"] + "\n", false;
    std::ostringstream text;
    text << in.rdbuf();
    o.text = text.str();
    return true;
}

// Labels the result column of --functions; unknown types print "any".
const char* result_name(int type)
{
    switch (type) {
    case kValString: return "string";
    case kValInteger: return "integer";
    case kValReal: return "real";
    case kValSymbol: return "symbol";
    case kValNumber: return "number";
    default: return "any";
    }
}

// One row per function index, with these columns: index, name, signature, result type, category,
// "yes" for calc-only scope, flags, and whether a handler is bound.
void list_functions(std::string& out)
{
    for (int i = 0; i < kSysFnCount; ++i) {
        int id = kSysFnFirstId + i;
        const SysFunctionDesc& d = sysfn_desc(id);
        char name[64];
        (void)sysfn_name(name, sizeof name, id);
        out += std::to_string(i) + "\t" + name + "\t" + d.signature + "\t"
            + result_name(d.result_type) + "\t" + std::to_string(d.category) + "\t"
            + (d.scope == kSysFnCalcOnly ? "yes" : "no") + "\t" + std::to_string(d.flags) + "\t"
            + (d.handler ? "bound" : "unbound") + "\n";
    }
}

const char* variable_type_name(int type)
{
    switch (type) {
    case kValString: return "string";
    case kValInteger: return "integer";
    case kValReal: return "real";
    case kValLogical: return "logical";
    case kValLinearList: return "list";
    case kValEventList: return "event-list";
    default: return "any";
    }
}

// Ids that sysvar_is_variable rejects are skipped, so the index column can have gaps. The bound
// column is looked up by index i, while every other column uses the id.
void list_variables(std::string& out)
{
    for (int i = 0; i < kSysVarCount; ++i) {
        uint16_t id = uint16_t(kSysVarFirstId + i);
        if (!sysvar_is_variable(id))
            continue;
        SysVariableDesc d = sysvar_get_desc(id);
        char name[kVarNameMax + 1];
        sysvar_name(id, name, sizeof name);
        out += std::to_string(i) + "\t" + name + "\t" + variable_type_name(d.type) + "\t"
            + std::to_string(d.context & kSysVarKindMask) + "\t"
            + (sysvar_is_assignable(id) ? "yes" : "no") + "\t"
            + (sysvar_has_flag(id, kSysVarFlagCalcOnly) ? "yes" : "no") + "\t"
            + (sysvar_is_bound(i) ? "bound" : "unbound") + "\n";
    }
}

// UTF-8 to the code page, a lone line feed ending a line as a carriage return and line feed.
std::string source_text(const std::string& utf8, uint32_t code_page)
{
    std::string lines;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // "a\nb" becomes "a\r\nb", while "a\r\nb" is left as it is, so a line never ends in two
        // carriage returns.
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r'))
            lines += '\r';
        lines += utf8[i];
    }
    return plat::utf8_to_code_page(code_page, lines);
}

// 1-based line and column (in characters) of a character offset.
void line_and_column(const std::string& text, int offset, int* line, int* column)
{
    *line = 1, *column = 1;
    const char* p = text.c_str();
    for (int i = 0; i < offset && *p; ++i) {
        // A carriage return starts a line, and a line feed that follows one does not, so "\r\n"
        // counts once. Each step goes one character through str_next_char, so a multi-byte
        // character counts as one column.
        if (*p == '\r' || (*p == '\n' && p > text.c_str() && p[-1] != '\r')) {
            ++*line, *column = 1;
        } else if (*p != '\n') {
            ++*column;
        }
        p = str_next_char(p);
    }
}

// Compiles as an expression with --expression, otherwise as statements. A compile error prints
// "error LINE:COLUMN: message" at the error offset. Otherwise the block is evaluated, and a stop
// code, the step limit or the value is printed.
int compile_and_run(const Options& o, std::string& out)
{
    std::string text = source_text(o.text, o.code_page);
    std::vector<uint8_t> block;
    int offset = 0, length = 0;
    CompileKind kind = o.expression ? kCompileExpression : kCompileStatements;
    int error
        = code_compile(0, text.c_str(), block, kind, o.decimal, o.separator, &offset, &length);
    if (error) {
        int line = 0, column = 0;
        line_and_column(text, offset, &line, &column);
        // The message comes in a memory handle that is freed here; a null handle gives an empty
        // message.
        MemHandle message = eval_error_text(error, text.c_str(), offset, length);
        std::string message_text = message ? static_cast<const char*>(mem_address(message)) : "";
        mem_free(message);
        out += "error " + std::to_string(line) + ":" + std::to_string(column) + ": "
            + to_utf8(message_text) + "\n";
        return kCalcrunCompileError;
    }
    eval_set_step_limit(o.steps);
    ScriptValue result;
    // The last argument is 0 under --no-assign and 1 otherwise.
    int stop = eval_code(0, block.data(), block.size(), result, o.no_assign ? 0 : 1);
    // A run counts as hitting the limit when steps were requested and none are left, even if
    // eval_code returned 0. In that case "stop limit" is printed instead of the stop code.
    bool limit = o.steps > 0 && eval_steps_left() == 0;
    // The limit is reset to 0 so that it does not carry over to later evaluation in the same
    // process.
    eval_set_step_limit(0);
    if (stop || limit) {
        val_free(result);
        out += limit ? "stop limit\n" : "stop " + std::to_string(stop) + "\n";
        return kCalcrunStopped;
    }
    out += "=> " + value_text(result) + "\n";
    val_free(result);
    return kCalcrunOk;
}

} // namespace

int calcrun_main(int argc, char** argv, std::string& out, std::string& err)
{
    Options o;
    if (!read_options(argc, argv, o, err)) {
        err += kUsage;
        return kCalcrunBadArguments;
    }
    if (o.help) {
        out += kUsage;
        return kCalcrunOk;
    }
    // The table as the runtime builds it, unless the caller built it already.
    bool own_table = !sysvar_find("Pi");
    if (own_table)
        sysvar_build_table();
    // What svrun32 binds, through the binding entry each library's start-up calls.
    engine_bind_calculations();
    display_bind_calculations();
    ui_bind_calculations();
    plugins_bind_calculations();
    icons_bind_calculations();
    // The lists are made after the bind calls, so the bound column shows those bindings.
    if (o.functions || o.variables) {
        if (o.functions)
            list_functions(out);
        else
            list_variables(out);
        if (own_table)
            sysvar_reset_table();
        return kCalcrunOk;
    }
    Run run;
    run.out = &out;
    run.code_page = o.code_page;
    s_run = &run;
    // The active code page is set before str_init_from_entry.
    plat::set_active_code_page(o.code_page);
    str_init_from_entry(nullptr);
    CalcHooks hooks {};
    hooks.var_get = var_get;
    hooks.var_set = var_set;
    hooks.call = sysfn_call_hook;
    calc_set_hooks(&hooks);
    CalcNameHooks names {};
    names.var_find_id = find_id;
    names.var_display_name = display_name;
    calc_set_name_hooks(&names);
    // Both hook objects are static and stay installed by pointer until the teardown below sets
    // nullptr.
    static constexpr CalcSysVarHooks kCalcrunTraits { .sysvar_traits = sysvar_traits };
    hook_install(&kCalcrunTraits);
    struct Store final : SysVarHooks {
        int store_get(uint16_t id, ScriptValue& out) override { return ::store_get(id, out); }
        int store_set(uint16_t id, const ScriptValue& value) override
        {
            return ::store_set(id, value);
        }
        void store_remove(uint16_t id) override { ::store_remove(id); }
    };
    static Store stored;
    provider_install<SysVarHooks>(&stored);
    // Compiling runs in calc context 1, and the previous context is restored afterwards.
    int previous = parse_set_calc_context(1);
    (void)file_init(); // the file functions read and write through the file layer
    int status = compile_and_run(o, out);
    file_term();
    parse_set_calc_context(previous);
    // Providers and hooks come off before the Run's values are freed and before s_run is cleared,
    // so no hook sees a freed Run.
    provider_install<SysVarHooks>(nullptr);
    calc_set_name_hooks(nullptr);
    hook_install<CalcSysVarHooks>(nullptr);
    calc_set_hooks(nullptr);
    // Only assigned variables hold a value to free.
    for (Variable& v : run.variables)
        if (v.assigned)
            val_free(v.value);
    for (auto& [id, value] : run.stored)
        val_free(value);
    plat::codepage_reset();
    str_reset();
    s_run = nullptr;
    if (own_table)
        sysvar_reset_table();
    return status;
}
