/*
 * Classifies a variable id by its range: user, system or custom, and none for 0 or ids past the
 * custom range.
 */
#include "runtime/engine/vars/var_ids.h"

int var_id_class(uint32_t id)
{
    if (id >= 1 && id <= kVarLastUser)
        return kVarClassUser;
    if (id > kVarLastUser && id <= kVarLastSystem)
        return kVarClassSystem;
    if (id > kVarLastSystem && id <= kVarLastCustom)
        return kVarClassCustom;
    // Id 0 and ids above kVarLastCustom, such as 16384, reach this line.
    return kVarClassNone;
}
