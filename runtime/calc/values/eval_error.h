// The error word of the calculation that runs, which values, lists, operators and functions set
// when they fail in a run. The interpreter keeps it (interp.cpp) beside its stack, as its loop
// reads it after every call out; 0 is no error.
#pragma once

// Stop codes of the error word (positive codes are calculation errors).
enum : int {
    kEvalBadInstruction = -1,
    kEvalBadPush = -2,
    kEvalBadOperator = -3,
    kEvalUnderflow = -4,
    kEvalStopped = -6,
    kEvalStackFull = 10,
    kEvalNoMemory = 11,
    kEvalAssignRefused = 12,
    kEvalNoFunction = 21,
};

int eval_error();
void eval_set_error(int code);
// The answer of a list element read or store: no memory stops the run (11) as other list work
// does; a missing element reads empty and a refused store leaves the list, without an error.
void eval_element_status(int status);
