/* A plug-in library written against the plug-in header alone. */
#include "qov_abi.h"

#include <stddef.h>

/* The layout facts a plug-in relies on, as C sees them. */
size_t c_plugin_instance_header_size(void) { return sizeof(QovInstanceHeader); }
size_t c_plugin_class_info_size(void) { return sizeof(QovClassInfo); }
size_t c_plugin_ref_count_offset(void) { return offsetof(QovInstanceHeader, ref_count); }
