/*
 * The blank argument dobj_send copies whenever a send comes without one.
 */
#include "runtime/display/objects/dobj.h"

const DisplayMsgArg kDobjBlankArg {};
