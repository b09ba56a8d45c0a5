// The plug-ins library's system functions and variables.
#pragma once

// The plug-ins' one binding entry, which start-up and calcrun call: the scripting objects'
// functions, course management's functions and variables, the plug-in events' and the OLE
// functions (the sprite and video functions go with the icons').
void plugins_bind_calculations();
