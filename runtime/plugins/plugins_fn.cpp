/*
 * Binds the calculation functions of the scripting objects, course management, plug-in events and
 * OLE, in that order.
 */
#include "runtime/plugins/plugins_fn.h"

#include "runtime/plugins/ole/ole.h"
#include "runtime/plugins/piece/course.h"
#include "runtime/plugins/piece/events.h"
#include "runtime/plugins/piece/scripting.h"

void plugins_bind_calculations()
{
    splx_bind_calculations();
    cmi_bind_calculations();
    xevt_bind_calculations();
    ole_bind_calculations();
}
