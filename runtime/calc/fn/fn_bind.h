// The binding of each family of system functions, each by the module that implements it: the
// system-function table binds them all when it is built (sysfn_build_table).
#pragma once

void fn_bind_string_functions();
void fn_bind_list_functions();
void fn_bind_math_functions();
void fn_bind_eval_functions();
void fn_bind_file_functions();
void fn_bind_page_functions();
void fn_bind_icon_functions();
