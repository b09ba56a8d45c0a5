// What the system-function handlers share: the characters of an argument, locked for as long
// as the handler reads them, and results made from texts.
#pragma once
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_bind.h"
#include "runtime/calc/values/value.h"

#include <string>
#include <string_view>
#include <vector>

// The characters of a value, locked while this lives (a static "" for a non-string).
class ArgText {
public:
    explicit ArgText(const ScriptValue& v)
        : value_(v)
        , text_(var_lock_value_data(v))
    {
    }
    ~ArgText() { var_unlock_value_data(value_); }
    ArgText(const ArgText&) = delete;
    ArgText& operator=(const ArgText&) = delete;
    const char* c_str() const { return text_; }
    std::string str() const { return text_; }

private:
    const ScriptValue& value_;
    const char* text_;
};

// The numbers of a text as NumCount and GetNumber find them, each as its characters with "."
// for the decimal separator.
std::vector<std::string> fn_numbers_in(const std::string& text);

// The text argument i, or fallback when the call has fewer arguments.
inline std::string fn_text_arg(int argc, const ScriptValue* args, int i, const char* fallback = "")
{
    if (i >= argc)
        return fallback;
    ArgText t(args[i]);
    return t.str();
}

inline int32_t fn_int_arg(int argc, const ScriptValue* args, int i, int32_t fallback)
{
    return i < argc ? val_integer(args[i]) : fallback;
}

// A string result; without memory the empty string.
inline void fn_set_text(ScriptValue& result, std::string_view text)
{
    if (!val_set_string_n(result, text.data(), text.size()))
        val_init(result);
}

// A family's handlers, bound by index into the table.
struct SysFnBinding {
    int index;
    SysFnHandler handler;
};
template <size_t N> void fn_bind_all(const SysFnBinding (&rows)[N])
{
    for (const SysFnBinding& row : rows)
        sysfn_bind(row.index, row.handler);
}

// A copy of a list with the lists inside it copied in turn (CopyList): false when the value is
// no list or memory ran out (out is then empty).
bool fn_copy_list_value(const ScriptValue& list, ScriptValue& out);

// The page that holds the icon (the icon itself when it is a page): with a framework, a page
// of that one only, and 0 when it is no valid Framework icon.
uint32_t page_containing(uint32_t icon, uint32_t framework);
// The icon's title cut at its comment, escapes dropped; "" for nodes 1 to 6 and invalid icons.
std::string icon_title_short(uint32_t icon);
