// The Decision icon: a container whose children are its paths. Entered, it chooses a path by
// its branching option and runs it; after each path its repeat option says whether it chooses
// again. An optional time limit re-enters it from outside, keeping its counters, and it leaves.
#pragma once
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

// Options.
constexpr uint32_t kAttrDecisionBranch = 0x2000318;
constexpr uint32_t kAttrDecisionRepeat = 0x20005E0;
constexpr uint32_t kAttrDecisionResetPaths = 0x2000102;
constexpr uint32_t kAttrDecisionShowTime = 0x2000204;
constexpr uint16_t kPropDecisionCount = 1002;
constexpr uint16_t kPropDecisionUntil = 1003;
constexpr uint16_t kPropDecisionPath = 1004;
constexpr uint16_t kPropDecisionTime = 1005;

enum DecisionBranch : int {
    kBranchSequential = 0,
    kBranchRandomUntaken = 1,
    kBranchRandom = 2,
    kBranchCalculated = 3,
};
enum DecisionRepeat : int {
    kRepeatOnce = 0,
    kRepeatAllPaths = 2,
    kRepeatTimes = 3,
    kRepeatUntilInput = 4,
    kRepeatUntilTrue = 5,
};

// The kind handler (kernel messages 0-3, 5, 6 and 11).
int exec_decision_handler(KernelMessage* message);
void icon_decision_reset_unused(IconId decision);
// One path back into play.
void icon_decision_untake(IconId path);
// ReplaceSelection: a Decision's paths all, or one path, back into play; without an icon the
// current Decision's selected path (all its paths when none is left and it picks among them).
void icon_decision_replace_selection(IconId icon, bool given);
int icon_decision_count_unused(IconId decision);
void icon_decision_clear_taken(IconId decision);
// The repeat test: true when no further path is taken.
bool icon_decision_done(IconId decision);
// The path to take now, 0 for none.
IconId icon_decision_choose(IconId decision);
// The time limit ran out: the icon is entered again, keeping its counters, and left.
void icon_decision_time_out(IconId decision);
// a + r mod (b - a + 1) in 16 bits, r from the runtime's random numbers (std::srand seeds them).
int random_between(int a, int b);

void decision_install();
void decision_reset();
