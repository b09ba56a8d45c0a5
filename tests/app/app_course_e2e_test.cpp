// End-to-end: the sample course (assets/course) taken headless under the virtual clock by a
// scripted learner, once answering right and once wrong, from course.v5r and from svcourse. The
// nav, judge, text, sound, transition and search trace give the path, the learner's records the
// score, shots the pages; a learner who quits at page 3 comes back to page 3 with the score they
// had; the Course menu's Find finds a page by a word.
#include "runtime/files/file.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_dump.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// Nodes (assets/course/course.pmd as piecemaker numbers it): pages The Sun 22, Rocky planets 24,
// Giant planets 26, Glossary 250, Quiz 29, Results 42; the Go menu's Next page 19 and Previous
// page 20; the questions' responses Saturn 34, Another planet 35, "1" 38, "2|3" 39, Too slow 40;
// the typed answer's Largest 271 with "Jup*" 272, Two tries 273, "*" 274.
using Lines = std::vector<std::string>;

// The stage: at (3, 41) in a shot of the window (frame, caption, menu bar), at (192, 182) on
// the headless screen, where the script's clicks go.
constexpr int kShotX = 3, kShotY = 41;
constexpr int kStageWidth = 640;
constexpr int kScreenX = 192, kScreenY = 182;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kSun = 0xFFC800;
constexpr uint32_t kSpace = 0x000028;
constexpr uint32_t kRing = 0x96825A; // Saturn's rings
constexpr uint32_t kNavy = 0x000080; // headings
constexpr uint32_t kHotBlue = 0x0000FF; // hot text
constexpr uint32_t kBannerGreen = 0x006000;

// On the stage: the hot words' middles, Saturn, Jupiter (both in the quiz's picture).
struct Point {
    int x, y;
};
constexpr Point kOrbit { 55, 352 }; // The Sun's hot word, to the glossary
constexpr Point kBack { 55, 352 }; // the glossary's hot word, back through the history
constexpr Point kSaturn { 360, 260 };
constexpr Point kJupiter { 255, 260 };

std::string click(Point at)
{
    std::string where = std::to_string(kScreenX + at.x) + " " + std::to_string(kScreenY + at.y);
    return "down " + where + "\nwait 100\nup " + where + "\nwait 900\n";
}

// Both runs of the quiz: the Decision picks the order, so each answer is given for either
// question, and the one meant for the other question is judged as no match (or lands on the
// results page). The course's script shoots between the two. Then the typed answer: right at
// once (the "1" meant for the other question waits in its field as a surplus word), or wrong
// twice, which its tries limit ends.
const std::string kRightAnswer = click(kSaturn) + "key 1\nwait 1000\n";
const std::string kWrongAnswer = click(kJupiter) + "wait 11000\n";
const std::string kRightTyped = "key Space\ntype jupiter\nkey Enter\nwait 1000\n";
const std::string kWrongTyped
    = "type Mars\nkey Enter\nwait 1000\nkey Space\ntype Venus\nkey Enter\nwait 1000\n";

// The push buttons Venus, Mars and Neptune; the Moon's centre and the Earth in the picture.
constexpr Point kVenusButton { 120, 255 };
constexpr Point kMarsButton { 320, 255 };
constexpr Point kMoon { 95, 370 };
constexpr Point kEarth { 165, 260 };
constexpr Point kFarAway { 500, 380 };

std::string screen(Point at)
{
    return std::to_string(kScreenX + at.x) + " " + std::to_string(kScreenY + at.y);
}

std::string drop(Point from, Point to)
{
    Point half { (from.x + to.x) / 2, (from.y + to.y) / 2 };
    return "down " + screen(from) + "\nwait 100\nmove " + screen(half) + "\nwait 100\nmove "
        + screen(to) + "\nwait 100\nup " + screen(to) + "\n";
}

// A wrong drop glides back for 1.5 s before the response goes on: the wait covers it.
std::string drag(Point from, Point to) { return drop(from, to) + "wait 2000\n"; }

// Then a name among push buttons, and the Moon dragged onto the Earth or dropped elsewhere.
const std::string kRightLast = click(kMarsButton) + drag(kMoon, kEarth);
const std::string kWrongLast = click(kVenusButton) + drag(kMoon, kFarAway);
// The last answer's feedback stays 3 s before the results (and their half-second transition).
const std::string kLastFeedback = "wait 3500\n";

class CourseRun : public testing::Test {
protected:
    ScratchFolder scratch { "svrun32-course" };
    const std::string& folder = scratch.path();

    std::string shot(const std::string& name) const { return folder + "/" + name + ".png"; }
    std::string take(const std::string& name) const
    {
        return "shot " + shot(name) + " The Planets\n";
    }
    // The whole course: the title, every page (the glossary by its hot text and back), the
    // quiz with an answer to each question, the results; shots named PREFIX-MOMENT.
    std::string whole_course(const std::string& prefix, const std::string& answer,
        const std::string& typed, const std::string& last) const
    {
        const std::string next = "key PageDown\nwait 1000\n";
        return "wait 1500\n" + take(prefix + "-title") + "key Space\nwait 1500\n"
            + take(prefix + "-sun") + click(kOrbit) + take(prefix + "-glossary") + click(kBack)
            + next + next + next + next + take(prefix + "-quiz") + answer + take(prefix + "-second")
            + answer + take(prefix + "-typed") + typed + take(prefix + "-buttons") + last
            + take(prefix + "-feedback") + kLastFeedback + take(prefix + "-results")
            + "key Ctrl+Q\nwait 200\n";
    }
    HeadlessRun play(const std::string& program, const std::vector<std::string>& arguments,
        const std::string& script, const std::string& windows)
    {
        std::filesystem::create_directories(folder + "/" + windows);
        HeadlessRun run = run_headless(program, folder, script, arguments,
            { "STORVEL_WINDOWS_DIR=" + folder + "/" + windows,
                "STORVEL_TRACE=nav,judge,text,sound,transition,search" });
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        return run;
    }
    std::string records(const std::string& windows, const std::string& name)
    {
        std::string out;
        EXPECT_EQ(pm_dump_learner(folder + "/" + windows + "/V5W_DATA/" + name + ".rec",
                      COURSE_PIECE_PATH, out),
            0)
            << out;
        file_term(); // the dump's file table
        return out;
    }
    static uint32_t at(const Picture& picture, Point p)
    {
        return picture.at(kShotX + p.x, kShotY + p.y);
    }
    // Whether some pixel of the colour lies in the stage's band of rows top..bottom (the
    // window's dark frame beside it left out).
    static bool band_has(const Picture& picture, int top, int bottom, uint32_t colour)
    {
        for (int y = kShotY + top; y <= kShotY + bottom && y < picture.height; y++)
            for (int x = kShotX; x < kShotX + kStageWidth && x < picture.width; x++)
                if (picture.at(x, y) == colour)
                    return true;
        return false;
    }
};

TEST_F(CourseRun, ALearnerTakesTheCourseRightAndThenWrong)
{
    struct Take {
        const char* name;
        const std::string& answer;
        const std::string& typed;
        const std::string& last;
        Lines taken; // the responses taken, in any order the Decision gave
        const char* score; // in the records
        const char* right;
        const char* scores;
        std::vector<const char*> feedback;
    };
    const Take kTakes[] = {
        { "right", kRightAnswer, kRightTyped, kRightLast, { "272", "283", "293", "34", "38" },
            "var Score 50\n", "var Right 5\n",
            "interactions 5 responses 5 correct 5 wrong 0 first-correct 5 first-wrong 0 total "
            "50\n",
            { "Right: Saturn has the brightest rings.", "Right: Mercury is the closest.",
                "Right: Jupiter is the largest.", "Right: Mars is the red planet.",
                "Right: the Moon circles the Earth." } },
        { "wrong", kWrongAnswer, kWrongTyped, kWrongLast,
            { "273", "274", "282", "294", "35", "40" }, "var Score 0\n", "var Right 0\n",
            // a time-out is no try; the typed answer's first wrong try is one, its limit not
            "interactions 5 responses 6 correct 0 wrong 6 first-correct 0 first-wrong 4 total "
            "0\n",
            { "Not quite: the planet with the brightest rings is Saturn.",
                "Time is up: Mercury is the closest to the Sun.", "Not quite: try once more.",
                "The largest planet is Jupiter.", "Not quite: Mars is the red planet.",
                "Not quite: the Moon circles the Earth." } },
    };
    for (const Take& t : kTakes) {
        SCOPED_TRACE(t.name);
        HeadlessRun run = play(SVRUN32_PATH, { COURSE_PIECE_PATH },
            whole_course(t.name, t.answer, t.typed, t.last), std::string(t.name) + "-windows");
        // The title, then every page: the glossary by hot text and back through the history,
        // the rest by the Go menu's key, the results after the last question.
        EXPECT_EQ(events_after(run.log, "nav page "),
            (Lines {
                "22 1 0", "250 2 1", "22 2 0", "24 3 2", "26 4 3", "250 5 4", "29 6 5", "42 7 6" }))
            << run.log;
        EXPECT_EQ(events_after(run.log, "text hot "), (Lines { "23 \"orbit\"", "28 \"back\"" }))
            << run.log;
        // The narration plays out under the title; each page's display comes by its transition
        // (effect, display icon, ms): the title's wipe, the pages' wipes, the glossary's
        // dissolve, the results' rings; the quiz shows at once.
        EXPECT_EQ(events_after(run.log, "sound stream \"Narration\" "),
            (Lines { "plays 1599 ms times 1 rate 100", "ended after 1599" }))
            << run.log;
        EXPECT_EQ(events_after(run.log, "transition "),
            (Lines { "9 8 1000", "10 23 500", "18 28 500", "10 23 500", "10 25 500", "10 27 500",
                "18 28 500", "12 44 500" }))
            << run.log;
        // "judge after INTERACTION RESPONSE ...": the responses the questions went on from.
        Lines taken;
        for (const std::string& line : events_after(run.log, "judge after ")) {
            size_t response = line.find(' ') + 1;
            taken.push_back(line.substr(response, line.find(' ', response) - response));
        }
        std::sort(taken.begin(), taken.end());
        EXPECT_EQ(taken, t.taken) << run.log;
        // Every answer is told right or wrong on the line under the questions (Quiz words 30).
        for (const char* told : t.feedback)
            EXPECT_NE(run.log.find(std::string(" text value 30 1603 \"") + told + "\"\n"),
                std::string::npos)
                << told << run.log;

        std::string out = records(std::string(t.name) + "-windows", "course");
        EXPECT_NE(out.find(t.score), std::string::npos) << out;
        EXPECT_NE(out.find(t.right), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("scores ") + t.scores), std::string::npos) << out;
        EXPECT_NE(
            out.find("history count 7 cursor 6 pages 22 250 24 26 250 29 42\n"), std::string::npos)
            << out;
    }

    // The pages as shown: the title's and The Sun's picture, the hot words in blue, the
    // glossary without a picture, the banner on every page of the Framework.
    struct PixelCase {
        const char* shot;
        Point point;
        uint32_t colour;
        const char* why;
    };
    static const PixelCase kPixels[] = {
        { "right-title", { 45, 220 }, kSun, "the title page's picture: the Sun" },
        { "right-title", { 590, 170 }, kSpace, "the picture's sky" },
        { "right-sun", { 45, 260 }, kSun, "The Sun's picture, lower than the title's" },
        { "right-sun", { 45, 195 }, kWhite, "above it nothing" },
        { "right-glossary", { 45, 260 }, kWhite, "the glossary has no picture" },
        { "right-quiz", { 45, 260 }, kWhite, "nothing shown before the question is" },
        { "right-buttons", { 240, 240 }, kWhite, "the Mars button's light edge" },
        { "right-buttons", { 241, 241 }, 0xC0C0C0, "the Mars button's face" },
        { "right-buttons", { 399, 269 }, 0x000000, "the Mars button's dark edge" },
    };
    for (const PixelCase& c : kPixels) {
        SCOPED_TRACE(std::string(c.shot) + ": " + c.why);
        Picture picture;
        ASSERT_TRUE(read_png(shot(c.shot), picture));
        EXPECT_EQ(at(picture, c.point), c.colour);
    }
    struct BandCase {
        const char* shot;
        int top, bottom;
        uint32_t colour;
        bool present;
        const char* why;
    };
    static const BandCase kBands[] = {
        { "right-title", 60, 110, kNavy, true, "the course's title" },
        { "right-title", 0, 40, kBannerGreen, false, "no banner before the Framework" },
        { "right-sun", 0, 40, kBannerGreen, true, "the banner with the score" },
        { "right-sun", 50, 92, kNavy, true, "the page's heading" },
        { "right-sun", 340, 364, kHotBlue, true, "the hot word to the glossary" },
        { "right-glossary", 340, 364, kHotBlue, true, "the hot word back" },
        { "right-typed", 228, 300, kNavy, true, "the answer's field with the stray 1 in it" },
        { "wrong-typed", 228, 300, kNavy, false, "an empty field" },
        { "right-buttons", 228, 300, kNavy, false, "the typed answer went with its question" },
        { "right-typed", 200, 320, kSun, false, "no picture with the typed question" },
        { "right-results", 50, 92, kNavy, true, "the results' heading" },
        { "right-feedback", 395, 425, 0x000000, true, "the drag's feedback before the results" },
        { "wrong-feedback", 395, 425, 0x000000, true, "a wrong drop's feedback as well" },
        { "right-feedback", 50, 92, kNavy, true, "still the quiz's heading" },
    };
    for (const BandCase& c : kBands) {
        SCOPED_TRACE(std::string(c.shot) + ": " + c.why);
        Picture picture;
        ASSERT_TRUE(read_png(shot(c.shot), picture));
        EXPECT_EQ(band_has(picture, c.top, c.bottom, c.colour), c.present);
    }
    // The question with the picture shows the picture whole: no mark sits on an answer.
    // The typed question's empty field shows its marker's shaft left of it.
    for (const char* run : { "right", "wrong" }) {
        SCOPED_TRACE(run);
        Picture first, second;
        ASSERT_TRUE(read_png(shot(std::string(run) + "-quiz"), first));
        ASSERT_TRUE(read_png(shot(std::string(run) + "-second"), second));
        ASSERT_NE(at(first, { 45, 260 }) == kSun, at(second, { 45, 260 }) == kSun)
            << "one question at a time shows the picture";
        const Picture& asked = at(first, { 45, 260 }) == kSun ? first : second;
        EXPECT_EQ(at(asked, { 311, 257 }), kRing) << "Saturn's rings, unmarked";
        EXPECT_EQ(at(asked, { 51, 257 }), kSun) << "the Sun, unmarked";
    }
    Picture empty_field;
    ASSERT_TRUE(read_png(shot("wrong-typed"), empty_field));
    bool shaft = false;
    for (int y = 230; y <= 252; y++)
        shaft = shaft || at(empty_field, { 34, y }) == 0x000000;
    EXPECT_TRUE(shaft) << "the empty field's marker";
    // The runs differ in the score and its lines only: the banner and the results' text.
    Picture right, wrong;
    ASSERT_TRUE(read_png(shot("right-results"), right));
    ASSERT_TRUE(read_png(shot("wrong-results"), wrong));
    ASSERT_EQ(right.width, wrong.width);
    int first = -1, last = -1;
    for (int y = 0; y < right.height; y++)
        for (int x = 0; x < right.width; x++)
            if (right.at(x, y) != wrong.at(x, y)) {
                first = first < 0 ? y : first;
                last = y;
            }
    EXPECT_GE(first - kShotY, 0) << "the banner's score";
    EXPECT_LT(first - kShotY, 40);
    EXPECT_GT(last - kShotY, 100) << "the results' lines";
    EXPECT_LT(last - kShotY, 300);
}

// The learner answers the quiz, goes back to page 3 and quits; the next start shows page 3
// with the score, as it was.
TEST_F(CourseRun, ALearnerWhoQuitsAtPageThreeComesBackToIt)
{
    const std::string back = "key PageUp\nwait 1000\n";
    const std::string next = "key PageDown\nwait 1000\n";
    std::string script = "wait 1500\nkey Space\nwait 1000\n" + next + next + next + next
        + kRightAnswer + kRightAnswer + kRightTyped + kRightLast + kLastFeedback + back + back
        + back + "key Ctrl+Home\nwait 1000\n" + next + next + take("left")
        + "key Ctrl+Q\nwait 200\n";
    HeadlessRun first = play(SVRUN32_PATH, { COURSE_PIECE_PATH }, script, "windows");
    Lines pages = events_after(first.log, "nav page ");
    ASSERT_GE(pages.size(), 4u) << first.log;
    // Ctrl+Home, a key response of its own, goes to the first page; Page Down on from there.
    EXPECT_EQ(pages[pages.size() - 4].rfind("26 ", 0), 0u) << first.log;
    EXPECT_EQ(pages[pages.size() - 3].rfind("22 ", 0), 0u) << first.log;
    EXPECT_EQ(pages[pages.size() - 2].rfind("24 ", 0), 0u) << first.log;
    ASSERT_EQ(pages.back().rfind("26 ", 0), 0u) << first.log;
    HeadlessRun second = play(
        SVRUN32_PATH, { COURSE_PIECE_PATH }, "wait 1500\n" + take("back") + "quit\n", "windows");
    EXPECT_TRUE(events_after(second.log, "nav page ").empty()) << "no page entered again";
    std::string out = records("windows", "course");
    EXPECT_NE(out.find("kernel icon 26 kind map"), std::string::npos) << out;
    EXPECT_NE(out.find("var Points 50\n"), std::string::npos) << out;
    Picture left, back_again;
    ASSERT_TRUE(read_png(shot("left"), left));
    ASSERT_TRUE(read_png(shot("back"), back_again));
    EXPECT_TRUE(left.pixels == back_again.pixels) << "the page and its score drawn the same";
}

// The results before the quiz say it waits; a quiz taken twice counts each question once.
TEST_F(CourseRun, TheQuizCountsEachQuestionOnce)
{
    const std::string next = "key PageDown\nwait 1000\n", back = "key PageUp\nwait 1000\n";
    const std::string quiz = kRightAnswer + kRightAnswer + kRightTyped + kRightLast + kLastFeedback;
    play(SVRUN32_PATH, { COURSE_PIECE_PATH },
        "wait 1500\nkey Space\nwait 1000\n" + next + next + next + next + next
            + "key Ctrl+Q\nwait 200\n",
        "early");
    std::string early = records("early", "course");
    EXPECT_NE(early.find("var RightLine \"You have not taken the quiz yet:\"\n"), std::string::npos)
        << early;
    EXPECT_NE(
        early.find("var TimeLine \"it is on the page before this one.\"\n"), std::string::npos)
        << early;

    HeadlessRun run = play(SVRUN32_PATH, { COURSE_PIECE_PATH },
        "wait 1500\nkey Space\nwait 1000\n" + next + next + next + next + quiz + back
            + take("again") + quiz + "key Ctrl+Q\nwait 200\n",
        "twice");
    EXPECT_GE(events_after(run.log, "judge after ").size(), 8u) << run.log;
    // Taken again, the quiz starts without the last answer's feedback under its first question.
    Picture again;
    ASSERT_TRUE(read_png(shot("again"), again));
    EXPECT_FALSE(band_has(again, 395, 425, 0x000000)) << "no feedback line";
    EXPECT_TRUE(band_has(again, 50, 92, kNavy)) << "the quiz's heading";
    std::string out = records("twice", "course");
    for (const char* line : { "var Points 50\n", "var Score 50\n", "var Right 5\n",
             "var RightLine \"Right answers: 5 of 5\"\n" })
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

// The milliseconds a script waits.
int waits_ms(const std::string& script)
{
    int total = 0;
    for (size_t at = script.find("wait "); at != std::string::npos;
         at = script.find("wait ", at + 5))
        total += std::stoi(script.substr(at + 5));
    return total;
}

// After a retake the results tell that take: its right answers and its seconds, from the
// quiz's page to the last answer (the script's last wait follows the last drop); the score
// keeps each question once. The learner quits on the results and comes back to take it again.
TEST_F(CourseRun, TheResultsDescribeTheTakeJustFinished)
{
    const std::string next = "key PageDown\nwait 1000\n";
    const std::string right = kRightAnswer + kRightAnswer + kRightTyped + kRightLast;
    const std::string wrong = kWrongAnswer + kWrongAnswer + kWrongTyped + kWrongLast;
    struct Session {
        std::string before; // the way to the quiz
        const std::string& take;
        const char* right_line;
    };
    const Session kSessions[] = {
        { "wait 1500\nkey Space\nwait 1000\n" + next + next + next + next, right,
            "var RightLine \"Right answers: 5 of 5\"\n" },
        { "wait 1500\nkey PageUp\nwait 1000\n", wrong,
            "var RightLine \"Right answers: 0 of 5\"\n" },
    };
    for (const Session& session : kSessions) {
        SCOPED_TRACE(session.right_line);
        play(SVRUN32_PATH, { COURSE_PIECE_PATH },
            session.before + session.take + kLastFeedback + "key Ctrl+Q\nwait 200\n", "retake");
        std::string out = records("retake", "course");
        EXPECT_NE(out.find(session.right_line), std::string::npos) << out;
        EXPECT_NE(out.find("var Points 50\n"), std::string::npos) << out;
        const std::string time_line = "var TimeLine \"Time taken: ";
        size_t at = out.find(time_line);
        ASSERT_NE(at, std::string::npos) << out;
        int seconds = std::stoi(out.substr(at + time_line.size()));
        int script = waits_ms(session.take);
        EXPECT_GE(seconds, (script - 2000) / 1000);
        EXPECT_LE(seconds, script / 1000 + 1);
    }
}

// The Moon question keeps its picture and its line while a drop is judged: a wrong drop's Moon
// glides home over the planets, a right one sits on the Earth, and both stay in view with the
// feedback until the results come.
TEST_F(CourseRun, TheMoonQuestionStaysInViewThroughTheGlideAndTheFeedback)
{
    constexpr uint32_t kMoonGrey = 0xBEBEBE;
    struct Drop {
        const char* name;
        Point to;
        Point moon_after; // where the Moon stands once the glide is over
        bool glides;
    };
    static const Drop kDrops[] = {
        { "wrong", kFarAway, kMoon, true },
        { "right", kEarth, kEarth, false },
    };
    const std::string next = "key PageDown\nwait 1000\n";
    for (const Drop& d : kDrops) {
        SCOPED_TRACE(d.name);
        const std::string name = std::string("moon-") + d.name;
        play(SVRUN32_PATH, { COURSE_PIECE_PATH },
            "wait 1500\nkey Space\nwait 1000\n" + next + next + next + next + kRightAnswer
                + kRightAnswer + kRightTyped + click(kMarsButton) + take(name + "-asked")
                + drop(kMoon, d.to) + "wait 100\n" + take(name + "-released") + "wait 600\n"
                + take(name + "-gliding") + "wait 1300\n" + take(name + "-feedback") + "wait 500\n"
                + take(name + "-reading") + "key Ctrl+Q\nwait 200\n",
            name + "-windows");
        for (const char* moment : { "asked", "released", "gliding", "feedback", "reading" }) {
            SCOPED_TRACE(moment);
            Picture picture;
            ASSERT_TRUE(read_png(shot(name + "-" + moment), picture));
            EXPECT_EQ(at(picture, { 45, 260 }), kSun) << "the planets' picture";
            EXPECT_TRUE(band_has(picture, 150, 190, 0x000000)) << "the question's line";
        }
        Picture gliding, feedback;
        ASSERT_TRUE(read_png(shot(name + "-gliding"), gliding));
        ASSERT_TRUE(read_png(shot(name + "-feedback"), feedback));
        EXPECT_EQ(at(feedback, d.moon_after), kMoonGrey) << "the Moon where it ends";
        EXPECT_TRUE(band_has(feedback, 395, 425, 0x000000)) << "the feedback line";
        if (d.glides) {
            EXPECT_NE(at(gliding, kFarAway), kMoonGrey) << "the Moon on its way home";
            EXPECT_NE(at(gliding, kMoon), kMoonGrey) << "the Moon on its way home";
        }
    }
}

// The Moon dragged past the window's right edge and released there, on the screen beside the
// window: no area holds that point, so the Moon glides home and the question waits on; a drop
// on the Earth is then taken.
TEST_F(CourseRun, AMoonDroppedOutsideTheWindowComesHomeAndTheQuestionWaitsOn)
{
    constexpr uint32_t kMoonGrey = 0xBEBEBE;
    constexpr Point kOutside { 710, 260 };
    const std::string next = "key PageDown\nwait 1000\n";
    HeadlessRun run = play(SVRUN32_PATH, { COURSE_PIECE_PATH },
        "wait 1500\nkey Space\nwait 1000\n" + next + next + next + next + kRightAnswer
            + kRightAnswer + kRightTyped + click(kMarsButton) + drag(kMoon, kOutside)
            + take("outside-home") + drag(kMoon, kEarth) + take("outside-earth")
            + "key Ctrl+Q\nwait 200\n",
        "outside-windows");
    Picture home, earth;
    ASSERT_TRUE(read_png(shot("outside-home"), home));
    ASSERT_TRUE(read_png(shot("outside-earth"), earth));
    EXPECT_EQ(at(home, kMoon), kMoonGrey) << "the Moon back home";
    EXPECT_EQ(at(earth, kEarth), kMoonGrey) << "the Moon on the Earth";
    Lines taken = events_after(run.log, "judge take ");
    ASSERT_FALSE(taken.empty()) << run.log;
    EXPECT_EQ(taken.back(), "293 1") << run.log;
    EXPECT_EQ(std::count(taken.begin(), taken.end(), "294 1"), 0) << run.log;
}

// The Course menu's Find opens the Find Word window; a word typed there finds the page that
// holds it, and Go to Page enters it.
TEST_F(CourseRun, TheCourseMenuFindsAPageByAWord)
{
    HeadlessRun run = play(SVRUN32_PATH, { COURSE_PIECE_PATH },
        "wait 1500\nkey Space\nwait 1500\nkey Alt+C\nkey F\nwait 500\ntype thousand\n"
        "key Enter\nwait 500\n"
            + take("found") + "key Alt+G\nwait 1000\n" + take("giant") + "key Ctrl+Q\nwait 200\n",
        "windows");
    Lines events = events_of(run.log);
    auto at = [&](const std::string& line) {
        return std::find(events.begin(), events.end(), line) - events.begin();
    };
    ptrdiff_t chose = at("menu chose \"Find\""), shown = at("window shown \"Find\""),
              ran = at("search run \"thousand\" from 0 mode 2 whole 1 details 0");
    ASSERT_LT(ran, ptrdiff_t(events.size())) << run.log;
    EXPECT_LT(chose, shown);
    EXPECT_LT(shown, ran);
    // Find returns to where the learner was: the page is not entered again; Go to Page enters
    // Giant planets.
    EXPECT_EQ(events_after(run.log, "nav page "), (Lines { "22 1 0", "26 2 1" })) << run.log;
    EXPECT_EQ(at("search hit 26 27 -1 0 0 2"), ran + 5) << run.log;
    Picture giant;
    ASSERT_TRUE(read_png(shot("giant"), giant));
    EXPECT_TRUE(band_has(giant, 340, 364, kHotBlue)) << "Giant planets' hot word";
}

// The window that has the keys shows the active caption: the Find window while a word is typed
// into it and after a click on its caption, with the course's caption inactive; the course's
// again once Find is closed.
TEST_F(CourseRun, TheWindowWithTheKeysShowsTheActiveCaption)
{
    constexpr uint32_t kActive = 0x000080, kInactive = 0x808080;
    HeadlessRun run = play(SVRUN32_PATH, { COURSE_PIECE_PATH },
        "wait 1500\nkey Space\nwait 1500\n" + take("before")
            + "key Alt+C\nkey F\nwait 500\ntype Mars\nkey Enter\nwait 500\n" + take("open")
            + "shot " + shot("open-find") + " Find\nclick 700 199\nwait 300\n" + take("clicked")
            + "shot " + shot("clicked-find") + " Find\nkey Escape\nwait 500\n" + take("closed")
            + "key Ctrl+Q\nwait 200\n",
        "windows");
    EXPECT_NE(run.log.find("search run \"Mars\""), std::string::npos) << "Find took the keys";
    struct CaptionCase {
        const char* shot;
        int x, y; // a caption pixel clear of the title and the buttons
        uint32_t colour;
    };
    static const CaptionCase kCaptions[] = {
        { "before", 400, 10, kActive },
        { "open", 400, 10, kInactive },
        { "open-find", 150, 8, kActive },
        { "clicked", 400, 10, kInactive },
        { "clicked-find", 150, 8, kActive },
        { "closed", 400, 10, kActive },
    };
    for (const CaptionCase& c : kCaptions) {
        SCOPED_TRACE(c.shot);
        Picture picture;
        ASSERT_TRUE(read_png(shot(c.shot), picture));
        EXPECT_EQ(picture.at(c.x, c.y), c.colour);
    }
}

TEST_F(CourseRun, TheProgramWithTheCourseAppendedShowsTheSame)
{
    play(SVRUN32_PATH, { COURSE_PIECE_PATH },
        whole_course("piece", kRightAnswer, kRightTyped, kRightLast), "piece");
    play(SVCOURSE_PATH, {}, whole_course("program", kRightAnswer, kRightTyped, kRightLast),
        "program");
    for (const char* moment :
        { "title", "sun", "glossary", "quiz", "second", "typed", "buttons", "results" }) {
        SCOPED_TRACE(moment);
        Picture from_piece, from_program;
        ASSERT_TRUE(read_png(shot(std::string("piece-") + moment), from_piece));
        ASSERT_TRUE(read_png(shot(std::string("program-") + moment), from_program));
        EXPECT_EQ(from_piece.width, from_program.width);
        EXPECT_TRUE(from_piece.pixels == from_program.pixels);
    }
}

// The Sun page's movie (node 255, orbits.mp4 beside the course): its frames change on the
// screen inside its 320 x 240 rectangle only, its tone plays through a voice, the Right arrow's
// next page leaves no movie pixel, and the Left arrow's way back plays it again from its first
// frame (the same picture the same time after the page shows); course.v5r and svcourse alike.
TEST_F(CourseRun, TheSunPagePlaysItsMovieAndTheNextPageClosesIt)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> kRuns = {
        { SVRUN32_PATH, { COURSE_PIECE_PATH } },
        { SVCOURSE_PATH, {} },
    };
    for (size_t i = 0; i < kRuns.size(); i++) {
        SCOPED_TRACE(kRuns[i].first);
        std::string name = "movie" + std::to_string(i);
        std::string windows = name + "-windows";
        std::filesystem::create_directories(folder + "/" + windows);
        HeadlessRun run = run_headless(kRuns[i].first, folder,
            "wait 1500\nkey Space\nwait 1500\n" + take(name + "-a") + "wait 1000\n"
                + take(name + "-b") + "key Right\nwait 1500\n" + take(name + "-c")
                + "key Left\nwait 1500\n" + take(name + "-d") + "key Ctrl+Q\nwait 200\n",
            kRuns[i].second,
            { "STORVEL_WINDOWS_DIR=" + folder + "/" + windows, "STORVEL_TRACE=kernel,movie" });
        ASSERT_EQ(run.exit_code, 0) << run.errors;
        EXPECT_NE(run.log.find("movie show 255 source 1 count 90 size 320 240"), std::string::npos)
            << run.log;
        size_t opened = run.log.find("movie open 255 \"");
        ASSERT_NE(opened, std::string::npos) << run.log;
        std::string line = run.log.substr(opened, run.log.find('\n', opened) - opened);
        EXPECT_NE(line.find("/orbits.mp4\" by \"avmovie.xmo\""), std::string::npos) << line;
        size_t closed = run.log.find("movie close 255");
        ASSERT_NE(closed, std::string::npos) << run.log;
        size_t again = run.log.find("movie open 255 \"", closed);
        ASSERT_NE(again, std::string::npos) << "coming back opens it again";
        EXPECT_NE(run.log.find("movie play 255 range 0 89 ", again), std::string::npos) << run.log;
        EXPECT_NE(
            run.log.find("sound voice 1 \"orbits.mp4\" opens 22050 Hz 1 ch"), std::string::npos)
            << run.log;
        EXPECT_NE(run.log.find("sound voice 1 \"orbits.mp4\" closes after "), std::string::npos)
            << run.log;
        Picture a, b, c, d;
        ASSERT_TRUE(read_png(shot(name + "-a"), a));
        ASSERT_TRUE(read_png(shot(name + "-b"), b));
        ASSERT_TRUE(read_png(shot(name + "-c"), c));
        ASSERT_TRUE(read_png(shot(name + "-d"), d));
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        int left = a.width, top = a.height, right = -1, bottom = -1;
        for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++)
                if (a.at(x, y) != b.at(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0) << "the frames change";
        EXPECT_LE(right - left + 1, 320);
        EXPECT_LE(bottom - top + 1, 240);
        // Inside the movie's rectangle on the stage: (300, 96) to (620, 336).
        EXPECT_GE(left, kShotX + 300);
        EXPECT_GE(top, kShotY + 96);
        EXPECT_LE(right, kShotX + 620);
        EXPECT_LE(bottom, kShotY + 336);
        Point middle { (left + right) / 2 - kShotX, (top + bottom) / 2 - kShotY };
        EXPECT_NE(at(c, middle), at(b, middle)) << "the next page has no movie left";
        EXPECT_TRUE(a.pixels == d.pixels) << "back on the page the movie starts over";
    }
}

} // namespace
