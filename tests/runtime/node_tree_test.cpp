/*
 * Exercises the node store's icon tree through pieces built from text descriptions. It covers
 * walks in each mode and how they stop early, navigation across a Framework's several child lists,
 * kind tests and group loading on first read. It also covers both byte orders, a library, the
 * whole-file tree check, and damaged links or groups. Each test opens a description into a
 * numbered slot with open_piece, then names icons by title through titled or by slot and node
 * number through icon. walk_titles turns a walk into the comma-joined titles visited, with the
 * untitled top icon shown as #1, and node_error_word then tells whether the walk met damage.
 */
#include "node_fixture.h"

using namespace nodetest;

namespace {

using NodeTreeTest = NodeTest;

TEST_F(NodeTreeTest, WalksVisitInTheirOrder)
{
    struct Case {
        const char* start; // a title, or "" for node 1
        int mode;
        const char* visits;
    };
    // Children stays in list 2 of a Framework, while Descendants also enters its other lists. Tree
    // and PostTree include the start; PostDescendants and Ancestors leave it out, and Following
    // takes only the later siblings.
    static const Case kCases[] = {
        { "", kWalkChildren, "Intro,Frame,Ask,Far" },
        { "Frame", kWalkChildren, "Page one,Page two" }, // list 2 only
        { "", kWalkDescendants,
            "Intro,Title screen,Pause,Frame,Page one,Page two,Entry,Exit,Exit calc,Ask,Hot,Far" },
        { "Intro", kWalkFollowing, "Frame,Ask,Far" },
        { "Hot", kWalkAncestors, "Ask,#1" },
        { "Hot", kWalkNothing, "" },
        // by number: node 300 of group 1 and node 600 of group 2 come last
        { "Intro", kWalkNumbers,
            "#1,Intro,Title screen,Pause,Frame,Page one,Entry,Exit,Exit calc,Ask,Hot,Page "
            "two,Far" },
        { "Intro", kWalkTree, "Intro,Title screen,Pause" },
        { "Intro", kWalkPostDescendants, "Title screen,Pause" },
        { "Frame", kWalkPostTree, "Page one,Page two,Entry,Exit,Exit calc,Frame" },
        { "Far", kWalkChildren, "" },
    };
    ASSERT_EQ(open_piece(1, kTreeDescription), 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.start) + " mode " + std::to_string(c.mode));
        // An empty title stands for node 1, the top icon. The next line refuses a start of 0, so a
        // misspelled title fails here rather than inside the walk.
        IconId start = *c.start ? titled(1, c.start) : icon(1, 1);
        ASSERT_NE(start, 0u);
        EXPECT_EQ(walk_titles(start, c.mode), c.visits);
        // A sound tree leaves the error word at 0 after every mode.
        EXPECT_EQ(node_error_word(), 0);
    }
}

// The visit callback returns 0 to stop. node_walk then returns the icon it stopped at and makes no
// further calls, whatever the mode.
TEST_F(NodeTreeTest, AVisitThatStopsEndsTheWholeWalk)
{
    ASSERT_EQ(open_piece(1, kTreeDescription), 0);
    IconId top = icon(1, 1);
    struct Stop {
        IconId at;
        int visited;
    };
    // Counts each call and stops only at s.at, so s.visited tells how far the walk got.
    auto stop_at = [](IconId visited, void* user) {
        Stop& s = *static_cast<Stop*>(user);
        s.visited++;
        return visited == s.at ? 0 : 1;
    };
    // Deep inside a Framework's list 3: nothing after it, not even the levels above.
    Stop s { titled(1, "Entry"), 0 };
    EXPECT_EQ(node_walk(top, kWalkDescendants, stop_at, &s), s.at);
    // In the Descendants order (Intro, Title screen, Pause, Frame, Page one, Page two, Entry)
    // Entry is the seventh visit. Neither Frame's list 4 nor the top's later children resume after
    // it.
    EXPECT_EQ(s.visited, 7);
    s = { top, 0 };
    EXPECT_EQ(node_walk(top, kWalkTree, stop_at, &s), top);
    // Tree visits its start first, so stopping on the top icon ends after one call.
    EXPECT_EQ(s.visited, 1);
    s = { titled(1, "Page two"), 0 };
    EXPECT_EQ(node_walk(titled(1, "Frame"), kWalkPostTree, stop_at, &s), s.at);
    // PostTree from Frame visits Page one, then Page two, which stops the walk on the second call.
    EXPECT_EQ(s.visited, 2);
}

TEST_F(NodeTreeTest, NavigatesListsAndKinds)
{
    ASSERT_EQ(open_piece(1, kTreeDescription), 0);
    IconId top = icon(1, 1), frame = titled(1, "Frame"), entry = titled(1, "Entry");
    IconId exit = titled(1, "Exit"), exit_calc = titled(1, "Exit calc"), hot = titled(1, "Hot");
    IconId page_one = titled(1, "Page one"), page_two = titled(1, "Page two");
    EXPECT_EQ(node_icon_number(page_two), 300u);
    EXPECT_EQ(node_parent(page_two), frame);
    EXPECT_EQ(node_next(page_one), page_two);
    // node_child_list gives the head of one named list of a Framework: Entry heads the entry pane
    // list, Exit the exit pane list.
    EXPECT_EQ(node_child_list(frame, kListEntryPane), entry);
    EXPECT_EQ(node_child_list(frame, kListExitPane), exit);
    // node_child_list_of tells which list of the parent holds the child: 2, 3 or 4. It gives 0
    // when the icon is not that parent's child, as Hot is not Frame's.
    EXPECT_EQ(node_child_list_of(frame, page_two), 2);
    EXPECT_EQ(node_child_list_of(frame, entry), 3);
    EXPECT_EQ(node_child_list_of(frame, exit_calc), 4);
    EXPECT_EQ(node_child_list_of(frame, hot), 0);
    EXPECT_EQ(node_child_list_of(titled(1, "Ask"), hot), 2);
    EXPECT_EQ(node_prev_sibling(entry), 0u); // first of list 3, though list 2 ends before it
    EXPECT_EQ(node_prev_sibling(exit_calc), exit);
    EXPECT_EQ(node_prev_sibling(page_two), page_one);
    EXPECT_EQ(node_prev_sibling(top), 0u);
    // node_nth_child counts from 1 within one list; past the list's end, or at 0, it returns 0.
    EXPECT_EQ(node_nth_child(2, frame, kListExitPane), exit_calc);
    EXPECT_EQ(node_nth_child(3, frame, kListExitPane), 0u);
    EXPECT_EQ(node_nth_child(0, frame, kListChildren), 0u);
    // node_child_index is 1-based within the child's own list, and the top icon, having no parent,
    // gives 0.
    EXPECT_EQ(node_child_index(page_two), 2);
    EXPECT_EQ(node_child_index(exit_calc), 2);
    EXPECT_EQ(node_child_index(top), 0);
    // node_child_count counts list 2 only, so Frame reports its two pages and none of its pane
    // icons; node_child_count_in counts the list named.
    EXPECT_EQ(node_child_count(frame), 2);
    EXPECT_EQ(node_child_count_in(frame, kListExitPane), 2);
    EXPECT_EQ(node_child_count(top), 4);
    EXPECT_EQ(node_last_child(top), titled(1, "Far"));
    // An icon counts as its own ancestor, while Frame lies on a branch beside Hot's.
    EXPECT_EQ(node_has_ancestor(hot, top), 1);
    EXPECT_EQ(node_has_ancestor(hot, hot), 1);
    EXPECT_EQ(node_has_ancestor(hot, frame), 0);
    // The nearest container above wins: Ask for Hot, Frame for Exit, and 0 for Pause, whose chain
    // up to the top holds none.
    EXPECT_EQ(node_enclosing_container(hot), titled(1, "Ask"));
    EXPECT_EQ(node_enclosing_container(exit), frame);
    EXPECT_EQ(node_enclosing_container(titled(1, "Pause")), 0u);

    struct Kinds {
        const char* title;
        int kind, layout_class, container, in_container, page, group;
    };
    // A Framework's list 2 child counts as in a container and as a page, a list 3 child as
    // neither. Of these icons only Intro, the map, reads as a group.
    static const Kinds kKinds[] = {
        { "Intro", kKindMap, 0, 0, 0, 0, 1 },
        { "Frame", kKindFramework, 0, 1, 0, 0, 0 },
        { "Page one", kKindDisplay, 0, 0, 1, 1, 0 },
        { "Entry", kKindCalc, 0, 0, 0, 0, 0 }, // list 3 holds no pages
        { "Hot", kKindCalc, 3, 0, 1, 0, 0 },
        { "Far", kKindSound, 0, 0, 0, 0, 0 },
    };
    for (const Kinds& k : kKinds) {
        SCOPED_TRACE(k.title);
        IconId at = titled(1, k.title);
        EXPECT_EQ(node_kind(at), k.kind);
        EXPECT_EQ(node_layout_class(at), k.layout_class);
        EXPECT_EQ(node_is_container(at), k.container);
        EXPECT_EQ(node_in_container(at), k.in_container);
        EXPECT_EQ(node_is_page(at), k.page);
        EXPECT_EQ(node_is_group(at), k.group);
    }
    EXPECT_EQ(node_parent_is_interaction(hot), 1);
    EXPECT_EQ(node_parent_is_decision(hot), 0);
    // Nodes 0 and 2 hold no icon in this description and read as free.
    EXPECT_EQ(node_kind(icon(1, 0)), kKindFree);
    EXPECT_EQ(node_kind(icon(1, 2)), kKindFree);
    EXPECT_EQ(node_error_word(), 0);
}

// Opening loads only group 0's header. The first read of a node in group 1 loads that group's
// header, and its properties and group 2 stay unloaded.
TEST_F(NodeTreeTest, GroupsLoadWhenTheirNodesAreRead)
{
    ASSERT_EQ(open_piece(1, kTreeDescription), 0);
    const OpenFileEntry* e = node_file_entry(1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->node_count, 768u);
    EXPECT_EQ(e->groups.header_state[0], kGroupLoaded);
    EXPECT_EQ(e->groups.header_state[1], kGroupNotLoaded);
    EXPECT_EQ(node_kind(icon(1, 300)), kKindDisplay);
    EXPECT_EQ(e->groups.header_state[1], kGroupLoaded);
    EXPECT_EQ(e->groups.header_state[2], kGroupNotLoaded);
    EXPECT_EQ(e->groups.property_state[1], kGroupNotLoaded);
}

// The same tree read from a file in the other byte order, and from a library whose top
// icon is node 2.
TEST_F(NodeTreeTest, BothByteOrdersAndALibraryReadTheSame)
{
    // replace overwrites the first nine characters, the length of "kind PCRS", with that kind plus
    // an order big line. So kTreeDescription must open with that line.
    std::string big = std::string(kTreeDescription).replace(0, 9, "kind PCRS\norder big");
    ASSERT_EQ(open_piece(1, kTreeDescription), 0);
    ASSERT_EQ(open_piece(2, big), 0);
    for (int mode : { int(kWalkDescendants), int(kWalkNumbers) })
        EXPECT_EQ(walk_titles(icon(2, 1), mode), walk_titles(icon(1, 1), mode));
    EXPECT_EQ(title_of(icon(2, 300)), "Page two");

    // Node 1 is an unused top icon here, so the Library map takes the next node, 2.
    ASSERT_EQ(open_piece(3,
                  "kind PLIB\n"
                  "icon map \"Unused top\" node 1\n"
                  "icon map \"Library\" {\n"
                  "    icon display \"Logo\"\n"
                  "    icon sound \"Chime\"\n"
                  "}\n"),
        0);
    node_file_set_library(3, 1);
    IconId chime = titled(3, "Chime");
    EXPECT_EQ(node_parent(chime), icon(3, 2));
    // kWalkLibraryTop lists the Library map's children whichever icon it starts from, a member or
    // node 1.
    EXPECT_EQ(walk_titles(chime, kWalkLibraryTop), "Logo,Chime");
    EXPECT_EQ(walk_titles(icon(3, 1), kWalkLibraryTop), "Logo,Chime");
    EXPECT_EQ(node_tree_check(3, true), 0);
}

// The check of a whole file's trees also refuses what walks let through: an icon in two lists,
// a top icon with a parent, a link at the node count from an icon no list reaches past.
TEST_F(NodeTreeTest, TheTreeCheckMeetsEveryIconOnce)
{
    struct Case {
        const char* name;
        const char* description;
        int expected;
    };
    // The case names read a links line as parent, next sibling, first child. In the second case
    // the bytes line points Frame's list 3 at node 8, which is already P in list 2.
    static const Case kCases[] = {
        { "a sound tree",
            "icon map \"Top\" {\n icon framework \"F\" {\n  icon calc \"P\"\n"
            "  icon calc \"E\" list 3\n }\n icon calc \"C\"\n}\n",
            0 },
        { "one icon in lists 2 and 3",
            "icon map \"Top\" {\n icon framework \"F\" node 7 {\n"
            "  bytes kind 0 u16 8\n  icon calc \"P\" node 8\n }\n}\n",
            5000 },
        { "a top icon with a parent",
            "icon map \"Top\" {\n links 7 0 7\n icon map \"A\" node 7 {\n"
            "  links 1 0 0\n }\n}\n",
            5000 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Every case reuses slot 1, so both the node file and the record file are closed before
        // the next case opens.
        ASSERT_EQ(open_piece(1, std::string("kind PCRS\n") + c.description), 0);
        EXPECT_EQ(node_tree_check(1, false), c.expected);
        node_file_close(1);
        (void)rec_close_file(1);
    }
}

// Links that do not fit end every walk and search with the damage error, and never loop.
TEST_F(NodeTreeTest, DamagedLinksEndWalksWithTheDamageError)
{
    struct Case {
        const char* name;
        const char* icons; // children of the top icon (node 1)
    };
    static const Case kCases[] = {
        { "next links in a circle",
            "icon calc \"A\" node 7 {\n links 1 8 0\n}\nicon calc \"B\" node 8 {\n links 1 7 "
            "0\n}\n" },
        { "a first child that is an ancestor", "icon calc \"A\" node 7 {\n links 1 0 1\n}\n" },
        { "a next sibling that is free", "icon calc \"A\" node 7 {\n links 1 50 0\n}\n" },
        { "a member that names another parent",
            "icon map \"A\" node 7 {\n icon calc \"C\" node 9\n}\n"
            "icon calc \"B\" node 8 {\n links 1 9 0\n}\n" },
        { "parents in a circle",
            "icon map \"A\" node 7 {\n links 8 0 0\n}\nicon map \"B\" node 8 {\n links 7 0 "
            "0\n}\n" },
        { "a list 3 head outside the Framework",
            "icon framework \"A\" node 7 {\n bytes kind 0 u16 8\n}\nicon calc \"B\" node 8\n" },
        { "a child whose own child is its parent",
            "icon map \"A\" node 7 {\n links 1 0 8\n}\nicon map \"B\" node 8 {\n links 7 0 "
            "7\n}\n" },
    };
    int slot = 1;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string description
            = std::string("kind PCRS\ntitle-hash off\nicon map \"Top\" {\n") + c.icons + "}\n";
        ASSERT_EQ(open_piece(slot, description), 0);
        // Node 7 is the icon each case damages or links into the damage.
        IconId top = icon(slot, 1), a = icon(slot, 7);
        // The whole-file check and both full walks report 5000 in every case.
        EXPECT_EQ(node_tree_check(slot, false), 5000);
        walk_titles(top, kWalkDescendants);
        EXPECT_EQ(node_error_word(), 5000);
        walk_titles(top, kWalkPostTree);
        EXPECT_EQ(node_error_word(), 5000);
        // The rest only has to end.
        walk_titles(top, kWalkChildren);
        walk_titles(a, kWalkAncestors);
        walk_titles(a, kWalkTree);
        node_child_count(top);
        node_last_child(a);
        node_prev_sibling(icon(slot, 8));
        node_child_index(a);
        // Node 5 holds no icon in any case, so this search cannot end early on a match.
        node_has_ancestor(a, icon(slot, 5));
        node_find_by_title(slot, "nothing", 0, nullptr); // without a hash: a walk
        // After all these calls the error word still reads 5000.
        EXPECT_EQ(node_error_word(), 5000);
        node_file_close(slot);
        (void)rec_close_file(slot);
        // Steps to the next slot and wraps from 25 back to 1; the seven cases use slots 1 to 7.
        slot = slot % 25 + 1;
    }
}

// Links and counts checked when a group loads: the node count, links at or above it, and
// offsets that fall.
TEST_F(NodeTreeTest, GroupsThatDoNotFitAreRefused)
{
    // Each case must fail to open with the given code, leaving no node file open in slot 1 and
    // node 1 free.
    struct Case {
        const char* name;
        const char* description;
        int open;
    };
    // With node-count 9, a next link of 9 points at the count itself, which the group load
    // refuses.
    static const Case kCases[] = {
        { "a link at the node count",
            "node-count 9\nicon map \"Top\" {\n icon calc \"A\" node 8 {\n"
            " links 1 9 0\n }\n}\n",
            5000 },
        { "a count above 128 groups", "node-count 40000\nicon map \"Top\"\n", 5000 },
        { "a count that leaves out node 1", "node-count 1\nicon map \"Top\"\n", 8 },
        // group 0 named by the property group's record: its offsets fall
        { "offsets that fall", "node-storage raw\ndir 94 3\nicon map \"Top\"\n", 5000 },
        { "a missing header group", "dir 94 0\nicon map \"Top\"\n", 8 },
        { "node 1 free", "icon map \"Top\" node 7\n", 8 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open_piece(1, std::string("kind PCRS\n") + c.description), c.open);
        EXPECT_EQ(node_file_is_open(1), 0);
        EXPECT_EQ(node_kind(icon(1, 1)), kKindFree);
        (void)rec_close_file(1);
    }
    // A damaged group that is not group 0 reads as free nodes; the rest of the tree stays.
    ASSERT_EQ(open_piece(1,
                  "kind PCRS\nicon map \"Top\" {\n icon calc \"Near\"\n"
                  " icon calc \"Far\" node 300 {\n  links 1 2000 0\n }\n}\n"),
        0);
    // The refused group reads as free nodes, keeps its load error 5000 for later asking, and its
    // node is not valid.
    EXPECT_EQ(node_kind(icon(1, 300)), kKindFree);
    EXPECT_EQ(node_group_load_error(icon(1, 300)), 5000);
    EXPECT_EQ(node_is_valid(icon(1, 300)), 0);
    // The walk keeps Near from group 0, skips Far, and leaves 5000 in the error word.
    EXPECT_EQ(walk_titles(icon(1, 1), kWalkDescendants), "Near");
    EXPECT_EQ(node_error_word(), 5000);
}

} // namespace
