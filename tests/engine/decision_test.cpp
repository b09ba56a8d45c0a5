// Decision icons through the kernel: which paths each branching and repeat option takes, the
// untaken bits across entries, a calculated path that names none, the time limit's re-entry
// that keeps the counters, the 16-bit random range, and a repeating Decision after each way an
// interaction ends, in the program's own message loop.
#include "runtime/calc/values/value.h"
#include "runtime/engine/kernel/icon_decision.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/vars/var.h"
#include "runtime/icons/responses/resp_clock.h"
#include "runtime/nodes/node_attr.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/loop_fixture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>

namespace enginetest {
namespace {

constexpr const char* kDecisionPiece = R"(kind PCRS
var which 0
icon map "Top" {
    icon decision "Seq" {
        decision repeat all
        icon calc "A"
        icon calc "B"
        icon calc "C"
    }
    icon decision "Twice" {
        decision repeat times count 2
        icon calc "D"
        icon calc "E"
        icon calc "F"
    }
    icon decision "Pick" {
        decision branch calculated path "which"
        icon calc "G"
        icon calc "H"
    }
    icon decision "Draw" {
        decision branch random-untaken repeat times count 6
        icon calc "I"
        icon calc "J"
        icon calc "K"
    }
    icon decision "Any" {
        decision branch random repeat times count 40
        icon calc "L"
        icon calc "M"
    }
    icon decision "Until" {
        decision repeat until-true until "which > 2"
        icon calc "N" {
            calc "which := which + 1"
        }
    }
    icon decision "Bare" {
        decision repeat all
    }
    icon decision "Odd" {
        attr 0x20005E0 1
        icon calc "O"
    }
    icon calc "End"
}
)";

class DecisionTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(open_piece_file(kDecisionPiece), 0);
    }
    // The paths entered from the Decision's entry until it is done.
    std::vector<std::string> run(const char* title, int limit = 400)
    {
        IconId decision = piece_icon(title);
        std::set<std::string> paths;
        for (IconId path = node_first_child(decision); path; path = node_next(path))
            paths.insert(title_of(path));
        exec_set_current(decision, kStateEnter);
        std::vector<std::string> out;
        for (int i = 0; i < limit; i++) {
            int idle = exec_step();
            std::string step = where();
            if (step == std::string(title) + " 1" || idle)
                break;
            std::string name = step.substr(0, step.rfind(' '));
            if (paths.count(name) && step.ends_with(" 0"))
                out.push_back(name);
        }
        return out;
    }
    static void set_which(int value) { ASSERT_EQ(var_set_int(0, 1, 0, value), 1); }
};

using Paths = std::vector<std::string>;

TEST_F(DecisionTest, BranchingAndRepeatChooseThePaths)
{
    EXPECT_EQ(run("Seq"), (Paths { "A", "B", "C" }));
    EXPECT_EQ(icon_stat_tries(piece_icon("Seq")), 3);
    EXPECT_EQ(run("Twice"), (Paths { "D", "E" }));
    set_which(2);
    EXPECT_EQ(run("Pick"), (Paths { "H" }));
    set_which(0);
    EXPECT_EQ(run("Until"), (Paths { "N", "N", "N" }));
    EXPECT_EQ(run("Bare"), Paths {});
    EXPECT_EQ(run("Odd"), Paths {}); // a repeat option without a name takes no path
}

// Random among the untaken paths uses each once before any again.
TEST_F(DecisionTest, RandomUntakenPathsRepeatOnlyAfterAllWereTaken)
{
    std::srand(7);
    Paths paths = run("Draw");
    ASSERT_EQ(paths.size(), 6u);
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.begin() + 3),
        (std::set<std::string> { "I", "J", "K" }));
    EXPECT_EQ(std::set<std::string>(paths.begin() + 3, paths.end()),
        (std::set<std::string> { "I", "J", "K" }));
    std::srand(7);
    Paths any = run("Any");
    ASSERT_EQ(any.size(), 40u);
    EXPECT_EQ(std::set<std::string>(any.begin(), any.end()), (std::set<std::string> { "L", "M" }));
}

// A calculated path of 0 or less, or past the paths, takes none: the Decision waits, never the
// low 16 bits of the value.
TEST_F(DecisionTest, ACalculatedPathOutsideThePathsWaits)
{
    for (int which : { 0, -1, 3, 65537 }) {
        SCOPED_TRACE(which);
        set_which(which);
        EXPECT_EQ(run("Pick", 20), Paths {});
        EXPECT_EQ(where(), "Pick 2");
    }
}

// Without reset-paths the untaken bits live on across entries; with it they start anew.
TEST_F(DecisionTest, UntakenBitsSurviveAnEntryUnlessResetPaths)
{
    IconId draw = piece_icon("Draw");
    node_set_attr(draw, kAttrDecisionRepeat, kRepeatOnce);
    std::srand(3);
    std::set<std::string> seen;
    for (int n = 0; n < 3; n++) {
        Paths one = run("Draw");
        ASSERT_EQ(one.size(), 1u);
        seen.insert(one[0]);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(icon_decision_count_unused(draw), 0);
    node_set_attr(draw, kAttrDecisionResetPaths, 1);
    (void)run("Draw");
    EXPECT_EQ(icon_decision_count_unused(draw), 2);
}

// The time limit re-enters the Decision: its counters stay, and its next path-finished message
// leaves it.
TEST_F(DecisionTest, ATimeOutReentryKeepsTheCountersAndLeaves)
{
    IconId twice = piece_icon("Twice");
    node_set_attr(twice, kAttrDecisionRepeat, kRepeatAllPaths);
    exec_set_current(twice, kStateEnter);
    std::vector<std::string> steps = walk(4);
    ASSERT_EQ(icon_stat_tries(twice), 1);
    icon_decision_time_out(twice);
    steps = walk(30);
    EXPECT_TRUE(icon_stat_time_expired(twice));
    EXPECT_EQ(icon_stat_tries(twice), 1);
    EXPECT_NE(std::find(steps.begin(), steps.end(), "Twice 1"), steps.end());
    EXPECT_EQ(std::find(steps.begin(), steps.end(), "F 0"), steps.end());
}

// The taken count stops at 255: a wrap would make a path count as never taken.
TEST_F(DecisionTest, TheTakenCountStopsAt255)
{
    IconId a = piece_icon("A");
    icon_state_set_matches(a, 254);
    KernelMessage message;
    message.message = kKmChildSelected;
    message.icon = piece_icon("Seq");
    for (int n = 0; n < 2; n++) {
        message.argument = int32_t(a);
        EXPECT_EQ(exec_decision_handler(&message), 0);
    }
    EXPECT_EQ(icon_state_matches(a), 255);
}

// ReplaceSelection: a Decision given puts all its paths back, a path given only itself, another
// icon nothing; without an icon the current Decision's selected path comes back, or all of
// them when it picks among the untaken and none is left.
TEST_F(DecisionTest, ReplaceSelectionPutsPathsBackIntoPlay)
{
    struct Row {
        const char* name;
        const char* decision; // its paths all taken, then the untaken ones listed
        std::vector<const char*> untaken;
        const char* given; // nullptr: no argument, the current Decision and its selection
        const char* selected;
        std::set<std::string> after;
    };
    const Row kRows[] = {
        { "a Decision", "Draw", {}, "Draw", nullptr, { "I", "J", "K" } },
        { "a path", "Draw", {}, "J", nullptr, { "J" } },
        { "no path of a Decision", "Draw", {}, "End", nullptr, {} },
        { "the selection, others left", "Draw", { "I" }, nullptr, "J", { "I", "J" } },
        { "none left, picking among them", "Draw", {}, nullptr, "J", { "I", "J", "K" } },
        { "none left, in order", "Seq", {}, nullptr, "B", { "B" } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        IconId decision = piece_icon(row.decision);
        for (IconId path = node_first_child(decision); path; path = node_next(path))
            icon_state_set_word(path, uint16_t(icon_state_word(path) & ~kIconMatchClear));
        for (const char* title : row.untaken)
            icon_decision_untake(piece_icon(title));
        exec_note_container(decision, kKindDecision);
        icon_stat_set_selected_child(decision, row.selected ? piece_icon(row.selected) : 0);
        icon_decision_replace_selection(row.given ? piece_icon(row.given) : 0, row.given);
        std::set<std::string> after;
        for (IconId path = node_first_child(decision); path; path = node_next(path))
            if (icon_state_word(path) & kIconMatchClear)
                after.insert(title_of(path));
        EXPECT_EQ(after, row.after);
    }
}

TEST_F(DecisionTest, RandomBetweenStaysInItsRange)
{
    std::srand(1);
    for (int n = 0; n < 200; n++) {
        int r = random_between(3, 5);
        EXPECT_GE(r, 3);
        EXPECT_LE(r, 5);
    }
    EXPECT_EQ(random_between(4, 4), 4);
    EXPECT_EQ(random_between(5, 1), 5); // an empty range gives its start
}

// The path index kept beside the paths answers as a walk of the child list does, whichever
// writer changed the untaken bits and taken counts in between.
class DecisionIndexTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        std::string text = "kind PCRS\nicon map \"Top\" {\n    icon decision \"Many\" {\n"
                           "        decision branch random-untaken repeat all\n";
        for (int i = 0; i < kPaths; i++)
            text += "        icon calc \"p" + std::to_string(i) + "\"\n";
        text += "    }\n}\n";
        ASSERT_EQ(open_piece_file(text.c_str()), 0);
        decision = piece_icon("Many");
        for (IconId path = node_first_child(decision); path; path = node_next(path))
            paths.push_back(path);
    }
    static bool untaken(IconId path) { return icon_state_word(path) & kIconMatchClear; }
    int walked_untaken() const
    {
        int count = 0;
        for (IconId path : paths)
            count += untaken(path);
        return count;
    }
    IconId walked_nth_untaken(int n) const
    {
        for (IconId path : paths)
            if (untaken(path) && --n == 0)
                return path;
        return 0;
    }
    bool walked_all_taken() const
    {
        for (IconId path : paths)
            if (icon_state_matches(path) == 0)
                return false;
        return true;
    }
    static constexpr int kPaths = 300;
    IconId decision = 0;
    std::vector<IconId> paths;
};

TEST_F(DecisionIndexTest, ChoicesMatchAWalkOfThePathsAfterEveryWriter)
{
    std::mt19937 random(5);
    for (int step = 0; step < 3000; step++) {
        SCOPED_TRACE(step);
        IconId path = paths[random() % paths.size()];
        switch (random() % 8) {
        case 0: icon_decision_untake(path); break;
        case 1: icon_state_set_word(path, uint16_t(icon_state_word(path) ^ kIconMatchClear)); break;
        case 2: icon_state_set_matches(path, uint8_t(random() % 3)); break;
        case 3:
            if (random() % 20 == 0)
                icon_decision_replace_selection(decision, true);
            else
                icon_decision_replace_selection(path, true);
            break;
        case 4:
            if (random() % 20 == 0)
                icon_decision_clear_taken(decision);
            break;
        default: {
            unsigned seed = unsigned(random());
            std::srand(seed);
            int count = walked_untaken();
            IconId expected = count ? walked_nth_untaken(random_between(1, count))
                                    : paths.front(); // none left: all come back, any is first
            std::srand(seed);
            IconId chosen = icon_decision_choose(decision);
            if (count)
                ASSERT_EQ(chosen, expected);
            else
                ASSERT_EQ(walked_untaken(), kPaths);
            icon_state_set_word(chosen, uint16_t(icon_state_word(chosen) & ~kIconMatchClear));
            icon_state_set_matches(chosen, uint8_t(icon_state_matches(chosen) + 1));
        }
        }
        ASSERT_EQ(icon_decision_count_unused(decision), walked_untaken());
        ASSERT_EQ(icon_decision_done(decision), walked_all_taken());
    }
}

// A Decision repeating twice right after an interaction, whatever ended it: the interaction's
// tasks (its clock, a polled Conditional) left the loop's wake timer armed, and a Decision that
// finds the wake due between its paths waits for the pass it brings. Calc icons between them
// move the Decision's paths across the wake's period.
class DecisionAfterInteractionTest : public MessageLoopTest {
protected:
    void SetUp() override
    {
        MessageLoopTest::SetUp();
        // As in the program, the Decision looks for waiting messages through the presentation.
        presentation = std::make_unique<PresentationWindow>(g_loop.window);
        provider_install<PresentationHooks>(presentation.get());
        resp_clock_install();
        plat::kill_timer(g_loop.window, kEndTimer);
    }
    void TearDown() override
    {
        resp_clock_reset();
        MessageLoopTest::TearDown();
    }
    std::unique_ptr<PresentationWindow> presentation;

    static std::string piece(const char* responses, int pads)
    {
        std::string text = "kind PCRS\nvar n 0\nicon map \"Top\" {\n"
                           "    icon interaction \"Quiz\" {\n";
        text += responses;
        text += "    }\n";
        for (int pad = 0; pad < pads; pad++)
            text += "    icon calc \"Pad\"\n";
        text += "    icon decision \"Twice\" {\n"
                "        decision branch sequential repeat times count 2\n"
                "        icon calc \"A\"\n        icon calc \"B\"\n        icon calc \"C\"\n"
                "    }\n}\n";
        return text;
    }
    // The learner's key: "x" every 1.5 s, as often as the row says.
    static inline int s_presses = 0;
    static void press(plat::WindowHandle window, uint32_t, uintptr_t id, uint32_t)
    {
        if (--s_presses <= 0)
            plat::kill_timer(window, id);
        ASSERT_TRUE(exec_key_inject(KeyCode('x')));
    }
};

TEST_F(DecisionAfterInteractionTest, TakesItsPathsHoweverTheInteractionEnded)
{
    // Each interaction polls a Conditional (one that never holds, or the first row's until it
    // holds), so its wake comes every 20 ms or so.
    constexpr const char* kPoll = R"(        icon calc "Poll" response condition {
            condition "n > 99" auto 1
        }
)";
    struct Row {
        const char* name;
        std::string responses;
        int presses; // of "x"
    };
    const Row kRows[] = {
        { "a Conditional after two time limits", R"(        icon calc "Slow" response time {
            time-limit "1" restart
            calc "n := n + 1"
        }
        icon calc "End" response condition {
            condition "n >= 2" auto 1
            branch exit
        }
)",
            0 },
        { "a time limit", std::string(kPoll) + R"(        icon calc "End" response time {
            time-limit "1"
            branch exit
        }
)",
            0 },
        { "a tries limit", std::string(kPoll) + R"(        icon calc "x" response key {
            status wrong
        }
        icon calc "End" response tries {
            tries-limit "2"
            branch exit
        }
)",
            2 },
        { "a keypress", std::string(kPoll) + R"(        icon calc "x" response key {
            branch exit
        }
)",
            1 },
    };
    // A Calc icon takes three passes, each a millisecond on this clock: together the pads cover
    // more than the wake's period.
    constexpr int kPads = 8;
    for (const Row& row : kRows) {
        for (int pads = 0; pads <= kPads; pads++) {
            SCOPED_TRACE(std::string(row.name) + ", pads " + std::to_string(pads));
            ASSERT_EQ(open_piece_file(piece(row.responses.c_str(), pads)), 0);
            s_presses = row.presses;
            if (row.presses)
                plat::set_timer(g_loop.window, 1, 1500, press);
            plat::set_timer(g_loop.window, kEndTimer, 5000, nullptr);
            EXPECT_EQ(app_run_message_loop(), 0);
            EXPECT_EQ(icon_stat_tries(piece_icon("Twice")), 2) << where();
            EXPECT_TRUE(exec_piece_ended()) << where();
            piece_close(0);
        }
    }
}

} // namespace
} // namespace enginetest
