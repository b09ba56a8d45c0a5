// The piece maker's named icon options: each reaches the field or property the runtime's node
// store reads, titles in lists become node numbers, and wrong uses say where.
#include "node_fixture.h"

#include <cstdio>

using namespace nodetest;

namespace {

// Fixture over NodeTest with two helpers the tests share: prop_hex reads one property of a node as
// hex text, and make_error parses a description only to get back its error message.
class PmIconOptionsTest : public NodeTest {
protected:
    // The property's bytes as the node store gives them, as hex; "none" when it is absent.
    static std::string prop_hex(IconId icon, uint16_t tag)
    {
        // node_lock_prop reports the property's size through this pointer, and to_hex then reads
        // exactly that many bytes.
        uint16_t length = 0;
        // A null pointer means the node has no such property; the helper then returns the literal
        // "none" and unlocks nothing.
        uint8_t* data = node_lock_prop(icon, tag, &length);
        if (!data)
            return "none";
        // The hex text is built while the lock is still held, because the unlock that follows ends
        // the time in which data may be read; the string then outlives the lock.
        std::string out = to_hex(data, length);
        // Each lock that succeeded is paired with an unlock on the same icon and tag before the
        // helper returns.
        node_unlock_prop(icon, tag, 0, data);
        return out;
    }
    // The piece is parsed into a local PieceDescription that is then thrown away. Only the error
    // text comes back, so a wrong statement can be tested without opening a piece.
    static std::string make_error(const std::string& description)
    {
        PieceDescription piece;
        std::string error;
        // The return value of pm_parse is ignored; these tests judge a statement only by the error
        // string it leaves.
        pm_parse(description, ".", piece, error);
        return error;
    }
};

// Node numbers are the piece maker's: Box 7, Moved 8, Pause 9, Clear 10, Keep 11, All 12,
// Slide 13.
constexpr const char* kOptions = R"(kind PCRS
var px 100
icon map "Top" {
    window preset 3 title-bar centre title "Shapes"
    icon display "Box" {
        content 100
        positioning 1
        point 10 -20
        erase-previous
        no-auto-erase
        direct-to-screen
    }
    icon display "Moved" {
        positioning 3
        position x "px"
        position y 50
        position x-start 0
        position x-end "px * 2"
        corners 1 2 300 -4
        reference "Box" 5 3 4
        layer "2 + 1"
    }
    icon wait "Pause" {
        wait time 1.5 key click
    }
    icon erase "Clear" {
        erase listed "Moved" "Box" kind 3 7
    }
    icon erase "Keep" {
        erase all-but
    }
    icon erase "All" {
        erase everything
    }
    icon motion "Slide" {
        movable 2
        path 0 0 30 40
        motion perpetual rate "1" range wrap
    }
}
)";

// Each option statement in kOptions must set the descriptor the runtime reads through
// node_get_attr to the value the statement names.
TEST_F(PmIconOptionsTest, OptionsReachTheFieldsTheRuntimeReads)
{
    // A result of 0 means the piece opened; slot 1 is the one that titled(1, ...) and icon(1, 1)
    // later search.
    ASSERT_EQ(open_piece(1, kOptions), 0);
    struct Case {
        // An empty title chooses the top icon, which has no title in this table.
        const char* title; // "" for the top icon
        uint32_t descriptor;
        uint32_t value;
    };
    // The descriptors are passed to node_get_attr as they stand. Options left out read as 0, so
    // "Moved", which gives no erase-previous, no-auto-erase or direct-to-screen, expects 0 for the
    // same three descriptors that read 1 on "Box".
    static const Case kCases[] = {
        { "", 0x20004F0, 3 }, // the window's size preset
        { "", 0x2000102, 1 }, // title bar
        { "", 0x2000204, 0 }, // no menu bar unless asked
        { "", 0x2080780, 1 }, // centred
        { "Box", 0x4040002, 100 }, // the picture's record
        { "Box", 5, 1 }, // positioning, computed for a Display icon
        { "Box", 0x2030001, 1 }, // erase previous contents
        { "Box", 9, 1 }, // prevent automatic erase
        { "Box", 10, 1 }, // direct to screen
        { "Moved", 5, 3 }, { "Moved", 0x2030001, 0 }, { "Moved", 9, 0 }, { "Moved", 10, 0 },
        { "Pause", 0x2000640, 1 }, // a key ends the wait
        { "Pause", 0x2000780, 1 }, // so does a click
        { "Pause", 0x2000520, 0 }, // no button
        { "Clear", 0x20105E0, 0 }, // erase mode: the listed objects
        { "Keep", 0x20105E0, 1 }, // all but the listed
        { "All", 0x20105E0, 2 }, // everything
        { "Slide", 0x20306C0, 2 }, // movable by its positioning
        { "Slide", 0x200020C, 2 }, // perpetual
        { "Slide", 0x2010780, 1 }, // a rate, not a time
        { "Slide", 0x2000003, 1 }, // wrapping range
    };
    for (const Case& c : kCases) {
        // The trace prints the descriptor in decimal, so a failure on "Box" reads, for example,
        // "Box 5" or "Box 33751041".
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.descriptor));
        // The this-> is needed here: the local named icon is already in scope inside its own
        // initializer, so a bare icon(1, 1) would name the local and not the fixture's helper.
        IconId icon = *c.title ? titled(1, c.title) : this->icon(1, 1);
        // An id of 0 is taken to mean the title was not found, and the case stops before
        // node_get_attr is read.
        ASSERT_NE(icon, 0u);
        EXPECT_EQ(node_get_attr(icon, c.descriptor), c.value);
    }
    // The content statement is also checked through node_content_record, so the value 100 can be
    // read by that accessor as well as through the descriptor.
    EXPECT_EQ(node_content_record(titled(1, "Box")), 100);
}

// Byte-valued options must write their property's exact bytes, and icons named by title must
// appear there as node numbers.
TEST_F(PmIconOptionsTest, PropertiesHoldTheirBytesWithTitlesAsNodes)
{
    ASSERT_EQ(open_piece(1, kOptions), 0);
    struct Case {
        const char* title;
        uint16_t tag;
        const char* hex;
    };
    // Numbers are stored as 16-bit little-endian values. For "point 10 -20", 10 becomes 0a 00 and
    // -20, which is 0xFFEC, becomes ec ff. In the same way "corners 1 2 300 -4" gives 0100 0200
    // 2c01 fcff, since 300 is 0x012C. "reference \"Box\"" writes 0700 because Box is node 7 in
    // this piece.
    static const Case kCases[] = {
        { "", 20, "53686170657300" }, // "Shapes" and its NUL
        { "Box", 5, "0a00ecff" }, // x 10, y -20
        { "Box", 16, "none" },
        { "Moved", 16, "01000200 2c01fcff" }, // x0 y0 x1 y1
        { "Moved", 12, "0700 0500 0300 0400" }, // Box's node, kind 5, x 3, y 4
        { "Clear", 11, "0800 0000 0700 0300 0700 0000" }, // Moved kind 0, Box kind 3, node 7
        { "Keep", 11, "none" }, // an empty list is no list
        // Two corners: the first straight to the second, 50 px; the last's segment unused.
        { "Slide", 15,
            "0000 0000 0000 0100 00000000 00000000 0000 0000 0000 00000000 00000000 3200"
            "1e00 2800 0000 0000 00000000 00000000 0000 0000 0000 00000000 00000000 0000" },
    };
    // A "none" entry is compared as the literal text. Any other entry is passed through from_hex
    // and then to_hex, so the spaces used to group the bytes are dropped before the comparison.
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.tag));
        IconId icon = *c.title ? titled(1, c.title) : this->icon(1, 1);
        EXPECT_EQ(
            prop_hex(icon, c.tag), std::string(c.hex) == "none" ? "none" : to_hex(from_hex(c.hex)));
    }
}

// A Sprite icon's asset: its type, size, colours as 0x00BBGGRR, ink and saved properties.
TEST_F(PmIconOptionsTest, AnAssetStatementWritesTheSpriteIconsProperties)
{
    // "Box" gives every asset option and "Plain" gives only the type name, so the table can show
    // which properties exist only when their option is given.
    ASSERT_EQ(open_piece(1, R"(kind PCRS
icon map "Top" {
    icon sprite "Box" {
        asset "Box" size 80 60 foreground FF0000 background "00FFFF" ink 3 props "00FFFF"
    }
    icon sprite "Plain" {
        asset "Plain"
    }
}
)"),
        0);
    // Each case names a sprite icon, a property tag and the expected hex, or "none" when the
    // property must be absent.
    struct Case {
        const char* title;
        uint16_t tag;
        const char* hex;
    };
    // Colours are written as RRGGBB and stored as 0x00BBGGRR in little-endian order. FF0000
    // becomes 0x000000FF, stored as ff 00 00 00; 00FFFF becomes 0x00FFFF00, stored as 00 ff ff 00.
    // "size 80 60" stores 5000 3c00, since 80 is 0x50 and 60 is 0x3C. The props hex "00FFFF" is
    // kept as its three raw bytes, with no terminator.
    static const Case kCases[] = {
        { "Box", 74, "426f7800" },
        { "Box", 75, "5000 3c00" },
        { "Box", 79, "ff000000" }, // 0x000000FF: red in the low byte
        { "Box", 80, "00ffff00" },
        { "Box", 76, "00ffff" },
        { "Plain", 74, "506c61696e00" },
        { "Plain", 75, "none" },
        { "Plain", 76, "none" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.tag));
        EXPECT_EQ(prop_hex(titled(1, c.title), c.tag),
            std::string(c.hex) == "none" ? "none" : to_hex(from_hex(c.hex)));
    }
    // The asset's "ink 3" is read back as an attribute, not as a property.
    EXPECT_EQ(node_get_attr(titled(1, "Box"), 0x2070470), 3u);
    EXPECT_EQ(node_get_attr(titled(1, "Box"), 0x2070780), 1u); // the properties are saved
    // "Plain" gives no props, so the saved flag stays 0; together with "Box" this shows the flag
    // follows the props option.
    EXPECT_EQ(node_get_attr(titled(1, "Plain"), 0x2070780), 0u);
}

// The named expressions are the properties a hand-written `code` gives.
TEST_F(PmIconOptionsTest, ExpressionsAreCompiledIntoTheirProperties)
{
    // kByHand writes, through explicit code statements, the same expressions that kOptions gives
    // by name: 1025 for position x, 1026 for y, 1027 for x-start, 1029 for x-end, 1044 for layer,
    // and 1007 for the wait time.
    constexpr const char* kByHand = R"(kind PCRS
var px 100
icon map "Top" {
    icon display "Moved" {
        code 1025 "px"
        code 1026 "50"
        code 1027 "0"
        code 1029 "px * 2"
        code 1044 "2 + 1"
    }
    icon wait "Pause" {
        code 1007 "1.5"
    }
}
)";
    // The two pieces go into slots 1 and 2, so the same title can be looked up in each piece
    // separately.
    ASSERT_EQ(open_piece(1, kOptions), 0);
    ASSERT_EQ(open_piece(2, kByHand), 0);
    // Each case is a title and a property tag; the expected value is whatever the hand-written
    // piece holds.
    struct Case {
        const char* title;
        uint16_t tag;
    };
    // Tag 1028 is set by neither piece, so its case passes only if both read "none"; this checks
    // that no extra expression is written.
    static const Case kCases[] = {
        { "Moved", 1025 },
        { "Moved", 1026 },
        { "Moved", 1027 },
        { "Moved", 1028 },
        { "Moved", 1029 },
        { "Moved", 1044 },
        { "Pause", 1007 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.tag));
        // The two results are compared as hex text, so two "none" results also count as equal.
        EXPECT_EQ(prop_hex(titled(1, c.title), c.tag), prop_hex(titled(2, c.title), c.tag));
    }
    // Equality alone would pass if neither piece wrote anything, so this line checks that the
    // layer expression was actually stored.
    EXPECT_NE(prop_hex(titled(1, "Moved"), 1044), "none");
}

// Node numbers: Ask 7, Spot 8, Key 9, Every 10, Halt 11, Typed 12.
constexpr const char* kResponses = R"(kind PCRS
var right 1
icon map "Top" {
    icon interaction "Ask" {
        interaction erase 2 pause
        icon calc "Spot" response hot-spot {
            branch exit
            status correct
            erase-moment 2
            area 100 100 200 140
            mark
            active "right"
            score 10
            keys "a|F2"
            pointer 6
            in-area
        }
        icon calc "Key" response key {
            perpetual
            branch return
            status wrong
        }
        icon map "Every" response event
        icon calc "red apple" response text {
            answer ignore-case ignore-order incremental min-words "right + 1"
        }
    }
    icon interaction "Halt" {
        interaction pause
        entry rect 10 20 300 40 limit "right + 2" judge-when-full erase-entry end-keys "Tab|#"
    }
    icon interaction "Typed" {
        entry ignore-empty marker
    }
}
)";

// Interaction and response options must reach their descriptors, and the rectangle and string
// options must reach their properties.
TEST_F(PmIconOptionsTest, ResponseOptionsReachTheirFields)
{
    // The node numbers in the comment above kResponses are those of this piece, opened in slot 1.
    ASSERT_EQ(open_piece(1, kResponses), 0);
    struct Case {
        const char* title;
        uint32_t descriptor;
        uint32_t value;
    };
    // Descriptor 0 holds the response's layout class. Here it reads 3 for the hot spot, 6 for the
    // key, 12 for the event and 2 for the text response. "Halt" gives no erase option, so its
    // descriptor 7 reads 0, while "Ask" reads the 2 it names.
    static const Case kCases[] = {
        { "Ask", 7, 2 }, // erase option, computed for an Interaction
        { "Ask", 4, 1 }, // pause option
        { "Halt", 7, 0 }, { "Halt", 4, 1 }, { "Spot", 0, 3 }, // layout class: a hot spot
        { "Spot", 0x1000430, 1 }, // branch: exit
        { "Spot", 0x100020C, 1 }, // status: correct
        { "Spot", 0x10006C0, 2 }, // erase moment
        { "Spot", 0x10B0308, 1 }, // mark the match
        { "Spot", 0x1000102, 0 }, // not perpetual
        { "Spot", 0x3090002, 6 }, // the pointer over the area
        { "Spot", 0x10B0520, 1 }, // matched with the pointer in the area
        { "Key", 0x10B0520, 0 }, { "Key", 0, 6 }, { "Key", 0x1000102, 1 }, { "Key", 0x1000430, 3 },
        { "Key", 0x100020C, 2 }, { "Every", 0, 12 }, { "red apple", 0, 2 },
        { "red apple", 0x10100FF, 0x8C }, // ignore case, order; incremental
        { "Halt", 0x207000F, 0x5 }, // the entry: judge when full, erase it at the exit
        { "Typed", 0x207000F, 0xA }, // ignore an empty entry, show the marker
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.descriptor));
        EXPECT_EQ(node_get_attr(titled(1, c.title), c.descriptor), c.value);
    }
    Rect area {};
    // A nonzero result means the node has a rectangle, which is then checked to match "area 100
    // 100 200 140".
    ASSERT_NE(node_get_rect(titled(1, "Spot"), area), 0);
    EXPECT_EQ(area.left, 100);
    EXPECT_EQ(area.top, 100);
    EXPECT_EQ(area.right, 200);
    EXPECT_EQ(area.bottom, 140);
    // These checks test only whether the expression properties are present. "Key" gives no
    // expression options, so its 1056 must be absent.
    EXPECT_NE(prop_hex(titled(1, "Spot"), 1008), "none");
    EXPECT_NE(prop_hex(titled(1, "Spot"), 1056), "none");
    EXPECT_EQ(prop_hex(titled(1, "Key"), 1056), "none");
    EXPECT_NE(prop_hex(titled(1, "red apple"), 1035), "none");
    // The key list is stored as its text plus a NUL, so "a|F2" takes five bytes.
    EXPECT_EQ(
        prop_hex(titled(1, "Spot"), 10), to_hex(from_hex("617C463200"))); // "a|F2" and its NUL
    // "rect 10 20 300 40" becomes four 16-bit little-endian values: 10 is 0x0A, 20 is 0x14, 300 is
    // 0x012C and 40 is 0x28.
    EXPECT_EQ(prop_hex(titled(1, "Halt"), 13), to_hex(from_hex("0A00 1400 2C01 2800")));
    // "Halt" gives a limit expression and has property 1006. "Typed" gives none and, as the last
    // line checks, lacks it.
    EXPECT_NE(prop_hex(titled(1, "Halt"), 1006), "none");
    EXPECT_EQ(prop_hex(titled(1, "Halt"), 10), to_hex(from_hex("5461627C2300"))); // "Tab|#"
    // "Typed" gives no entry rect, so property 13 is absent rather than zero-filled.
    EXPECT_EQ(prop_hex(titled(1, "Typed"), 13), "none");
    EXPECT_EQ(prop_hex(titled(1, "Typed"), 1006), "none");
}

// Node numbers: Quiz 7, Slow 8, Enough 9, Limit 10, Moving 11, Twice 12, Pick 13.
constexpr const char* kTimed = R"(kind PCRS
var n 0
icon map "Top" {
    icon interaction "Quiz" {
        icon calc "Slow" response time {
            time-limit 1 restart show interrupt 2
            clock-at 300 100
        }
        icon calc "Enough" response condition {
            condition "n >= 2" auto 1
        }
        icon calc "Limit" response tries {
            tries-limit 3
        }
        icon calc "Moving" response hot-spot {
            area-expr left "n * 10"
            area-expr width 40
        }
    }
    icon decision "Twice" {
        decision branch sequential repeat times count 2
    }
    icon decision "Pick" {
        decision branch calculated repeat until-input reset-paths show-time path "n" until "n > 1" time 1.5
    }
}
)";

// Time, condition and tries responses, hot spots whose area is given by expressions, and decision
// icons must reach their descriptors and properties.
TEST_F(PmIconOptionsTest, TimedResponsesAndDecisionsReachTheirFields)
{
    // Node numbers for this piece are listed in the comment above kTimed.
    ASSERT_EQ(open_piece(1, kTimed), 0);
    struct Case {
        const char* title;
        uint32_t descriptor;
        uint32_t value;
    };
    // Descriptor 0 reads 9 for the time response and 10 for the tries response. "Twice" and "Pick"
    // differ in branch mode, repeat mode and the reset and show flags, and each reads its own
    // value.
    static const Case kCases[] = {
        { "Slow", 0, 9 },
        { "Slow", 0x1010640, 1 },
        { "Slow", 0x1010780, 1 },
        { "Slow", 0x1010430, 2 },
        { "Enough", 0x10106C0, 1 },
        { "Limit", 0, 10 },
        { "Moving", 0x10B0204, 1 }, // the hot spot's area by expressions
        { "Twice", 0x2000318, 0 },
        { "Twice", 0x20005E0, 3 },
        { "Twice", 0x2000102, 0 },
        { "Pick", 0x2000318, 3 },
        { "Pick", 0x20005E0, 4 },
        { "Pick", 0x2000102, 1 },
        { "Pick", 0x2000204, 1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.descriptor));
        EXPECT_EQ(node_get_attr(titled(1, c.title), c.descriptor), c.value);
    }
    // Giving any area-expr sets a class flag bit on the hot spot; here the bits read exactly 1.
    EXPECT_EQ(node_class_flag_bits(titled(1, "Moving")), 1u);
    // "clock-at 300 100" is stored as 2c01 6400: 300 is 0x012C and 100 is 0x64, each
    // little-endian.
    EXPECT_EQ(prop_hex(titled(1, "Slow"), 7), to_hex(from_hex("2c01 6400")));
    struct Prop {
        const char* title;
        uint16_t tag;
        bool present;
    };
    // Only presence is checked here. "Moving" gives two area expressions, and only two of its
    // three listed tags are present. "Twice" has a count but no until, so it has 1002 but not
    // 1004; "Pick" gives path, until and time, and has all three of its listed tags.
    static const Prop kProps[] = {
        { "Slow", 1009, true },
        { "Enough", 1011, true },
        { "Limit", 1010, true },
        { "Moving", 1040, true },
        { "Moving", 1041, false },
        { "Moving", 1042, true },
        { "Twice", 1002, true },
        { "Twice", 1004, false },
        { "Pick", 1003, true },
        { "Pick", 1004, true },
        { "Pick", 1005, true },
    };
    for (const Prop& c : kProps) {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.tag));
        // A property that is present is any result other than the literal "none".
        EXPECT_EQ(prop_hex(titled(1, c.title), c.tag) != "none", c.present);
    }
}

// Each wrong statement must give the exact error text, beginning with the line it is reported at.
TEST_F(PmIconOptionsTest, WrongUsesSayWhere)
{
    struct Case {
        const char* text;
        const char* error;
    };
    static const Case kCases[] = {
        { "icon map {\n icon calc \"C\" {\n  content 5\n }\n}\n",
            "line 3: 'content' is not an option of a calc icon" },
        { "icon map {\n icon wait {\n  erase everything\n }\n}\n",
            "line 3: 'erase' is not an option of a wait icon" },
        { "icon map {\n icon display {\n  wait time 2\n }\n}\n",
            "line 3: 'wait' is not an option of a display icon" },
        { "icon map {\n icon erase {\n  erase some\n }\n}\n",
            "line 3: erase takes listed, all-but or everything, then the icons" },
        { "icon map {\n icon erase {\n  erase listed \"Nobody\"\n }\n}\n",
            "line 2: no icon is titled \"Nobody\"" },
        { "icon map {\n icon display \"A\"\n icon display \"A\"\n icon erase {\n  erase listed "
          "\"A\"\n }\n}\n",
            "line 4: more than one icon is titled \"A\"" },
        { "icon map {\n icon erase {\n  erase listed 0\n }\n}\n",
            "line 3: expected a number from 1 to 32767, got '0'" },
        { "icon map {\n icon display {\n  window preset 3\n }\n}\n",
            "line 3: window is an option of the top icon" },
        { "icon map {\n window preset 16\n}\n",
            "line 2: expected a number from 0 to 15, got '16'" },
        { "icon map {\n window sideways\n}\n", "line 2: unknown window option 'sideways'" },
        { "icon map {\n icon display {\n  position z 5\n }\n}\n",
            "line 3: position takes x, y, x-start, y-start, x-end or y-end" },
        { "icon map {\n icon display {\n  position x nosuch\n }\n}\n",
            "line 3: 'nosuch' is neither a number nor a quoted expression" },
        { "icon map {\n icon display {\n  point 1 2\n  point 3 4\n }\n}\n",
            "line 4: property 5 is given twice" },
        { "icon map {\n icon display {\n  point 1\n }\n}\n",
            "line 3: 'point' takes 2 argument(s)" },
        { "icon map {\n icon calc {\n  asset \"Box\"\n }\n}\n",
            "line 3: 'asset' is not an option of a calc icon" },
        { "icon map {\n icon sprite {\n  asset Box\n }\n}\n",
            "line 3: asset takes a type name in quotes" },
        { "icon map {\n icon sprite {\n  asset \"Box\" tint 5\n }\n}\n",
            "line 3: unknown asset option 'tint'" },
        { "icon map {\n icon sprite {\n  asset \"Box\" foreground FF00\n }\n}\n",
            "line 3: a colour is RRGGBB" },
        { "icon map {\n icon sprite {\n  asset \"Box\" size 80\n }\n}\n",
            "line 3: size takes a width and a height" },
        { "icon map {\n icon display {\n  corners 1 2 3 40000\n }\n}\n",
            "line 3: expected a number from -32768 to 32767, got '40000'" },
        { "icon map {\n icon wait {\n  wait forever\n }\n}\n",
            "line 3: unknown wait option 'forever'" },
        { "icon map {\n icon calc \"R\" response sometimes\n}\n",
            "line 2: unknown option 'sometimes'" },
        { "icon map {\n icon interaction {\n  icon calc response key {\n   answer\n  }\n }\n}\n",
            "line 4: only text responses take an answer" },
        { "icon map {\n icon interaction {\n  icon calc response text {\n   answer loose\n  }\n "
          "}\n}\n",
            "line 4: unknown answer option 'loose'" },
        { "icon map {\n icon calc {\n  branch exit\n }\n}\n",
            "line 3: 'branch' is an option of a response" },
        { "icon map {\n icon display {\n  entry marker\n }\n}\n",
            "line 3: 'entry' is not an option of a display icon" },
        { "icon map {\n icon interaction {\n  entry wide\n }\n}\n",
            "line 3: unknown entry option 'wide'" },
        { "icon map {\n icon interaction {\n  entry rect 1 2 3\n }\n}\n",
            "line 3: 'entry' takes 4 numbers" },
        { "icon map {\n icon interaction {\n  entry end-keys Enter\n }\n}\n",
            "line 3: end-keys takes a quoted key list" },
        { "icon map {\n icon interaction {\n  icon calc response key {\n   branch sideways\n  }\n "
          "}\n}\n",
            "line 4: unknown option 'sideways'" },
        { "icon map {\n icon interaction {\n  icon calc response key {\n   erase-moment 4\n  }\n "
          "}\n}\n",
            "line 4: expected a number from 0 to 3, got '4'" },
        { "icon map {\n icon interaction {\n  icon calc response key {\n   area 1 2 3 4\n  }\n "
          "}\n}\n",
            "line 3: the bytes lie past the layout block" },
        { "icon map {\n icon display {\n  interaction pause\n }\n}\n",
            "line 3: 'interaction' is not an option of a display icon" },
        { "icon map {\n icon interaction {\n  interaction erase 5\n }\n}\n",
            "line 3: expected a number from 0 to 3, got '5'" },
        { "icon map {\n icon interaction {\n  icon calc response key {\n   area-expr left 5\n  }\n "
          "}\n}\n",
            "line 4: only hot spots, targets and buttons take an area by expressions" },
        { "icon map {\n icon interaction {\n  icon calc response key {\n   pointer 2\n  }\n }\n}\n",
            "line 4: only hot spots, buttons and hot objects take a pointer" },
        { "icon map {\n icon interaction {\n  icon calc response key {\n   keys a\n  }\n }\n}\n",
            "line 4: keys takes a quoted key list" },
        { "icon map {\n icon decision {\n  decision repeat forever\n }\n}\n",
            "line 3: unknown option 'forever'" },
        { "icon map {\n icon interaction {\n  icon calc response time {\n   time-limit 1 fast\n  "
          "}\n }\n}\n",
            "line 4: unknown time-limit option 'fast'" },
        { "icon map {\n icon motion {\n  path 1 2 3\n }\n}\n", "line 3: path takes X Y pairs" },
        { "icon map {\n icon motion {\n  motion time\n }\n}\n", "line 3: time takes a value" },
        { "icon map {\n icon motion {\n  motion range sideways\n }\n}\n",
            "line 3: unknown option 'sideways'" },
        { "icon map {\n icon display {\n  motion wait\n }\n}\n",
            "line 3: 'motion' is not an option of a display icon" },
        { "icon map {\n icon display {\n  movable 4\n }\n}\n",
            "line 3: expected a number from 0 to 3, got '4'" },
    };
    for (const Case& c : kCases) {
        // The trace shows the whole description, so a failure names the case that produced it.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(make_error(c.text), c.error);
    }
    // The error's text comes from the runtime's messages, which this binary does not load.
    EXPECT_EQ(make_error("icon map {\n icon display {\n  layer \"nosuch\"\n }\n}\n")
                  .rfind("line 3: calculation error 22: ", 0),
        0u);
}

// An Event response's event maps (property 77 by name, 78 by icon: a sender record a tag, its
// tag 1 the sender, then one event a tag), its suspend-events option, and a plug-in transition's
// effect, name, label and parameters.
TEST_F(PmIconOptionsTest, EventMapsAndPluginTransitionsWriteTheirProperties)
{
    // "Heard" gives every event option, and "Plain", an event response with none, is the control
    // case for the absent properties and flags.
    ASSERT_EQ(open_piece(1, R"(kind PCRS
icon map "Top" {
    icon sprite "Box"
    icon interaction "Wait" {
        icon calc "Heard" response event {
            event-map name "Plexa Ticker" "tick" "ask"
            event-map name "Plexa B"
            event-map icon "Box" "clicked"
            suspend-events
        }
        icon calc "Plain" response event
    }
    icon display "Shown" {
        transition plugin "Slide" label "In from the left" parameters "01fF" duration 2 changed-area
    }
}
)"),
        0);
    // Both icons are looked up once, because several cases and checks use them.
    IconId heard = titled(1, "Heard"), shown = titled(1, "Shown");
    // Box's node number is taken at run time, so property 78's expected bytes do not depend on
    // where Box lands in the piece.
    uint16_t box = uint16_t(titled(1, "Box"));
    char node[5];
    // The node number is written low byte first to match the little-endian layout of the property;
    // a node of 0x0107 would give "0701". The buffer holds four hex digits and the NUL.
    std::snprintf(node, sizeof node, "%02x%02x", box & 0xFF, box >> 8);
    struct Case {
        IconId icon;
        uint16_t tag;
        std::string hex;
    };
    // Property 77 is given as a list of sender records, one record after another, following the
    // layout described above the test. The record with no events ends with 0000, like the one with
    // events.
    const Case cases[] = {
        { heard, 77,
            "0100 2600 0100 0d00 506c657861205469636b657200 00 0200 0500 7469636b00 00"
            "0300 0400 61736b00 0000" // Ticker: tick, ask
            "0200 0e00 0100 0800 506c6578612042 00 0000" // B: no events
            "0000" },
        { heard, 78,
            std::string("0100 1400 0100 0200 ") + node + " 0200 0800 636c69636b656400 0000 0000" },
        { titled(1, "Plain"), 77, "none" },
        { shown, 64, "536c69646500" },
        { shown, 63, to_hex(from_hex("496e2066726f6d20746865206c65667400")) },
        { shown, 65, "01ff" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag));
        // A "none" entry means the property must be absent; any other entry is normalised through
        // from_hex and to_hex before the comparison.
        EXPECT_EQ(prop_hex(c.icon, c.tag), c.hex == "none" ? "none" : to_hex(from_hex(c.hex)));
    }
    // The suspend-events flag reads 1 only on the response that gives it; "Plain" reads 0.
    EXPECT_EQ(node_get_attr(heard, 0x1010780), 1u);
    EXPECT_EQ(node_get_attr(titled(1, "Plain"), 0x1010780), 0u);
    EXPECT_EQ(node_get_attr(shown, 0x4020001), 255u);
    // The changed-area option is read back as 1 on this descriptor.
    EXPECT_EQ(node_get_attr(shown, 0x2060308), 1u);
    EXPECT_NE(prop_hex(shown, 1047), "none"); // the duration's expression

    struct Wrong {
        const char* text;
        const char* error;
    };
    // The plug-in name in the fourth case is 33 characters, one more than the 32 its text names,
    // and it is rejected with the same message as an unquoted name. "012" has three digits, an odd
    // count; "0g" holds a digit that is not hex.
    static const Wrong kWrong[] = {
        { "icon map {\n icon display {\n  event-map name \"Plexa A\" \"tick\"\n }\n}\n",
            "line 3: 'event-map' is an option of a response" },
        { "icon map {\n icon interaction {\n  icon calc response event {\n   event-map name "
          "Plexa\n  }\n }\n}\n",
            "line 4: event-map name takes the sender's display name in quotes" },
        { "icon map {\n icon interaction {\n  icon calc response event {\n   event-map name "
          "\"Plexa A\" tick\n  }\n }\n}\n",
            "line 4: event-map's events are quoted names" },
        { "icon map {\n icon display {\n  transition plugin \"ATransitionNameLongerThan32Chars!\"\n"
          " }\n}\n",
            "line 3: transition plugin takes the transition's name in quotes" },
        { "icon map {\n icon display {\n  transition plugin \"Slide\" parameters \"012\"\n }\n}\n",
            "line 3: parameters takes an even number of hex digits" },
        { "icon map {\n icon display {\n  transition plugin \"Slide\" parameters \"0g\"\n }\n}\n",
            "line 3: parameters takes hex digits" },
    };
    for (const Wrong& w : kWrong) {
        SCOPED_TRACE(w.text);
        // make_error parses each text as a piece of its own, so one wrong statement cannot change
        // what another case reports.
        EXPECT_EQ(make_error(w.text), w.error);
    }
}

} // namespace
