/*
 * Keeps a copy of the installed hook table; file_ask forwards to its run entry, answering 0 when
 * empty.
 */
#include "runtime/pieces/file_ask.h"

static FileAskHooks s_hooks = {};

void file_ask_set_hooks(const FileAskHooks* hooks) { s_hooks = hooks ? *hooks : FileAskHooks {}; }

const FileAskHooks& file_ask_hooks() { return s_hooks; }

int file_ask(FileDialogSpec& fspec, const char* text)
{
    return s_hooks.run ? s_hooks.run(fspec, text) : 0;
}
