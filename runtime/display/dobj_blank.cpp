/*
 * Defines kDobjBlankArg, a DisplayMsgArg with every field at its default.
 */
#include "runtime/display/dobj.h"

const DisplayMsgArg kDobjBlankArg {};
