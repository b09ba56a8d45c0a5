#include "runtime/plugins/plugins_fn.h"

#include "runtime/plugins/course.h"
#include "runtime/plugins/events.h"
#include "runtime/plugins/ole.h"
#include "runtime/plugins/scripting.h"
#include "runtime/plugins/video_play.h"

void plugins_bind_calculations()
{
    splx_bind_calculations();
    cmi_bind_calculations();
    xevt_bind_calculations();
    video_bind_calculations();
    ole_bind_calculations();
}
