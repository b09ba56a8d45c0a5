// The system variables whose state the engine holds, read and assigned through the variable
// store's doors: "@" resolution over interactions, responses, decisions, paths and Frameworks,
// the score counters, the icon state words (own file only) and the stored path.
#include "platform/kernel/clock.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge_score.h"
#include "runtime/engine/vars/var.h"
#include "runtime/files/clock.h"
#include "runtime/text/intl.h"
#include "tests/engine/engine_fixture.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace enginetest {
namespace {

// "Quiz" has a correct response titled with an escaped and a plain bar, a wrong and a neutral
// one; "Pick" two paths; "Frame" two pages; "Guide" an identifier. The piece has a title and
// a search path of its own.
constexpr const char* kSysVarPiece = R"(kind PCRS
icon map "Top" {
    prop 20 textz "Quiz piece"
    prop 38 textz "T:\\media"
    icon interaction "Quiz" {
        icon calc "Wrong" class 6 {
            attr 0x100020C 2
        }
        icon calc "a\\|b|c" class 6 {
            attr 0x100020C 1
        }
        icon calc "Neutral" class 3
    }
    icon decision "Pick" {
        icon calc "D1"
        icon calc "D2"
    }
    icon framework "Frame" {
        icon calc "Page1"
        icon calc "Page2"
    }
    icon calc "Code"
    icon guidepack "Guide" {
        prop 82 textz "GP-7"
    }
}
)";

uint16_t id_of(int index) { return uint16_t(kSysVarFirstId + index); }

class EngineSysVarTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        sysvar_build_table();
        ASSERT_EQ(open_piece_file(kSysVarPiece), 0);
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        sysvar_reset_table();
    }
    IconId icon(const char* title) const { return title ? piece_icon(title) : 0; }
    // The value as text ("" for the empty string, numbers as %g).
    std::string read(int index, const char* at = nullptr, const char* context = "Code")
    {
        ScriptValue out;
        val_init(out);
        (void)var_get(icon(context), id_of(index), icon(at), out);
        return text_of(out);
    }
    // The variable as a calculation in the context icon reads it: "Name" or "Name@\"at\"".
    std::string evaluate(int index, const char* at, const char* context)
    {
        char name[64];
        EXPECT_GT(sysvar_name(id_of(index), name, sizeof name), 0);
        std::string text = std::string(name) + (at ? "@\"" + std::string(at) + "\"" : "");
        std::vector<uint8_t> block;
        int offset = 0, length = 0;
        if (code_compile(
                icon(context), text.c_str(), block, kCompileExpression, '.', ',', &offset, &length)
            != 0)
            return "not compiled: " + text;
        ScriptValue out;
        val_init(out);
        if (eval_code(icon(context), block.data(), block.size(), out, 0) != 0)
            return "not run: " + text;
        return text_of(out);
    }
    // The value as text, freed.
    static std::string text_of(ScriptValue& out)
    {
        std::string text;
        switch (val_type(out)) {
        case kValString:
            text = "\"" + std::string(var_lock_value_data(out)) + "\"";
            var_unlock_value_data(out);
            break;
        case kValInteger: text = std::to_string(val_integer(out)); break;
        case kValReal: text = std::to_string(val_real(out)); break;
        default: text = "type " + std::to_string(val_type(out)); break;
        }
        val_free(out);
        return text;
    }
    void assign(int index, int32_t value, const char* at = nullptr)
    {
        ScriptValue v;
        val_init(v);
        val_set_integer(value, v);
        (void)var_set(icon("Code"), id_of(index), icon(at), &v);
    }
};

// One table of "@" kinds over the icons of the piece: what each variable reads with "@" for an
// icon of the right and the wrong kind, and without "@" where the kernel gives no container.
TEST_F(EngineSysVarTest, AtKindsResolveToTheirIcons)
{
    const IconId quiz = icon("Quiz");
    const IconId pick = icon("Pick");
    const IconId frame = icon("Frame");
    icon_stat_set_tries(quiz, 3);
    icon_stat_set_tries(pick, 5);
    icon_stat_set_selected_child(quiz, icon("a\\|b|c"));
    icon_stat_set_selected_child(pick, icon("D2"));
    icon_stat_set_selected_child(frame, icon("Page2"));
    icon_state_set_matches(icon("a\\|b|c"), 2);
    icon_state_set_matches(icon("D2"), 1);
    icon_state_set_word(icon("D2"), uint16_t(icon_state_word(icon("D2")) & ~kIconMatchClear));
    ASSERT_EQ(var_set_icon_text(quiz, "take 12 and -3.5, then .5x"), 1);
    struct Row {
        int index;
        const char* at;
        std::string expected;
    };
    const Row rows[] = {
        { kSvTries, "Quiz", "3" }, // kind 2
        { kSvTries, "Pick", "0" }, // not an Interaction
        { kSvTries, nullptr, "0" }, // the kernel is in none
        { kSvRepCount, "Pick", "5" }, // kind 3
        { kSvRepCount, "Quiz", "0" },
        { kSvChoiceNumber, "Quiz", "2" }, // kind 4: the last matched response
        { kSvChoiceNumber, "Wrong", "1" }, // a response itself
        { kSvMatchedIconTitle, "Quiz", "\"a\\|b\"" }, // cut at the unescaped bar
        { kSvTimesMatched, "a\\|b|c", "2" }, { kSvMatchedEver, "Wrong", "0" },
        { kSvTimesSelected, "D2", "1" }, { kSvSelectedEver, "D1", "0" },
        { kSvResponseType, "Neutral", "3" },
        { kSvChoiceNumber, "Pick", "0" }, // a Decision is no response
        { kSvPathSelected, "Pick", "2" }, // kind 5
        { kSvPathSelected, "D1", "1" }, { kSvSelectedEver, "D2", "1" },
        { kSvPathSelected, "Quiz", "0" }, { kSvAllSelected, "Pick", "0" },
        { kSvPathCount, "Pick", "2" }, { kSvChoiceCount, "Quiz", "3" },
        { kSvCorrect, "Quiz", "\"a\\|b\"" }, { kSvCorrectChoice, "Quiz", "2" },
        { kSvChoicesMatched, "Quiz", "1" }, { kSvCorrectChoicesMatched, "Quiz", "1" },
        { kSvWrongChoicesMatched, "Quiz", "0" }, { kSvAllCorrectMatched, "Quiz", "1" },
        { kSvPageCount, "Frame", "2" }, // kind 7
        { kSvCurrentPageID, "Frame", std::to_string(icon("Page2")) },
        { kSvCurrentPageNum, "Frame", "2" }, { kSvPageCount, "Quiz", "0" },
        { kSvIconID, "Pick", std::to_string(pick) }, // kind 1
        { kSvIconID, nullptr, std::to_string(icon("Code")) }, { kSvIconTitle, nullptr, "\"Code\"" },
        { kSvWithin, "Quiz", "0" }, // nothing is being executed
        { kSvRootIcon, nullptr, std::to_string(node_make_icon(uint32_t(piece_slot()), 1)) },
        { kSvTries, "Nowhere", "0" }, { kSvGuidepackID, "Guide", "\"GP-7\"" }, // kind 16
        { kSvGuidepackID, "Quiz", "\"\"" },
        { kSvGuidepackID, nullptr, "\"\"" }, // the code is no Guidepack's
        { kSvNumCount, "Quiz", "3" }, // the entry text's numbers
        { kSvNumEntry, "Quiz", "\"12\"" }, { kSvNumEntry2, "Quiz", "\"-3.5\"" },
        { kSvNumEntry3, "Quiz", "\".5\"" }, { kSvNumEntry3, "Pick", "\"\"" },
        { kSvNavigating, nullptr, "0" }, // no navigation under way
        { kSvNavTo, nullptr, "0" }, { kSvCalledFrom, "Quiz", "0" }, // no perpetual call
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.index) + "@" + (row.at ? row.at : "-"));
        EXPECT_EQ(read(row.index, row.at), row.expected);
    }
}

// A calculation reads a system variable from calc's table, not through the store's var_get:
// both roads give the same, with "@" and without it (where the code's own icon and the kernel
// decide).
TEST_F(EngineSysVarTest, CalculationsReadWhatTheStoreReads)
{
    icon_stat_set_tries(icon("Quiz"), 3);
    icon_stat_set_selected_child(icon("Pick"), icon("D2"));
    struct Row {
        int index;
        const char* at;
        const char* context;
    };
    const Row rows[] = {
        { kSvTries, "Quiz", "Code" },
        { kSvTries, nullptr, "Code" },
        { kSvPathSelected, "Pick", "Code" },
        { kSvPathSelected, nullptr, "D1" },
        { kSvIconID, nullptr, "Code" },
        { kSvIconID, "Pick", "Code" },
        { kSvIconTitle, nullptr, "Neutral" },
        { kSvResponseType, nullptr, "Neutral" },
        { kSvGuidepackID, "Guide", "Code" },
        { kSvRootIcon, nullptr, "Code" },
        { kSvChoiceCount, "Quiz", "Wrong" },
        { kSvPageCount, nullptr, "Page1" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(
            std::to_string(row.index) + "@" + (row.at ? row.at : "-") + " in " + row.context);
        EXPECT_EQ(evaluate(row.index, row.at, row.context), read(row.index, row.at, row.context));
    }
}

// PreviousMatch: the response the parent interaction (or decision) matched last, read from any
// of its children or through the interaction itself, as matches come one after another.
TEST_F(EngineSysVarTest, PreviousMatchFollowsTheMatchesOfTheParent)
{
    const IconId quiz = icon("Quiz");
    struct Row {
        const char* matched; // the response matched now in Quiz (null: none yet)
        const char* at;
        std::string expected;
    } rows[] = {
        { nullptr, "Wrong", "0" },
        { nullptr, "Quiz", "0" }, // no response matched: nothing to resolve to
        { "Wrong", "Neutral", std::to_string(icon("Wrong")) },
        { "Wrong", "Wrong", std::to_string(icon("Wrong")) },
        { "Wrong", "Quiz", std::to_string(icon("Wrong")) },
        { "a\\|b|c", "Wrong", std::to_string(icon("a\\|b|c")) },
        { "a\\|b|c", "Quiz", std::to_string(icon("a\\|b|c")) },
        { "a\\|b|c", "D1", "0" }, // a Decision's path
        { "a\\|b|c", "Code", "0" }, // no response
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.matched ? row.matched : "none") + " @" + row.at);
        icon_stat_set_selected_child(quiz, icon(row.matched));
        EXPECT_EQ(read(kSvPreviousMatch, row.at), row.expected);
    }
    // A Decision's paths are no responses: the empty value, whatever the Decision chose.
    icon_stat_set_selected_child(icon("Pick"), icon("D2"));
    EXPECT_EQ(read(kSvPreviousMatch, "D1"), "0");
}

TEST_F(EngineSysVarTest, ScoreCountersAreTheJudgesAndAResetEmptiesThem)
{
    assign(kSvTotalCorrect, 3);
    assign(kSvTotalWrong, 1);
    EXPECT_EQ(judge_scores().correct, 3);
    EXPECT_EQ(read(kSvPercentCorrect), "75");
    EXPECT_EQ(read(kSvTotalCorrect), "3");
    assign(kSvPercentCorrect, 10); // not assignable: the counters are left alone
    EXPECT_EQ(read(kSvPercentCorrect), "75");
    sysvar_reset_stored(id_of(kSvTotalCorrect));
    EXPECT_EQ(judge_scores().correct, 0);
}

// The state words of the running piece: word 0 bits 10-11 (Movable), byte 3 bits 2 and 3
// (Checked, CMITrackInteraction), word 0 bits 13-14 (BranchPath through 2, 1, 0, 3).
TEST_F(EngineSysVarTest, AssignmentsSetTheStateWords)
{
    const IconId code = icon("Code");
    const IconId wrong = icon("Wrong");
    assign(kSvMovable, 1, "Code");
    EXPECT_EQ(icon_state_word(code) & 0x0C00, 0x0C00);
    EXPECT_EQ(read(kSvMovable, "Code"), "1");
    assign(kSvMovable, 0, "Code");
    EXPECT_EQ(icon_state_word(code) & 0x0C00, 0);

    assign(kSvChecked, 1, "Code");
    EXPECT_EQ(icon_state_flags(code), 0x04);
    assign(kSvCMITrackInteraction, 1, "Quiz");
    EXPECT_EQ(icon_state_flags(icon("Quiz")), 0x08);
    EXPECT_EQ(read(kSvCMITrackInteraction, "Quiz"), "1");

    assign(kSvBranchPath, 2, "Wrong");
    EXPECT_EQ((icon_state_word(wrong) >> 13) & 3, 0);
    EXPECT_EQ(read(kSvBranchPath, "Wrong"), "2");
    assign(kSvBranchPath, 3, "Wrong");
    EXPECT_EQ((icon_state_word(wrong) >> 13) & 3, 3);
    assign(kSvBranchPath, 7, "Wrong"); // not in the table: nothing changes
    EXPECT_EQ((icon_state_word(wrong) >> 13) & 3, 3);
    EXPECT_EQ(read(kSvBranchPath, "Wrong"), "3");

    assign(kSvForceCaps, 1, "Quiz");
    EXPECT_TRUE(icon_stat_force_caps(icon("Quiz")));
    EXPECT_EQ(read(kSvForceCaps, "Quiz"), "1");
    assign(kSvIconLog, 500);
    EXPECT_EQ(read(kSvIconLog), "100");
    assign(kSvIconLog, -4);
    EXPECT_EQ(read(kSvIconLog), "0");
}

// Stored variables live in the piece's root context; the assignable bit binds calculations
// alone, so the store's own door stores a read-only one too; a reset removes MaxRand.
TEST_F(EngineSysVarTest, StoredVariablesLiveInThePiecesRootContext)
{
    assign(kSvMaxRand, 100);
    EXPECT_EQ(read(kSvMaxRand, nullptr, "Pick"), "100");
    assign(kSvIOStatus, 2);
    EXPECT_EQ(read(kSvIOStatus), "2");
    sysvar_reset_stored(id_of(kSvMaxRand));
    EXPECT_EQ(read(kSvMaxRand), "0");
    ScriptValue gone;
    EXPECT_EQ(var_get_stored(0, id_of(kSvMaxRand), gone), 0); // removed, not emptied
    EXPECT_EQ(read(kSvIOStatus), "2");
}

// Initialize(variable) on each stored system variable, as a calculation resets one: UserName is
// left as it was, a score counter is emptied, every other stored value is removed, so that the
// variable reads its empty value, or SearchPath the piece's own folders. No reset stores the
// initial value 0 as a text.
TEST_F(EngineSysVarTest, EachStoredVariableGoesBackByItsOwnReset)
{
    enum Given { kText, kNumber, kReal };
    struct Row {
        const char* name;
        int index;
        Given given; // stored as "x", 7 or 2.5
        const char* after; // read after the reset
    };
    static const Row kRows[] = {
        { "JudgeString", kSvJudgeString, kText, "\"\"" },
        { "PresetEntry", kSvPresetEntry, kText, "\"\"" },
        { "LastObjectClicked", kSvLastObjectClicked, kText, "\"\"" },
        { "ObjectMoved", kSvObjectMoved, kText, "\"\"" },
        { "WordClicked", kSvWordClicked, kText, "\"\"" },
        { "LineClicked", kSvLineClicked, kNumber, "0" },
        { "ObjectClicked", kSvObjectClicked, kText, "\"\"" },
        { "LastWordClicked", kSvLastWordClicked, kText, "\"\"" },
        { "LastLineClicked", kSvLastLineClicked, kNumber, "0" },
        { "ParagraphClicked", kSvParagraphClicked, kNumber, "0" },
        { "LastParagraphClicked", kSvLastParagraphClicked, kNumber, "0" },
        { "UserName", kSvUserName, kText, "\"x\"" },
        { "FirstName", kSvFirstName, kText, "\"\"" },
        { "EvalStatus", kSvEvalStatus, kNumber, "0" },
        { "EvalMessage", kSvEvalMessage, kText, "\"\"" },
        { "GlobalTempo", kSvGlobalTempo, kReal, "0.000000" },
        { "EventsSuspended", kSvEventsSuspended, kNumber, "0" },
        { "LastX", kSvLastX, kNumber, "0" },
        { "LastY", kSvLastY, kNumber, "0" },
        { "IOStatus", kSvIOStatus, kNumber, "0" },
        { "SearchPath", kSvSearchPath, kText, "\"T:\\media\"" },
        { "HotTextClicked", kSvHotTextClicked, kText, "\"\"" },
        { "LastSearchString", kSvLastSearchString, kText, "\"\"" },
        { "GlobalPreroll", kSvGlobalPreroll, kNumber, "0" },
        { "CMILoggedOut", kSvCMILoggedOut, kNumber, "0" },
        { "CMIReadComplete", kSvCMIReadComplete, kNumber, "0" },
        { "CMITimedOut", kSvCMITimedOut, kNumber, "0" },
        { "Random", kSvRandom, kNumber, "0" },
        { "Precision", kSvPrecision, kNumber, "0" },
        { "MaxRand", kSvMaxRand, kNumber, "0" },
        { "MinRand", kSvMinRand, kNumber, "0" },
        { "DirectorySize", kSvDirectorySize, kNumber, "0" },
        { "ButtonTime", kSvButtonTime, kNumber, "0" },
        { "MenuTime", kSvMenuTime, kNumber, "0" },
        { "MaxBackground", kSvMaxBackground, kNumber, "0" },
        { "TriggerCount", kSvTriggerCount, kNumber, "0" },
        { "CustomBanner", kSvCustomBanner, kText, "\"\"" },
        { "VideoUsesPrinterPort", kSvVideoUsesPrinterPort, kText, "\"\"" },
        { "MotionTrails", kSvMotionTrails, kText, "\"\"" },
        { "CaseSensitive", kSvCaseSensitive, kText, "\"\"" },
        { "PathsReplaced", kSvPathsReplaced, kText, "\"\"" },
        { "TotalPathsSelected", kSvTotalPathsSelected, kText, "\"\"" },
        { "TotalCorrect (a score counter)", kSvTotalCorrect, kNumber, "0" },
    };
    const IconId code = icon("Code");
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        ScriptValue value;
        val_init(value);
        if (row.given == kText)
            ASSERT_TRUE(val_set_string(value, "x"));
        else if (row.given == kNumber)
            val_set_integer(7, value);
        else
            val_set_real(2.5, value);
        // Through the store's own door: some assignments report to course management.
        if (row.index == kSvTotalCorrect)
            (void)var_set(code, id_of(row.index), 0, &value);
        else
            ASSERT_TRUE(var_set_stored(0, id_of(row.index), value));
        val_free(value);
        static const char* const kGivenText[] = { "\"x\"", "7", "2.500000" };
        ASSERT_EQ(read(row.index), kGivenText[row.given]);
        (void)var_reset_to_initial(code, id_of(row.index), code & 0xFFFF0000u);
        EXPECT_EQ(read(row.index), row.after);
    }
}

// The session variables, on the virtual clock after a resumed sixth session: each reads what
// the session block's stored bytes say.
TEST_F(EngineSysVarTest, SessionVariablesReadTheStoredSessionBlock)
{
    plat::clock_use_virtual(5000, 0);
    SessionBlock saved;
    saved.sessions = 6;
    saved.first_date = int32_t(intl_now()) - 3 * 86400 - 7200;
    saved.current_date = int32_t(intl_now()) - 86400;
    saved.session_start = 1000;
    saved.last_save = 4000;
    saved.earlier_seconds = 7200;
    uint8_t bytes[kSessionBlockSize];
    session_encode(saved, bytes);
    ModuleMessage restore;
    restore.message = kModRestore;
    restore.state = bytes;
    restore.size = int16_t(kSessionBlockSize);
    ASSERT_EQ(session_module(&restore), 0);
    plat::clock_advance(5 * 3600000 + 61000);
    exec_get_session_info(bytes);
    const SessionBlock b = session_decode(bytes);
    char first[64], start[64];
    intl_format_short_date(first, sizeof first, b.first_date);
    intl_format_time(start, sizeof start, b.current_date, 0);
    const double session_hours = (clock_now_ms() - b.session_start) / 3600000.0;
    const std::pair<int, std::string> rows[] = {
        { kSvSessions, "7" },
        { kSvFirstDate, "\"" + std::string(first) + "\"" },
        { kSvStartTime, "\"" + std::string(start) + "\"" },
        { kSvElapsedDays, std::to_string((b.current_date - b.first_date) / 86400.0) },
        { kSvTotalTime, "\"7:01\"" }, // 7,203 earlier seconds and 18,061 of this session
        { kSvTotalHours, std::to_string(exec_total_time() / 3600.0) },
        { kSvSessionTime, "\"5:01\"" },
        { kSvSessionHours, std::to_string(session_hours) },
    };
    for (const auto& [index, expected] : rows) {
        SCOPED_TRACE(index);
        EXPECT_EQ(read(index), expected);
    }
    EXPECT_EQ(exec_total_time(), 7203 + 18061);
    plat::clock_reset();
}

// In a library's tree "this icon" is the icon a trigger or an embedded text is evaluated for,
// when there is one.
TEST_F(EngineSysVarTest, ALibraryIconStandsForTheIconEvaluatedFor)
{
    ASSERT_EQ(open_piece(3,
                  "kind PLIB\nicon map \"Lib\" node 1\nicon map \"Shapes\" {\n    icon calc "
                  "\"Inside\"\n}\n"),
        0);
    node_file_set_library(3, 1); // as the library loader marks the files it opens
    const IconId inside = titled(3, "Inside");
    ASSERT_NE(inside, 0u);
    auto icon_id = [&] {
        ScriptValue out;
        val_init(out);
        (void)var_get(inside, id_of(kSvIconID), 0, out);
        return IconId(val_integer(out));
    };
    var_set_eval_context(icon("Quiz"));
    EXPECT_EQ(icon_id(), icon("Quiz"));
    var_set_eval_context(0);
    EXPECT_EQ(icon_id(), inside);
}

// PresetEntry clears the flag that entering an interaction emptied it; Resume needs the
// piece's resume option, which this piece lacks.
TEST_F(EngineSysVarTest, PresetEntryClearsItsFlagAndResumeNeedsTheOption)
{
    judge_set_preset_cleared(1);
    assign(kSvPresetEntry, 5);
    EXPECT_EQ(judge_preset_cleared(), 0);
    EXPECT_EQ(read(kSvPresetEntry), "\"5\"");
    assign(kSvResume, 1);
    EXPECT_EQ(read(kSvResume), "0");
}

// JudgeString and PresetEntry assigned without "@" belong to the interaction being entered or
// waiting (where judging and the entry field read them), also from one of its responses;
// outside an interaction they are the piece's.
TEST_F(EngineSysVarTest, JudgeStringAndPresetEntryBelongToTheRunningInteraction)
{
    const IconId quiz = icon("Quiz");
    auto stored = [](IconId context, VariableId id) {
        ScriptValue value;
        if (!var_get_stored(context, id, value))
            return std::string("none");
        val_convert(value, kValString);
        std::string text = var_lock_value_data(value);
        var_unlock_value_data(value);
        return text;
    };
    struct Row {
        const char* running; // the kernel's icon
        int index;
        VariableId id;
        int32_t value;
        IconId owner;
    };
    const Row rows[] = {
        { "Quiz", kSvPresetEntry, kVarPresetEntry, 11, quiz },
        { "Wrong", kSvJudgeString, kVarJudgeString, 12, quiz },
        { "Code", kSvJudgeString, kVarJudgeString, 13, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.running);
        exec_set_current(icon(row.running), kStateEnter);
        assign(row.index, row.value);
        EXPECT_EQ(stored(row.owner, row.id), std::to_string(row.value));
        EXPECT_EQ(read(row.index), "\"" + std::to_string(row.value) + "\"");
    }
    EXPECT_EQ(stored(0, kVarPresetEntry), "none") << "the interaction's, not the piece's";
    exec_set_current(0, kStateEnter);
}

// SearchPath is the piece's own folders until a value is assigned, and again after a reset;
// FileTitle the piece's title.
TEST_F(EngineSysVarTest, SearchPathFallsBackToThePiecesOwnFolders)
{
    EXPECT_EQ(read(kSvFileTitle), "\"Quiz piece\"");
    EXPECT_EQ(read(kSvSearchPath), "\"T:\\media\"");
    ScriptValue v;
    val_init(v);
    ASSERT_TRUE(val_set_string(v, "C:\\a;C:\\b"));
    (void)var_set(icon("Code"), id_of(kSvSearchPath), 0, &v);
    val_free(v);
    EXPECT_EQ(read(kSvSearchPath), "\"C:\\a;C:\\b\"");
    char text[64];
    EXPECT_EQ(sysvar_search_path(text, sizeof text), 9);
    EXPECT_STREQ(text, "C:\\a;C:\\b");
    sysvar_reset_stored(id_of(kSvSearchPath));
    EXPECT_EQ(read(kSvSearchPath), "\"T:\\media\"");
}

} // namespace
} // namespace enginetest
