/*
 * Installs one system function, at index 126, that picks one of 24 sub-functions by its first
 * argument and hands that sub-function the remaining arguments, shifted down by one. The
 * sub-functions change engine state (screen planes, flash debugging, record and bitmap caches, the
 * memory budget, the name dictionary) or report on it. Each answers with an integer or a text,
 * mostly 0 or the empty text on bad input. backdoor_bind must run before scripts can reach the
 * function.
 */
#include "runtime/display/backdoor.h"

#include "platform/kernel/path.h"
#include "runtime/base/mem.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/display/draw/bmcache.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/vars/var_names.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/util.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/store/rec_cache.h"
#include "runtime/store/rec_store.h"

#include <algorithm>
#include <climits>

namespace {

constexpr int kBackDoorIndex = 126;
constexpr uint32_t kAttrBackDoorFlag = 0x2030308;
constexpr int kFirstSlot = 1;
constexpr int kLastSlot = 25;

using SubFunction = void (*)(int argc, ScriptValue* args, ScriptValue& result);

bool integer_arg(int argc, const ScriptValue* args)
{
    // Only a value already of integer type counts here: a text "3" fails this test, though
    // `converted` would accept it.
    return argc > 0 && val_type(args[0]) == kValInteger;
}

// The argument as an integer, whatever its type; false when it does not convert.
bool converted(const ScriptValue& arg, int32_t& out)
{
    ScriptValue copy;
    val_init(copy);
    // The conversion runs on a copy because val_convert rewrites its value in place; freeing the
    // copy afterwards releases any text block the copy made.
    bool ok = val_copy(copy, arg) == 0 && val_convert(copy, kValInteger) == kValInteger;
    if (ok)
        out = val_integer(copy);
    val_free(copy);
    return ok;
}

void empty_text(ScriptValue& result) { fn_set_text(result, ""); }

void plane_mode(int argc, ScriptValue* args, ScriptValue& result)
{
    if (!integer_arg(argc, args)) {
        val_set_integer(0, result);
        return;
    }
    int32_t mode = val_integer(args[0]);
    // Any mode other than 1 or 2 is sent as 3, so 0 or 7 both ask for mode 3. The answer is
    // whatever screen_set_plane_mode returns.
    val_set_integer(screen_set_plane_mode(mode == 1 || mode == 2 ? mode : 3), result);
}

void plane_count(int, ScriptValue*, ScriptValue& result)
{
    val_set_integer(screen_plane_count(), result);
}

void icon_flag(int argc, ScriptValue* args, ScriptValue& result)
{
    int32_t flag = 0;
    if (integer_arg(argc, args)) {
        IconId icon = IconId(val_integer(args[0]));
        // An invalid icon answers 0 without its attribute being read.
        flag = node_is_valid(icon) && node_get_attr(icon, kAttrBackDoorFlag) != 0;
    }
    val_set_integer(flag, result);
}

void flash(int argc, ScriptValue* args, ScriptValue& result)
{
    if (integer_arg(argc, args))
        screen_set_flash_debug(val_integer(args[0]) != 0);
    empty_text(result);
}

void cache_limit(int argc, ScriptValue* args, ScriptValue& result)
{
    if (integer_arg(argc, args))
        rec_set_cache_limit(val_integer(args[0]));
    empty_text(result);
}

void bitmap_cache(int argc, ScriptValue* args, ScriptValue& result)
{
    if (!integer_arg(argc, args)) {
        val_set_integer(-1, result);
        return;
    }
    int32_t entries = val_integer(args[0]);
    // The old cache is freed before the new one is made, so a failed or zero-sized init leaves no
    // cache at all. The answer is 1 only when init succeeds and entries is above 0.
    bmcache_free();
    val_set_integer(bmcache_init(entries) && entries > 0 ? 1 : 0, result);
}

// The budget never drops below 1: a figure of 0 or less would make every allocation look
// impossible.
void budget(int argc, ScriptValue* args, ScriptValue& result)
{
    int32_t delta = 0;
    if (argc < 1 || !converted(args[0], delta)) {
        val_set_integer(0, result);
        return;
    }
    // Example: with a budget of 100 and a delta of -150, max(-150, 1-100) gives -99, leaving 1.
    // The new figure is capped at INT32_MAX for the answer.
    int64_t figure = mem_budget_add(std::max<int64_t>(delta, 1 - mem_budget()));
    val_set_integer(int32_t(std::min<int64_t>(figure, INT32_MAX)), result);
}

void stop_sound(int, ScriptValue*, ScriptValue& result)
{
    util_stop_sound();
    empty_text(result);
}

void name_dictionary(int argc, ScriptValue* args, ScriptValue& result)
{
    if (!integer_arg(argc, args)) {
        empty_text(result);
        return;
    }
    int slot = piece_slot();
    // A nonzero argument builds the dictionary for the current piece slot and answers with the
    // build's result.
    if (val_integer(args[0]) != 0) {
        val_set_integer(var_build_name_dict(slot), result);
        return;
    }
    // Names are forgotten only when the dictionary belongs to this slot, so a dictionary built for
    // another slot survives.
    if (var_name_dict_slot() == slot)
        var_forget_names(slot);
    empty_text(result);
}

void plugin_query(int argc, ScriptValue* args, ScriptValue& result)
{
    if (auto query = hook_table<BackDoorEventHooks>().plugin_query)
        query(argc, args, result);
    else
        val_set_integer(0, result);
}

void plugin_listing(int, ScriptValue*, ScriptValue& result)
{
    if (auto listing = hook_table<BackDoorSpriteHooks>().plugin_listing)
        listing(result);
    else
        empty_text(result);
}

void zero(int, ScriptValue*, ScriptValue& result) { val_set_integer(0, result); }
void one(int, ScriptValue*, ScriptValue& result) { val_set_integer(1, result); }
void nothing(int, ScriptValue*, ScriptValue& result) { empty_text(result); }

// The argument is converted first: a text or real names a library by its number too.
void library_path(int argc, ScriptValue* args, ScriptValue& result)
{
    int32_t number = 0;
    FileSpec* fspec = nullptr;
    char path[plat::MAX_PATH + 1] = {};
    // Only the low 16 bits name the library, so 65539 asks for library 3. The path stays empty
    // when conversion or lookup fails.
    if (argc > 0 && converted(args[0], number) && lib_file_spec(number & 0xFFFF, &fspec) == 1)
        fspec_get_path(fspec, path, sizeof path);
    fspec_free(fspec);
    fn_set_text(result, path);
}

void record_count(int argc, ScriptValue* args, ScriptValue& result)
{
    int32_t slot = integer_arg(argc, args) ? val_integer(args[0]) : 0;
    // Slots outside 1 to 25, or a non-integer argument, answer 0 without the store being asked.
    val_set_integer(
        slot >= kFirstSlot && slot <= kLastSlot ? rec_file_record_count(slot) : 0, result);
}

// Position is the selector: entry i serves selector i+1, so selector 7 reaches budget.
const SubFunction kSubFunctions[] = {
    plane_mode,
    plane_count,
    icon_flag,
    flash,
    cache_limit,
    bitmap_cache,
    budget,
    nothing,
    nothing,
    stop_sound,
    name_dictionary,
    plugin_query,
    plugin_listing,
    zero,
    nothing,
    one,
    nothing,
    library_path,
    nothing,
    one,
    zero,
    record_count,
    zero,
    zero,
};
// Keeps the table at 24 entries, matching the selector range of 1 to 24.
static_assert(std::size(kSubFunctions) == 24);

} // namespace

void backdoor_function(int argc, ScriptValue* args, ScriptValue& result)
{
    int32_t selector = argc > 0 ? val_integer(args[0]) : 0;
    if (selector < 1 || selector > int32_t(std::size(kSubFunctions))) {
        val_set_integer(0, result);
        return;
    }
    // args+1 drops the selector, so each sub-function finds its own first argument at args[0] and
    // argc counts only those arguments.
    kSubFunctions[selector - 1](argc - 1, args + 1, result);
}

void backdoor_bind() { sysfn_bind(kBackDoorIndex, backdoor_function); }
