// Course management: 56 functions called by name as global handlers of a scripting Plexa (the
// "CMI" name first, then the same name with "KL" in place of "CMI"), reached through the
// system functions of the same names and the course-management system variables. When no
// Plexa answers, message 274 shows until the learner silences it, and the result is empty.
#pragma once
#include "runtime/calc/values/value.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kMsgCourse = 274;
constexpr int kCmiEntries = 56;
constexpr size_t kCmiTextLimit = 1023;

// Entry numbers named where the runtime calls them itself.
enum CmiEntry : int {
    kCmiGetUserID = 1,
    kCmiGetScore = 5,
    kCmiSetScore = 15,
    kCmiSetTime = 17,
    kCmiSetPassed = 41,
    kCmiSetFailed = 42,
    kCmiSetTimedOut = 43,
    kCmiSetLoggedOut = 44,
    kCmiAddInteraction = 47,
};

// The two names of entry 1-56 ("" outside).
std::string cmi_name(int entry, bool second);
// Calls the entry with the arguments: out is empty (the empty text) unless a handler answered.
// 0, or the button of message 274.
int cmi_call(ScriptValue& out, int argc, int entry, ScriptValue* args);
// Message 274 while it is on: the button pressed (2 turns it off for the run), else 0.
int cmi_error_prompt(int sub);
// The learner timed out (entry 43).
void cmi_set_timed_out();
// The ten texts reported for a tracked interaction as it is left: date (day/month/year, two
// digits each), time, its id (property 1052, else its title cut to 99), objective (1053), type
// by its tracking mode ("C", "F", property 1055), the correct responses (positions, or titles
// in mode 1), the learner's tracked responses, the result ("C", "W", "N" by the matched
// responses), weighting (1054, "%lf") and the time in it (hours modulo 24).
std::vector<std::string> cmi_interaction_report(IconId interaction);
// Calls entry 47 with the report.
void cmi_add_interaction(IconId interaction);
// The piece quits: its report-score, report-time and log-out options, then the cached lists go.
void cmi_end_session();
// Binds the 56 functions and the variables (calcrun binds them too).
void cmi_bind_calculations();
// cmi_bind_calculations, and fills the engine's session end.
void cmi_install();
void cmi_reset();
// Shows message 274 again (tests).
void cmi_reset_error_prompt();
