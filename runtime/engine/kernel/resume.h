// Resume and the resume icon: the piece's Resume switch, which decides whether the learner's
// records are saved as the piece runs, and the icon a resumed piece restarts at. It restarts the
// kernel, so it sits above the rest of the kernel: no other kernel module includes it.
#pragma once
#include "runtime/nodes/node_files.h"

// Resume on or off, only in a piece with the Resume option; off saves the records once more,
// after the pending kernel action.
void exec_set_resume(int on);
// The resume icon (0, or an icon of another piece, clears it).
void exec_set_resume_icon(IconId icon);
// Branches to the resume icon, when there is one.
void exec_run_resume_icon();
