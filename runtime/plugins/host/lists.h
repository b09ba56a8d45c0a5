// Lists of the calculation language for plug-ins: IQovListsOld, IQovList and IQovPropList.
// Every operation takes the list out of the plug-in's value, runs the list operation on it and
// gives it back on every path, so the plug-in's value stays the list's owner.
#pragma once

struct QovBuiltinInterface;

const QovBuiltinInterface* qov_lists_old_interface();
const QovBuiltinInterface* qov_list_interface();
const QovBuiltinInterface* qov_prop_list_interface();
