// Jumping to another piece and coming back: the running piece is saved and closed, the target
// opens in its place with its own records file, and chosen variables are carried over. A
// jump that expects a return pushes the calling piece on the jump stack (jump_stack.h); Quit
// of kind 0 pops it and goes back. When the runtime quits, the stack and the current piece go
// to the return-point file RESUME.VP0 in the records folder, from which ResumeFile starts
// again later.
//
// Trace lines (channel jump):
//   jump file "TARGET" records "RECORDS" flags F carried N   a jump opens its target
//   jump failed "TARGET" ERROR                                the previous piece is open again
#pragma once
#include "runtime/base/errcode.h"
#include "runtime/base/hook_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/files/fspec.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int kWhereIsTitle = 2; // "Where is %s?"

// Flags of a jump.
enum : uint16_t {
    kJumpRestart = 0x1, // the engine restarts first
    kJumpForceResume = 0x2, // the target opens with forced resume
    kJumpKeepRecords = 0x4, // a records store without a file is saved at the request's folder
    kJumpExact = 0x8, // the target is found only as named
};

// What a jump calls in the piece session above it, which closes the running piece and opens
// the next: provided by the piece session while the engine runs (piece_session), the only time
// a jump runs. Without it no piece closes and none opens (answers 8), so the jump fails.
struct JumpPieceHooks {
    virtual void close_piece(int /*keep_scripting*/) { }
    // As piece_open: 0 or the error.
    virtual int open_piece(const FileSpec* /*fspec*/, const FileSpec* /*records*/, int /*flags*/)
    {
        return kErrOutOfMemory;
    }
};

struct JumpRequest {
    FileSpec* target = nullptr; // the piece (a target without folder takes the current one's)
    FileSpec* records = nullptr; // its folder is where the target's records file goes
    const char* patterns = nullptr; // carried variables, or null
    uint16_t flags = 0;
    // Out, owned by the request after the call (jump_request_free): the piece that was running
    // and its records file.
    FileSpec* previous = nullptr;
    FileSpec* previous_records = nullptr;
};
void jump_request_free(JumpRequest& request);

// True when the target is open, false otherwise (the previous piece runs on, or is open again).
[[nodiscard]] bool jump_file(JumpRequest& request);
// Pops the top record and goes back to its piece: true when that piece is open again, false
// when the stack was empty or the return failed (the record is then pushed back).
[[nodiscard]] bool jump_file_return(int restart);
// At quit: RESUME.VP0 beside the records with the stack and the current piece, or deleted
// when there is no stack and the piece does not resume.
void jump_write_resume_file();
// The return-point file in the folder of fspec (name RESUME, extension VP0).
[[nodiscard]] int jump_resume_file_name(FileSpec* fspec);

// A found piece for the fspec: as named, else with extension V5R, else an EXE carrying a piece;
// with exact only as named. 0 with *out a new fspec, else 2.
[[nodiscard]] int jump_find_piece(const FileSpec* fspec, FileSpec** out, int exact);
// The open dialog for the piece named: true with *inout replaced by the chosen file.
[[nodiscard]] bool jump_locate_piece(const char* name, FileSpec** inout);

// Carried variables: names of at most 63 characters with copies of their values.
struct CarriedVariable {
    std::string name;
    ScriptValue value;
};
struct CarriedVariables {
    std::vector<CarriedVariable> items;
};
// Every variable of the running piece whose name matches one of the comma-separated patterns
// ("*", "?", "\" escapes; whole name, any case), and always UserName, FirstName and
// OrigWorkingDirectory. 0 when a copy failed (nothing kept).
int jump_collect_variables(const char* patterns, CarriedVariables& out);
// Assigns each to the variable of that name in the running piece (user, then system); the
// collection is emptied.
void jump_restore_variables(CarriedVariables& carried);
void jump_free_variables(CarriedVariables& carried);
// True when the name matches one of the patterns.
bool jump_name_matches(const char* patterns, const char* name);

// The system functions JumpFile, JumpFileReturn, ResumeFile, ResumeFileName, Quit and
// QuitRestart, bound into the system-function table.
void jump_bind_system_functions();
// A pending jump dropped (tests, shutdown).
void jump_reset();
