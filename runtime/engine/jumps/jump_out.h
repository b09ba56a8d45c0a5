// JumpOut: a piece starts another program, or opens or prints a document, and either runs on
// or closes. The system functions queue the request; the kernel runs it at its next step
// through the platform's process service, which starts programs from an argument vector and
// never through a shell: the document is always one argument, whatever it holds. A program or
// document that cannot be found may be located by the learner in the open dialog.
//
// Trace line (channel jump), once a request has run:
//   jump out "PROGRAM" "DOCUMENT" VERB keep K result R
// VERB is OPEN or PRINT; R the final result (above 32 started, 0 cancelled by the learner).
#pragma once
#include <cstdint>
#include <string>

struct JumpOutRequest {
    std::string program; // Windows path or bare name; may be empty
    std::string document; // may be empty
    int print = 0;
    int keep_running = 0;
    std::string parameters; // split by the Windows rules, never a shell's
};

// Queues the request as the kernel's deferred action and stops the calculation; nothing when
// the program text is no usable path.
void jump_out_queue(const char* program, const char* document, int print, int keep_running);
// Runs a request: starts, shows message 226, or asks the learner to locate the file. The
// final result (above 32 started; 0 when the learner cancelled).
uint32_t jump_out_run(JumpOutRequest request);
// True when the program's extension makes it a program: none or EXE.
bool jump_out_is_program(const JumpOutRequest& request);
// The platform's open or print of the request, with the WinExec fallback: its result, 33 when
// the fallback started the program.
uint32_t jump_out_shell_execute(const JumpOutRequest& request);
// True when the program started as a command (program, document, parameters).
[[nodiscard]] bool jump_out_win_exec(const JumpOutRequest& request);

// JumpOut, JumpOutReturn and JumpPrintReturn bound into the system-function table.
void jump_out_bind_system_functions();
void jump_out_reset();
