/*
 * Checks the typing game's rules. The table tests cover word scores, the level tables, tower
 * frames and the bonus picker. The GameRun fixture then drives one GameState through game_tick
 * under a virtual clock. SetUp has to load and filter the word list before game_level_start,
 * because drops take their words from that list. TearDown frees the list and resets the clock, so
 * no test sees another's words or time.
 */
#include "platform/kernel/clock.h"
#include "typing/data/johab.h"
#include "typing/practice/game_rules.h"
#include "typing/practice/lessons.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <set>

namespace {

// Packs a two-byte code into a string, high byte first, in the order the Johab helpers read it.
std::string johab(uint16_t code) { return std::string { char(code >> 8), char(code & 0xFF) }; }

// 가 and 나: two syllables without a final consonant.
const std::string kGa = johab(0x8861);
const std::string kNa = johab(0x9061);
const std::string kGak = johab(0x8862); // 각: with a final consonant

// The expected score is n(n+1)/2 for n keystrokes: "abc" gives 3·4/2 = 6 and four jamo give 4·5/2
// = 10. The empty word still scores 1, the same as one letter.
TEST(WordScore, IsTheTriangleOfTheKeystrokes)
{
    static const struct {
        const char* name;
        std::string word;
        int32_t expected;
    } kCases[] = {
        { "two open syllables: 4 jamo", kGa + kNa, 10 },
        { "three letters", "abc", 6 },
        { "one letter", "a", 1 },
        { "a syllable with a final: 3 jamo", kGak, 6 },
        { "an empty word", "", 1 },
        { "a lone vowel counts its one real jamo", johab(0x8461), 1 },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        GameBox box;
        box.word = row.word;
        EXPECT_EQ(word_score(box), row.expected);
    }
}

// Every level's timer period is 10 ms. Fall speed rises from 2 at level 0 to 5 at level 8. A level
// past the table reads the last row. The tower frame is kept between 0 and the frame count minus
// one: 11 of 11 gives 10, -1 gives 0.
TEST(GameLevels, FastPeriodsBecomeThePlatformMinimumAndTheTowerFrameIsClamped)
{
    for (int level = 0; level < kGameLevels; ++level)
        EXPECT_EQ(game_timer_period(level), 10u) << level;
    EXPECT_EQ(game_fall_speed(0), 2);
    EXPECT_EQ(game_fall_speed(8), 5);
    EXPECT_EQ(game_level_row(99).quota, 10000) << "levels past the last clamp to it";
    EXPECT_EQ(game_tower_frame(11, 11), 10) << "the short tower has no eleventh frame";
    EXPECT_EQ(game_tower_frame(11, 14), 11);
    EXPECT_EQ(game_tower_frame(-1, 14), 0);
}

// Each row reseeds rand and resets the picker, so its 3000 picks repeat from run to run. The reset
// also means no previous item carries over from the row before.
TEST(BonusPick, FollowsTheExclusions)
{
    static const struct {
        const char* name;
        int level;
        int never;
    } kCases[] = {
        { "no level up on the last level", 8, kBonusLevelUp },
        { "no level down on the first", 0, kBonusLevelDown },
        { "both on a middle level", 4, -1 },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        std::srand(7);
        bonus_item_reset();
        std::set<int> seen;
        int previous = kBonusNone;
        for (int i = 0; i < 3000; ++i) {
            int item = bonus_item_pick(row.level);
            ASSERT_NE(item, previous) << "the same item twice in a row";
            ASSERT_NE(item, row.never);
            ASSERT_GE(item, 0);
            ASSERT_LT(item, kBonusItems);
            seen.insert(item);
            previous = item;
        }
        // With nothing excluded every item must show up at least once; with one excluded, every
        // item but that one.
        EXPECT_EQ(seen.size(), size_t(row.never < 0 ? kBonusItems : kBonusItems - 1));
    }
}

// A game on a word list of two short words, stepped under the virtual clock.
class GameRun : public ::testing::Test {
protected:
    GameState game;
    void SetUp() override
    {
        // Under the virtual clock, time moves only by the amounts step() passes, so each run of a
        // test takes the same path.
        plat::clock_use_virtual(1000, 0);
        std::srand(12345);
        bonus_item_reset();
        std::vector<std::string> words { "abc", "de" };
        word_list_set(1, words);
        word_filter_by_keys(-1, 0); // no layout: every word
        // The game is marked running before the level starts, as the screen does it.
        game.running = true;
        game_level_start(game, 0, false, plat::get_tick_count());
    }
    void TearDown() override
    {
        word_list_free();
        plat::clock_reset();
    }
    // Moves the clock first and then ticks at the new time. The default 10 ms matches the timer
    // period of every level.
    GameTick step(uint32_t ms = 10)
    {
        plat::clock_advance(ms);
        return game_tick(game, plat::get_tick_count());
    }
    // A 160 by 30 box at x 100 whose previous rect equals its rect, so its first step starts from
    // a standing box.
    static GameBox word_box(const std::string& word, int32_t top)
    {
        GameBox box;
        box.word = word;
        box.speed = 2;
        box.rect = { 100, top, 260, top + 30 };
        box.previous = box.rect;
        return box;
    }
};

TEST_F(GameRun, ALevelEndsWhenItsQuotaIsDroppedAndTheFieldIsClear)
{
    int32_t words = 0;
    bool next = false;
    // The step bound ends the test instead of looping forever if the level never finishes.
    for (int i = 0; i < 200000 && !next; ++i) {
        GameTick tick = step();
        for (size_t index : tick.dropped)
            words += game.boxes[index].kind == kBoxWord;
        // Every word is answered at once: the tower takes no damage.
        for (const GameBox& box : std::vector<GameBox>(game.boxes))
            (void)game_answer(game, box.word);
        ASSERT_FALSE(tick.over);
        next = tick.next_level;
    }
    ASSERT_TRUE(next);
    EXPECT_EQ(words, game_level_row(0).quota);
    EXPECT_EQ(game.dropped, 20);
    EXPECT_EQ(game.damage, 0);
    EXPECT_GT(game.score, 0);
    // Starting the next level sets its dropped count back to zero.
    game_level_start(game, 1, false, plat::get_tick_count());
    EXPECT_EQ(game.level, 1);
    EXPECT_EQ(game.dropped, 0);
}

TEST_F(GameRun, TheLastLevelNeverEndsByQuota)
{
    // The dropped count is set far past any quota, and the field is cleared on every step. Neither
    // rule can then hold back next_level, so only the last level's own rule keeps it unset.
    game_level_start(game, kGameLastLevel, false, plat::get_tick_count());
    game.dropped = 20000;
    for (int i = 0; i < 500; ++i) {
        GameTick tick = step();
        ASSERT_FALSE(tick.next_level);
        game.boxes.clear();
    }
}

// Nothing is answered, so every word reaches the tower and adds one damage. The game must stay
// under kGameDamageEnd until the step that ends it.
TEST_F(GameRun, TheEleventhWordAtTheBottomEndsTheGame)
{
    int damaged = 0;
    bool over = false;
    for (int i = 0; i < 400000 && !over; ++i) {
        GameTick tick = step();
        damaged += tick.damaged;
        over = tick.over;
        if (!over) {
            ASSERT_LT(game.damage, kGameDamageEnd);
        }
    }
    ASSERT_TRUE(over);
    EXPECT_EQ(damaged, 11);
    EXPECT_EQ(game.damage, 11);
    EXPECT_TRUE(game.over);
    // A full second after the end still moves no box.
    GameTick after = step(1000);
    EXPECT_FALSE(after.fell) << "nothing moves after the game is over";
}

TEST_F(GameRun, TwoWordsReachingTheTowerInOneStepCountOnce)
{
    game.max_boxes = 0; // nothing new drops
    // The two boxes' bottoms sit at the field bottom and one pixel above it. One fall interval at
    // speed 2 takes both past it in the same step.
    game.boxes.push_back(word_box("abc", kGameFieldBottom - 30));
    game.boxes.push_back(word_box("de", kGameFieldBottom - 31));
    // The second box moves to x 300 to 460 so that it does not overlap the first.
    game.boxes[1].rect.left = game.boxes[1].previous.left = 300;
    game.boxes[1].rect.right = game.boxes[1].previous.right = 460;
    GameTick tick = step(game_fall_interval(game));
    ASSERT_TRUE(tick.fell);
    EXPECT_TRUE(tick.damaged);
    EXPECT_EQ(game.damage, 1);
    EXPECT_EQ(tick.gone.size(), 2u);
    EXPECT_TRUE(game.boxes.empty());
}

// Both an empty list and a list of words too wide for a box (16 and 20 letters) leave every drop
// failing, bonus drops included, so the field stays empty.
TEST_F(GameRun, ALevelWithoutAFittingWordDropsNothing)
{
    static const struct {
        const char* name;
        std::vector<std::string> words;
    } kCases[] = {
        { "no words at all", {} },
        { "only words wider than the box", { std::string(16, 'x'), std::string(20, 'y') } },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        word_list_set(1, row.words);
        word_filter_by_keys(-1, 0);
        EXPECT_FALSE(game_drop(game, kBoxWord, false));
        EXPECT_FALSE(game_drop(game, kBoxBonus, false));
        for (int i = 0; i < 2000; ++i)
            EXPECT_TRUE(step().dropped.empty());
        EXPECT_TRUE(game.boxes.empty());
    }
}

TEST_F(GameRun, AnswersScoreTheirBoxesAndBonusesApplyTheirItems)
{
    game.damage = 4;
    game.boxes.push_back(word_box("abc", 50));
    game.boxes.push_back(word_box("abc", 100));
    game.boxes.push_back(word_box("de", 150));
    // Each "abc" box scores 3·4/2 = 6, so the two hits make 12. The "de" box is left standing.
    GameAnswer answer = game_answer(game, "abc");
    EXPECT_EQ(answer.hits.size(), 2u) << "every box carrying the word";
    EXPECT_EQ(game.score, 12);
    EXPECT_EQ(answer.last_item, kBonusNone);

    GameBox heal = word_box("fg", 200);
    heal.kind = kBoxBonus;
    heal.item = kBonusHeal;
    game.boxes.push_back(heal);
    // The heal item lowers the damage by one, from 4 to 3, and the answer reports the change.
    answer = game_answer(game, "fg");
    EXPECT_EQ(game.damage, 3);
    EXPECT_TRUE(answer.damage_changed);
    EXPECT_EQ(answer.last_item, kBonusHeal);

    GameBox sweep = word_box("hi", 250);
    sweep.kind = kBoxBonus;
    sweep.item = kBonusSweep;
    // The sweep box is put first, ahead of "de" and "zzz". Answering it takes every box left,
    // itself included, so there are three hits.
    game.boxes.insert(game.boxes.begin(), sweep);
    game.boxes.push_back(word_box("zzz", 300));
    answer = game_answer(game, "hi");
    EXPECT_EQ(answer.hits.size(), 3u) << "after a sweep every box counts";
    EXPECT_TRUE(game.boxes.empty());

    // The slow effect swaps the level's fall interval for its slow one for 10000 ms. A single
    // 10000 ms step ends it.
    game_effect_start(game, kBonusSlow);
    EXPECT_EQ(game_fall_interval(game), game_level_row(0).slow_ms);
    EXPECT_EQ(game.effect_ms, 10000);
    GameTick tick = step(10000);
    EXPECT_TRUE(tick.effect_ended);
    EXPECT_EQ(game_fall_interval(game), game_level_row(0).fall_ms);
}

TEST_F(GameRun, DropsAlternateTheMaximumAndNeverExceedTwentyBoxes)
{
    // Level 0 starts at five boxes. A drop passed false raises the maximum to 6 and a drop passed
    // true lowers it back to 5. Both drops count in game.dropped.
    EXPECT_EQ(game.max_boxes, 5u);
    ASSERT_TRUE(game_drop(game, kBoxWord, false));
    EXPECT_EQ(game.max_boxes, 6u);
    ASSERT_TRUE(game_drop(game, kBoxWord, true));
    EXPECT_EQ(game.max_boxes, 5u);
    EXPECT_EQ(game.dropped, 2);
    // The maximum is forced to 100 before and after every step, so only the game's own cap can
    // bound the field.
    game.max_boxes = 100;
    game_level_start(game, kGameLastLevel, false, plat::get_tick_count());
    for (int i = 0; i < 20000; ++i) {
        step();
        ASSERT_LE(game.boxes.size(), kGameBoxesMax + 1) << "at most one bonus beside twenty words";
        game.max_boxes = 100;
    }
}

} // namespace
