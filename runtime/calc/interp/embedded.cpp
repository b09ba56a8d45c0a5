/*
 * Evaluates, fills or clears the embedded-expression runs of a displayed text, reaching the text
 * only through the editor's callbacks in EmbedText. Every walk asks edit_get_mark for marks 1, 2,
 * … until it answers 0, and acts on kind-4 marks (the id range also counts kind 5). evaluate_run
 * resolves the icon, copies the run's code from the property the mark's data names, and runs
 * eval_code with the variable store's evaluation context set to the icon. write_value then
 * replaces the run's characters with the result. s_embed holds the hooks from embed_set_hooks;
 * while they are unset, no context is ever set.
 */
#include "runtime/calc/interp/embedded.h"

#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/value.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pieces/lib.h"

#include <vector>

namespace {

// Empty until embed_set_hooks, and emptied again by a null argument.
EmbedHooks s_embed;

void set_eval_context(uint32_t icon)
{
    if (s_embed.var_set_eval_context)
        s_embed.var_set_eval_context(icon);
}

// The run's range shows the value: a non-string in the number format of the style there.
void write_value(const EmbedText& text, const EditMark& mark, const ScriptValue& value)
{
    // A copy is converted, so the caller's value keeps its type.
    ScriptValue shown;
    val_copy(shown, value);
    // A string is written as it is; any other value becomes text in the number format of the style
    // at the run's first character.
    if (val_type(shown) != kValString) {
        uint32_t format = text.edit_number_format_at(text.field, mark.start);
        val_convert_formatted(shown, kValString, 0, format);
    }
    text.edit_replace_range(text.field, var_lock_value_data(shown), mark.start, mark.end);
    var_unlock_value_data(shown);
    val_free(shown);
}

void show_text(const EmbedText& text, const EditMark& mark, const char* chars)
{
    text.edit_replace_range(text.field, chars, mark.start, mark.end);
}

void evaluate_run(const EmbedText& text, const EditMark& mark, uint32_t icon)
{
    uint32_t resolved = lib_resolve_icon(icon);
    if (resolved == 0)
        return;
    std::vector<uint8_t> code;
    // Copied: a run may change the icon it reads.
    if (!node_prop_bytes(resolved, uint16_t(mark.data), code)) {
        // Code that cannot be read empties the run instead of leaving stale characters.
        show_text(text, mark, "");
        return;
    }
    // Set only around eval_code and cleared after, with the unresolved icon, so names of "this
    // icon" mean it only while this run is evaluated.
    set_eval_context(icon);
    ScriptValue value;
    (void)eval_code(resolved, code.data(), code.size(), value, 1); // a failed run shows empty
    set_eval_context(0);
    write_value(text, mark, value);
    val_free(value);
}

} // namespace

void embed_set_hooks(const EmbedHooks* hooks) { s_embed = hooks ? *hooks : EmbedHooks {}; }
const EmbedHooks& embed_hooks() { return s_embed; }

int eval_embedded_text(const EmbedText& text, uint32_t icon, EmbedMode mode)
{
    EditMark mark {};
    // Mark n is fetched again on each pass, because edit_replace_range moves the later marks.
    for (int n = 1; text.edit_get_mark(text.field, n, mark); ++n) {
        if (mark.kind != kMarkEmbedded)
            continue;
        bool has_code = mark.data != 0;
        // Evaluate: runs with code show their value, the others are emptied. Placeholders: runs
        // without code show "\" and runs with code are left as they are. Clear: every run is
        // emptied.
        if (mode == kEmbedEvaluate && has_code)
            evaluate_run(text, mark, icon);
        else if (mode == kEmbedPlaceholders && !has_code)
            show_text(text, mark, "\\");
        else if (mode != kEmbedPlaceholders)
            show_text(text, mark, "");
    }
    return 0;
}

int eval_embed_set_run_value(const EmbedText& text, uint32_t tag, const ScriptValue& value)
{
    EditMark mark {};
    for (int n = 1; text.edit_get_mark(text.field, n, mark); ++n) {
        // Only the first run with that tag is written; the answer is -1 either way.
        if (mark.kind == kMarkEmbedded && mark.data == tag) {
            write_value(text, mark, value);
            break;
        }
    }
    return -1;
}

bool eval_embed_id_range(const EmbedText& text, uint32_t* first, uint32_t* last)
{
    *first = *last = 0;
    bool any = false;
    EditMark mark {};
    for (int n = 1; text.edit_get_mark(text.field, n, mark); ++n) {
        if (mark.kind != kMarkEmbedded && mark.kind != kMarkNumbered)
            continue;
        *first = any && *first < mark.data ? *first : mark.data;
        *last = any && *last > mark.data ? *last : mark.data;
        any = true;
    }
    return any;
}

int eval_embed_count_runs(const EmbedText& text)
{
    int count = 0;
    EditMark mark {};
    for (int n = 1; text.edit_get_mark(text.field, n, mark); ++n)
        count += mark.kind == kMarkEmbedded;
    return count;
}
