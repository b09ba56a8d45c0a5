// The smaller pictures: strips of looks and frames, selector items, game pieces, faces, flags
// and the statistics' labels.
#include "tools/qktart/art_jamo.h"
#include "tools/qktart/art_looks.h"
#include "tools/qktart/art_pictures.h"

#include <cmath>

namespace draw {

// Draws the frames side by side, one 64-pixel cell each, so the number of frames follows from the
// picture's width.
void clock_strip(const PictureSpec& pic, Svg& svg)
{
    // Frame k is shown as the (30 - k)th step, so the hand turns clockwise as the intro runs.
    // No pure black: the intro shows the frames with black as see-through.
    int frames = pic.width / 64;
    svg.rect(0, 0, pic.width, pic.height, colour::page);
    for (int k = 0; k < frames; ++k) {
        double cx = 64 * k + 32, cy = 32;
        svg.circle(cx, cy, 28, colour::navy);
        svg.circle(cx, cy, 25, colour::white);
        // Twelve ticks at 30-degree steps between radii 19 and 22; the ticks at 12, 3, 6 and 9
        // o'clock (t a multiple of 3) take the muted colour, the rest the line colour.
        for (int t = 0; t < 12; ++t) {
            double a = t * M_PI / 6;
            svg.line(cx + 19 * std::sin(a), cy - 19 * std::cos(a), cx + 22 * std::sin(a),
                cy - 22 * std::cos(a), t % 3 ? colour::line : colour::muted, 2);
        }
        // With 30 frames, frame 0 points 29 steps round (348 degrees) and frame 29 straight up, so
        // each later frame turns the hand back by one step.
        double a = (frames - 1 - k) * 2 * M_PI / frames;
        svg.line(cx, cy, cx + 18 * std::sin(a), cy - 18 * std::cos(a), colour::orange, 3);
        svg.circle(cx, cy, 3.5, colour::navy);
    }
}

void banner(const PictureSpec& pic, Svg& svg)
{
    // The picture's number less one chooses the state; any state past 1 gets the navy fill of the
    // pressed look.
    int state = picture_number(pic.name) - 1; // normal, under the mouse, pressed
    const char* fill = state == 0 ? colour::white : state == 1 ? colour::blue : colour::navy;
    const char* text = state == 0 ? colour::ink : colour::white;
    const char* text2 = state == 0 ? colour::muted : colour::white;
    // The pressed look moves the whole group one pixel right and down, so the button seems pushed
    // in.
    double shift = state == 2 ? 1 : 0;
    svg.rect(0, 0, 236, 64, colour::page);
    svg.begin_group(shift, shift);
    svg.frame(1.5, 1.5, 233, 61, state == 0 ? colour::blue : fill, 1.5, 14, fill);
    svg.circle(34, 32, 20, state == 0 ? colour::orange : colour::white);
    svg.text(34, 41, 26, "?", state == 0 ? colour::white : fill, Anchor::middle, Weight::bold);
    svg.text(66, 30, 17, "도움말 보기", text, Anchor::start, Weight::bold);
    svg.text(66, 48, 11, "Open the help", text2, Anchor::start);
    svg.end_group();
}

// Any name other than the menu and tools strips is drawn as the statistics tabs.
void area_strip(const PictureSpec& pic, Svg& svg)
{
    Strip strip = pic.name == "iconmenu.bmp" ? Strip::menu
        : pic.name == "icontool.bmp"         ? Strip::tools
                                             : Strip::tabs;
    int count = strip_count(strip);
    // Each area gets an equal share of the width: the lit looks fill the left half and the pressed
    // looks the right half. With five areas in 550 pixels each cell is 110 / 2 = 55 wide, and the
    // pressed look of area 2 starts at 55 * 7 = 385.
    double width = double(pic.width) / (2 * count);
    svg.rect(0, 0, pic.width, pic.height, colour::page);
    for (int i = 0; i < count; ++i) {
        area_draw(svg, strip_area(strip, i), Look::lit, width * i, 0);
        area_draw(svg, strip_area(strip, i), Look::pressed, width * (count + i), 0);
    }
}

void sound_off(const PictureSpec&, Svg& svg)
{
    svg.rect(0, 0, 55, 55, colour::page);
    area_draw(svg, 910, Look::unlit, 0, 0);
}

void keyboard(const PictureSpec& pic, Svg& svg)
{
    // The number gives both the layout and the look: 0 to 3 are unlit, and 4 and above draw every
    // key lit, so number 5 is layout 1 lit.
    int number = picture_number(pic.name);
    svg.rect(0, 0, pic.width, pic.height, colour::line); // the well it stands in
    keyboard_draw(svg, number % 4, number >= 4);
}

void fingers(const PictureSpec&, Svg& svg)
{
    svg.rect(0, 0, 224, 28, colour::page);
    // Eight lit fingers in finger-place order, one 28-pixel cell each, filling the 224-pixel
    // strip.
    for (int i = 0; i < 8; ++i)
        finger_draw(svg, i, true, 28 * i, 0);
}

void lesson_menu(const PictureSpec& pic, Svg& svg)
{
    static const char* const kBeolsik3[][2] = { { "기본 자리", "Home row" },
        { "오른손 윗줄", "Right top" }, { "왼손 윗줄", "Left top" },
        { "오른손 아랫줄", "Right bottom" }, { "왼손 아랫줄", "Left bottom" },
        { "오른손 맨윗줄", "Right digits" }, { "왼손 맨윗줄", "Left digits" },
        { "윗받침 익힘", "Shift finals" }, { "숫자 익힘", "Numbers" }, { "기호 익힘", "Symbols" } };
    // Only menu3.bmp gets the ten named rows of kBeolsik3; every other name gets eight rows
    // labelled only by number.
    bool named = pic.name == "menu3.bmp";
    int count = named ? 10 : 8;
    // Rows share the picture's height evenly, so the row height follows from the picture, not from
    // the items.
    double h = double(pic.height) / count;
    for (int i = 0; i < count; ++i) {
        std::string badge = std::to_string(i + 1);
        if (named)
            selector_item(svg, 0, h * i, pic.width, h, kBeolsik3[i][0], kBeolsik3[i][1], badge);
        else
            selector_item(svg, 0, h * i, pic.width, h, badge + "단계", "Lesson " + badge, badge);
    }
}

void option_items(const PictureSpec& pic, Svg& svg)
{
    static const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> items;
    } kSelectors[] = {
        { "op_kbd.bmp", { { "한국어", "Korean" }, { "영어", "English" } } },
        { "op_kor.bmp", { { "두벌식", "2-beolsik" }, { "세벌식", "3-beolsik 390" } } },
        { "op_eng.bmp", { { "쿼티", "QWERTY" }, { "드보락", "Dvorak" } } },
        { "repeat.bmp",
            { { "1번", "once" }, { "2번", "twice" }, { "3번", "3 times" }, { "5번", "5 times" },
                { "10번", "10 times" } } },
        { "space.bmp",
            { { "한 칸", "one space" }, { "두 칸", "two spaces" }, { "그대로", "as typed" } } },
    };
    // Only the selector whose name equals the picture's draws; a name absent from kSelectors draws
    // nothing at all, not even a background.
    for (const auto& selector : kSelectors) {
        if (pic.name != selector.name)
            continue;
        // Each item takes an equal share of the height, so five repeat choices in the same picture
        // are thinner than two keyboard choices.
        double h = double(pic.height) / double(selector.items.size());
        for (size_t i = 0; i < selector.items.size(); ++i)
            selector_item(svg, 0, h * double(i), pic.width, h, selector.items[i].first,
                selector.items[i].second);
    }
}

// Two mirrored curved pages meeting at a spine at cx, which runs from cy - 0.6 s to cy + 0.9 s;
// each page reaches 1.1 s to its side.
static void book(Svg& svg, double cx, double cy, double s, const char* c)
{
    svg.path(fmt("M %g %g Q %g %g %g %g L %g %g Q %g %g %g %g Z", cx, cy - 0.6 * s, cx - 0.5 * s,
                 cy - s, cx - 1.1 * s, cy - 0.8 * s, cx - 1.1 * s, cy + 0.8 * s, cx - 0.5 * s,
                 cy + 0.6 * s, cx, cy + 0.9 * s),
        c);
    svg.path(fmt("M %g %g Q %g %g %g %g L %g %g Q %g %g %g %g Z", cx, cy - 0.6 * s, cx + 0.5 * s,
                 cy - s, cx + 1.1 * s, cy - 0.8 * s, cx + 1.1 * s, cy + 0.8 * s, cx + 0.5 * s,
                 cy + 0.6 * s, cx, cy + 0.9 * s),
        c);
}

void no_story_picture(const PictureSpec& pic, Svg& svg)
{
    // The small picture has fixed 120x80 sizes; every other name uses the picture's size for the
    // background but fixed places for the book and text.
    if (pic.name == "s_none.bmp") {
        svg.rect(0, 0, 120, 80, colour::pale_blue);
        book(svg, 60, 30, 18, colour::navy);
        svg.text(60, 64, 11, "그림 없음", colour::navy, Anchor::middle, Weight::bold);
        svg.text(60, 75, 8, "No picture", colour::muted);
        return;
    }
    svg.rect(0, 0, pic.width, pic.height, colour::pale_orange);
    book(svg, 80, 74, 46, colour::orange);
    // A line in the background colour splits the pages down the spine, which for s = 46 runs from
    // y 46.4 to 115.4.
    svg.line(80, 50, 80, 112, colour::pale_orange, 3);
    svg.text(160, 62, 28, "긴 글 연습", colour::navy, Anchor::start, Weight::bold);
    svg.text(160, 92, 14, "이야기를 한 쪽씩 따라 쳐 보세요", colour::ink, Anchor::start);
    svg.text(160, 114, 12, "Type a whole story, page by page", colour::muted, Anchor::start);
}

void cloud(const PictureSpec&, Svg& svg)
{
    // the masked craft: a rain cloud; what is left see-through takes the key colour
    static const double kPuffs[][3]
        = { { 22, 26, 13 }, { 40, 17, 15 }, { 58, 15, 14 }, { 74, 24, 13 }, { 48, 27, 13 } };
    // Every puff is first drawn 2 larger in navy, then all of them in white over it, so the
    // overlaps merge into one cloud with a single outline.
    for (const auto& p : kPuffs)
        svg.circle(p[0], p[1], p[2] + 2, colour::navy);
    for (const auto& p : kPuffs)
        svg.circle(p[0], p[1], p[2], colour::white);
    svg.circle(40, 24, 2.2, colour::ink);
    svg.circle(56, 24, 2.2, colour::ink);
    svg.path("M 44 29 Q 48 32 52 29", "none", colour::ink, 1.6);
}

void word_box(const PictureSpec& pic, Svg& svg)
{
    // The bonus box gets orange and yellow colours and a star at each end; the plain box is blue
    // and white.
    bool bonus = pic.name == "vd-bunus.bmp";
    svg.rect(1, 1, 158, 28, bonus ? colour::orange : colour::blue, 9);
    svg.rect(3, 3, 154, 24, bonus ? colour::yellow : colour::white, 7);
    if (bonus) {
        for (double x : { 14.0, 146.0 })
            svg.path(fmt("M %g 7 L %g 13 L %g 13.5 L %g 17 L %g 23 L %g 19.5 L %g 23 L %g 17 L %g "
                         "13.5 L %g 13 Z",
                         x, x + 2, x + 7, x + 3.5, x + 4.5, x, x - 4.5, x - 3.5, x - 7, x - 2),
                colour::orange);
    }
}

// Draws one 100-pixel cell of the tower: level chooses the body colour, damage takes bricks away,
// and collapse 1 and 2 tilt the whole tower while 3 leaves only rubble.
static void tower_frame(Svg& svg, int level, int damage, int collapse)
{
    static const char* const kColours[] = { colour::blue, colour::green, colour::orange,
        colour::purple, colour::teal, colour::red, colour::navy, colour::brown };
    const char* body = kColours[level % 8];
    // bricks fall away in a fixed order as damage grows: 24 bricks, ten hits to the last few
    static const int kOrder[24]
        = { 2, 17, 9, 21, 5, 13, 0, 19, 11, 7, 23, 3, 15, 1, 10, 22, 6, 14, 18, 4, 12, 8, 20, 16 };
    // Two bricks go per hit: damage 10 removes the first 20 of kOrder, and 12 or more would remove
    // all 24.
    int missing = std::min(24, damage * 2);
    double angle = collapse == 1 ? 9 : collapse == 2 ? 28 : 0;
    // Rubble returns before the roof and bricks, so nothing of the standing tower is drawn.
    if (collapse == 3) { // rubble
        for (int i = 0; i < 9; ++i)
            svg.rect(
                12 + 9 * i, 112 + (i % 3) * 5 - (i % 2) * 4, 16, 9, i % 2 ? body : colour::line, 2);
        return;
    }
    // The tower is tilted by angle about (80, 130), 9 degrees at collapse 1 and 28 at collapse 2.
    svg.begin_group(0, 0, angle, 80, 130);
    svg.path("M 20 30 L 50 6 L 80 30 Z", body);
    svg.line(50, 6, 50, -2, colour::ink, 1.5);
    svg.path("M 51 -2 L 60 1 L 51 4 Z", colour::yellow);
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Bricks are numbered from the top row, three to a row, matching the numbers in
            // kOrder.
            int brick = row * 3 + column;
            bool gone = false;
            // A brick is gone when it is among the first missing entries of kOrder.
            for (int m = 0; m < missing; ++m)
                gone = gone || kOrder[m] == brick;
            if (gone)
                continue;
            // Alternate rows take the body colour and the line colour.
            svg.rect(21 + 20 * column, 31 + 12 * row, 18.5, 10.5, row % 2 ? body : colour::line, 2);
        }
    }
    svg.end_group();
}

void tower(const PictureSpec& pic, Svg& svg)
{
    int level = picture_number(pic.name);
    // Frames sit side by side in 100-pixel cells; only a strip of exactly 14 frames gets the three
    // collapse frames at its end.
    int frames = pic.width / 100;
    svg.rect(0, 0, pic.width, pic.height, colour::field);
    for (int f = 0; f < frames; ++f) {
        svg.begin_group(100 * f, 0);
        // Frames 11, 12 and 13 get collapse 1, 2 and 3; damage stops at 10, so frame 10 shows the
        // tower with 20 bricks gone.
        int collapse = frames == 14 && f >= 11 ? f - 10 : 0;
        tower_frame(svg, level, std::min(f, 10), collapse);
        svg.end_group();
    }
}

void flag(const PictureSpec& pic, Svg& svg)
{
    static const char* const kColours[] = { colour::blue, colour::green, colour::orange,
        colour::purple, colour::teal, colour::red, colour::navy };
    int level = picture_number(pic.name);
    // Seven colours repeat with the level: level 1 and level 8 both get blue.
    const char* c = kColours[(level - 1) % 7];
    svg.rect(0, 0, 100, 100, colour::page);
    svg.rect(4, 4, 96, 96, colour::white, 12);
    svg.frame(4.75, 4.75, 94.5, 94.5, c, 1.5, 12);
    svg.line(30, 18, 30, 70, colour::ink, 3);
    svg.path("M 31 18 L 80 30 L 31 44 Z", c);
    svg.text(52, 38, 16, std::to_string(level), colour::white, Anchor::middle, Weight::bold);
    svg.text(52, 84, 14, std::to_string(level) + "단계", colour::ink, Anchor::middle, Weight::bold);
    svg.text(52, 95, 9, "Level " + std::to_string(level), colour::muted);
}

// The picture's number is passed straight on as the face, so it must lie in 1..9.
void face(const PictureSpec& pic, Svg& svg) { face_draw(svg, picture_number(pic.name), 0, 0); }

void stat_labels(const PictureSpec&, Svg& svg)
{
    // Row 0 names the 30 days under their bars (x = 99 + 16 i on the screen, the strip at 90);
    // rows 1-6 name the items of each group under their pairs of bars (x = 99 + 18 i).
    static const char kMasks[3][33] = { "00111111111111111111100000000000",
        "00011111001111110011111100111100", "00111111111111111101111111111100" };
    static const JamoKind kKinds[3] = { JamoKind::initial, JamoKind::vowel, JamoKind::final };
    static const char* const kKeyGroups[3]
        = { "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "1234567890;.,':\"?!()-=", "$+%&*#<>/[]{}" };
    // Row 0 carries the day numbers 1..30 at y 17; the jamo rows follow at y 43, 68 and 93 and the
    // key rows at y 118, 143 and 168.
    svg.rect(0, 0, 490, 175, colour::white);
    for (int i = 0; i < 30; ++i)
        svg.text(7 + 16 * i, 17, 9, std::to_string(i + 1), colour::muted);
    for (int g = 0; g < 3; ++g) {
        int item = 0;
        // Each mask has one character per field, and only fields marked '1' get a label, packed
        // left to right: in group 0 field 2 is the first label at x 9 and field 3 the second at x
        // 27, so the gaps in a mask leave no holes in the row.
        for (int field = 0; field < 32; ++field) {
            if (kMasks[g][field] == '1')
                svg.text(9 + 18 * item++, 25 * (g + 1) + 18, 13, jamo_text(kKinds[g], field),
                    colour::ink, Anchor::middle, Weight::bold);
        }
    }
    for (int g = 0; g < 3; ++g) {
        std::string keys = kKeyGroups[g];
        // The key groups are labelled one character per column at the same 18-pixel spacing as the
        // jamo.
        for (size_t i = 0; i < keys.size(); ++i)
            svg.text(9 + 18 * double(i), 25 * (g + 4) + 18, 12, std::string(1, keys[i]),
                colour::ink, Anchor::middle, Weight::bold);
    }
}

void stat_units(const PictureSpec&, Svg& svg)
{
    // Marks at the value lines: the bars' top (y 174 on the screen) is the maximum; the
    // strip lies at y 160.
    svg.rect(0, 0, 70, 185, colour::white);
    for (int i = 0; i < 4; ++i) {
        // The bars stand on y 356 and reach 182 up; 160 takes the strip's place off and 4 lowers
        // the text to the mark. For i = 0 this gives y 18 for 1000 and 100%, and for i = 3 it
        // gives y 154.5 for 250 and 25%.
        double y = 356 - 160 - 182 * (4 - i) / 4.0 + 4;
        svg.text(32, y, 10, std::to_string(1000 - 250 * i), colour::muted, Anchor::end);
        svg.text(67, y, 10, std::to_string(100 - 25 * i), colour::muted, Anchor::end);
    }
    // The unit names sit under their columns: strokes per minute at the left, percent at the
    // right.
    svg.text(17, 180, 9, "타/분", colour::navy, Anchor::middle, Weight::bold);
    svg.text(52, 180, 10, "%", colour::navy, Anchor::middle, Weight::bold);
}

void stat_legend(const PictureSpec& pic, Svg& svg)
{
    // One row in the strip above the bars' reach (y 154-171 on the screen, the bars' top at
    // 174), so that no bar ever runs into it.
    svg.rect(0, 0, 168, 18, colour::white);
    // spddel1.bmp is the caption for the period; every other spddel name draws the legend with
    // swatches.
    if (pic.name == "spddel1.bmp") {
        svg.text(98, 13, 12, "최근 30일", colour::navy, Anchor::end, Weight::bold);
        svg.text(103, 13, 9, "the last 30 days", colour::muted, Anchor::start);
        return;
    }
    // The swatches in the bars' colours: today's blue and the total's orange (the program
    // paints them again at (4, 6) and (90, 6), 20 by 7).
    svg.rect(4, 6, 20, 7, "#0000FF");
    svg.rect(90, 6, 20, 7, colour::orange);
    svg.text(28, 13, 11, "오늘", colour::navy, Anchor::start, Weight::bold);
    svg.text(53, 13, 8, "Today", colour::muted, Anchor::start);
    svg.text(114, 13, 11, "전체", colour::navy, Anchor::start, Weight::bold);
    svg.text(139, 13, 8, "Total", colour::muted, Anchor::start);
}

} // namespace draw
