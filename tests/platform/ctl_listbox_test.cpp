/*
 * Drives a list box control through messages, keys and mouse clicks, then checks what it answers
 * and what it reports to its parent. The fixture's list field holds the control under test, and
 * each helper queries that field, so make_list or a direct assignment must come first. Parent-side
 * records are read from the fixture: take_notes for notifications, draws for owner-draw requests,
 * measure_height for measure replies and destroy_on to have the parent destroy the list. make_list
 * discards the notes from setup, so each expected list starts at the test's own actions.
 */
#include "control_test_support.h"
#include "platform/controls/ctl_listbox.h"
#include "platform/window/message.h"

namespace {

using namespace wintest;

class ListBoxTest : public ControlTest {
protected:
    // Set by make_list or assigned by a test; items, item_height and selected_items all read it.
    WindowHandle list;

    // Always uses control id 60, which is why notes read "60 code". The rect spans 150 by 100
    // pixels before the border.
    WindowHandle make_list(uint32_t style, std::initializer_list<const char*> items = {})
    {
        list = control(
            kListBoxClass, "", WS_BORDER | WS_VSCROLL | style, Rect { 10, 10, 160, 110 }, 60);
        for (const char* item : items)
            send_message(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(item));
        // Drops the notes from creating and filling the list so tests compare only what follows.
        take_notes();
        return list;
    }
    std::vector<std::string> items()
    {
        std::vector<std::string> out;
        // Each item's text must fit the 64-byte buffer with its terminator; the tests add only
        // short strings.
        int32_t count = int32_t(send_message(list, LB_GETCOUNT, 0, 0));
        for (int32_t i = 0; i < count; i++) {
            char text[64] = {};
            send_message(list, LB_GETTEXT, WParam(i), reinterpret_cast<LParam>(text));
            out.push_back(text);
        }
        return out;
    }
    // With no index argument this asks for item 0's height, which is the height of every item in a
    // fixed-height list.
    int32_t item_height() { return int32_t(send_message(list, LB_GETITEMHEIGHT, 0, 0)); }
    std::vector<int32_t> selected_items()
    {
        int32_t found[32];
        int32_t count
            = int32_t(send_message(list, LB_GETSELITEMS, 32, reinterpret_cast<LParam>(found)));
        // A negative answer such as LB_ERR gives an empty vector instead of a negative range; at
        // most 32 indexes are read back.
        return std::vector<int32_t>(found, found + std::max(0, count));
    }
};

// Sorting ignores case; "Apple" and "apple" compare equal and keep the order they were added in.
TEST_F(ListBoxTest, ASortedListKeepsItsItemsInOrderWithoutCase)
{
    make_list(LBS_SORT, { "pear", "Apple", "banana", "apple" });
    EXPECT_EQ(items(), (std::vector<std::string> { "Apple", "apple", "banana", "pear" }));
    // After this the list is zebra, Apple, apple, banana, pear, so banana sits at 3 and pear at 4
    // below.
    EXPECT_EQ(send_message(list, LB_INSERTSTRING, 0, reinterpret_cast<LParam>("zebra")),
        0); // inserting keeps the place
    // 9 is past the five items, so nothing is inserted.
    EXPECT_EQ(send_message(list, LB_INSERTSTRING, 9, reinterpret_cast<LParam>("x")), LB_ERR);
    // A start of -1 searches from the top; the prefix match ignores case.
    EXPECT_EQ(send_message(list, LB_FINDSTRING, WParam(-1), reinterpret_cast<LParam>("BAN")), 3);
    // The search begins after item 3, runs to the end, then wraps round and finds item 3 itself.
    EXPECT_EQ(
        send_message(list, LB_FINDSTRING, 3, reinterpret_cast<LParam>("ban")), 3); // wraps round
    EXPECT_EQ(
        send_message(list, LB_FINDSTRINGEXACT, WParam(-1), reinterpret_cast<LParam>("PEAR")), 4);
    EXPECT_EQ(send_message(list, LB_FINDSTRINGEXACT, WParam(-1), reinterpret_cast<LParam>("pea")),
        LB_ERR);
    // Index 7 names no item, so the null buffer is never written.
    EXPECT_EQ(send_message(list, LB_GETTEXT, 7, 0), LB_ERR);
}

TEST_F(ListBoxTest, DeletingAnItemMovesTheSelectionWithIt)
{
    make_list(0, { "a", "b", "c", "d" });
    send_message(list, LB_SETCURSEL, 2, 0);
    // Deleting returns the count left (3), and the selected "c" shifts from 2 to 1 with its item.
    EXPECT_EQ(send_message(list, LB_DELETESTRING, 0, 0), 3);
    EXPECT_EQ(send_message(list, LB_GETCURSEL, 0, 0), 1);
    // This deletes the selected item itself, so nothing stays selected.
    send_message(list, LB_DELETESTRING, 1, 0);
    EXPECT_EQ(send_message(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(send_message(list, LB_SETCURSEL, 5, 0), LB_ERR);
    EXPECT_EQ(send_message(list, LB_SETITEMDATA, 1, 77), 1);
    EXPECT_EQ(send_message(list, LB_GETITEMDATA, 1, 0), 77);
    // Only b and d remain, so index 2 is out of range.
    EXPECT_EQ(send_message(list, LB_GETITEMDATA, 2, 0), LB_ERR);
}

TEST_F(ListBoxTest, KeysAndClicksSelectAndNotifyOnlyWhenAsked)
{
    // The same actions run twice, once without and once with LBS_NOTIFY; only the notes may
    // differ.
    for (uint32_t style : { 0u, uint32_t(LBS_NOTIFY) }) {
        SCOPED_TRACE(style);
        make_list(style, { "one", "two", "three", "four" });
        set_focus(list);
        // With no selection yet, Down lands on item 1.
        press("Down");
        EXPECT_EQ(send_message(list, LB_GETCURSEL, 0, 0), 1);
        press("End");
        EXPECT_EQ(send_message(list, LB_GETCURSEL, 0, 0), 3);
        click(list, 5, item_height() / 2);
        EXPECT_EQ(send_message(list, LB_GETCURSEL, 0, 0), 0);
        // A second's gap keeps the press that follows from pairing with the earlier click.
        clock_advance(1000);
        // The double click on item 1 yields a selection change and then a double-click note;
        // typing "t" then moves from caret 1 ("two") to "three" at 2.
        click(list, 5, item_height() + 1, true);
        type("t"); // the next item starting with t after the caret
        EXPECT_EQ(send_message(list, LB_GETCURSEL, 0, 0), 2);
        std::vector<std::string> expected { "60 4" }; // the focus is told in any case
        if (style)
            expected = { "60 4", "60 1", "60 1", "60 1", "60 1", "60 2", "60 1" };
        EXPECT_EQ(take_notes(), expected);
        // Destroyed so the next round's make_list starts from a fresh control.
        destroy_window(list);
    }
}

TEST_F(ListBoxTest, AMultipleSelectionListTogglesWhatIsClicked)
{
    make_list(LBS_MULTIPLESEL, { "a", "b", "c", "d" });
    click(list, 5, item_height() / 2);
    clock_advance(1000);
    // The +1 pixel puts the point inside item 2, not on the boundary.
    click(list, 5, item_height() * 2 + 1);
    EXPECT_EQ(selected_items(), (std::vector<int32_t> { 0, 2 }));
    clock_advance(1000);
    // Clicking a selected item in this style clears only that item.
    click(list, 5, item_height() / 2);
    EXPECT_EQ(selected_items(), std::vector<int32_t> { 2 });
    EXPECT_EQ(send_message(list, LB_GETSELCOUNT, 0, 0), 1);
    // An index of -1 applies the change to every item.
    EXPECT_EQ(send_message(list, LB_SETSEL, 1, -1), LB_OKAY);
    EXPECT_EQ(send_message(list, LB_GETSELCOUNT, 0, 0), 4);
    EXPECT_EQ(send_message(list, LB_SETCURSEL, 1, 0), LB_ERR); // a single selection's message
}

TEST_F(ListBoxTest, AnExtendedSelectionGrowsWithShiftAndTogglesWithCtrl)
{
    make_list(LBS_EXTENDEDSEL, { "a", "b", "c", "d", "e" });
    click(list, 5, item_height() + 1);
    input_key(VK_SHIFT, true);
    clock_advance(1000);
    // Shift extends from the anchor at item 1 through item 3.
    click(list, 5, item_height() * 3 + 1);
    input_key(VK_SHIFT, false);
    EXPECT_EQ(selected_items(), (std::vector<int32_t> { 1, 2, 3 }));
    input_key(VK_CONTROL, true);
    clock_advance(1000);
    // The Ctrl click clears item 2 and leaves the caret and anchor there, so Shift+Down next
    // selects just 2 to 3 and drops 1.
    click(list, 5, item_height() * 2 + 1);
    input_key(VK_CONTROL, false);
    EXPECT_EQ(selected_items(), (std::vector<int32_t> { 1, 3 }));
    press("Shift+Down");
    EXPECT_EQ(selected_items(), (std::vector<int32_t> { 2, 3 }));
}

TEST_F(ListBoxTest, OwnerDrawnItemsAreMeasuredOnceAndDrawnByTheOwner)
{
    // The parent answers the measure request with this height; the fixed style asks once, for all
    // items.
    measure_height = 20;
    list = control(kListBoxClass, "", WS_BORDER | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT,
        Rect { 10, 10, 160, 110 }, 61);
    EXPECT_EQ(item_height(), 20);
    // Without LBS_HASSTRINGS the value passed to LB_ADDSTRING is stored as the item's data.
    for (uintptr_t data : { 11u, 22u, 33u })
        send_message(list, LB_ADDSTRING, 0, LParam(data));
    EXPECT_EQ(send_message(list, LB_GETITEMDATA, 1, 0), 22); // no strings: the data is the item
    send_message(list, LB_SETCURSEL, 1, 0);
    // Cleared so only the paint after the selection is counted.
    draws.clear();
    pump();
    ASSERT_EQ(draws.size(), 3u);
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[i].ctl_type, uint32_t(ODT_LISTBOX));
        EXPECT_EQ(draws[i].ctl_id, 61u);
        EXPECT_EQ(draws[i].item_id, i);
        EXPECT_EQ(draws[i].item_data, (i + 1) * 11u);
        // Items stack 20 pixels apart; the width 148 is the 150-pixel window less its border.
        EXPECT_EQ(draws[i].rc_item, (Rect { 0, int32_t(i) * 20, 148, int32_t(i) * 20 + 20 }));
        EXPECT_EQ((draws[i].item_state & ODS_SELECTED) != 0, i == 1);
    }
}

TEST_F(ListBoxTest, VariableItemsAreMeasuredEachAndSentBackWhenDeleted)
{
    int next_height = 10;
    list = control(kListBoxClass, "", WS_BORDER | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS,
        Rect { 10, 10, 160, 110 }, 62);
    for (const char* item : { "x", "y" }) {
        // Each item is measured as it is added: "x" gets 10 and "y" gets 15.
        measure_height = uint32_t(next_height);
        next_height += 5;
        send_message(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(item));
    }
    EXPECT_EQ(send_message(list, LB_GETITEMHEIGHT, 0, 0), 10);
    EXPECT_EQ(send_message(list, LB_GETITEMHEIGHT, 1, 0), 15);
    Rect second;
    send_message(list, LB_GETITEMRECT, 1, reinterpret_cast<LParam>(&second));
    // Item 1 starts below item 0's 10 pixels and ends 15 further down.
    EXPECT_EQ(second.top, 10);
    EXPECT_EQ(second.bottom, 25);
    char text[8] = {};
    send_message(list, LB_GETTEXT, 1, reinterpret_cast<LParam>(text));
    EXPECT_STREQ(text, "y");
    send_message(list, LB_SETITEMDATA, 1, 5);
    // Discards the measure notes so only the deletions are compared.
    take_notes();
    send_message(list, LB_RESETCONTENT, 0, 0);
    // Each item is reported with its index and data; only item 1 was given data (5).
    EXPECT_EQ(take_notes(), (std::vector<std::string> { "delete 0 0", "delete 1 5" }));
}

TEST_F(ListBoxTest, TheScrollBarComesWithMoreItemsThanShowAndScrollsThem)
{
    make_list(0, { "1", "2" });
    // make_list asked for WS_VSCROLL, but with two items the control drops it.
    EXPECT_FALSE(get_window_long(list, GWL_STYLE) & WS_VSCROLL); // nothing to scroll
    for (int i = 3; i <= 30; i++)
        send_message(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(std::to_string(i).c_str()));
    EXPECT_TRUE(get_window_long(list, GWL_STYLE) & WS_VSCROLL);
    Rect client;
    get_client_rect(list, client);
    EXPECT_EQ(client.height() % item_height(), 0); // whole items only
    // page is the number of whole items that fit; the top index and the scroll position both move
    // by it.
    int32_t page = client.height() / item_height();
    send_message(list, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(send_message(list, LB_GETTOPINDEX, 0, 0), page);
    EXPECT_EQ(get_scroll_pos(list, SB_VERT), page);
    send_message(list, WM_VSCROLL, SB_BOTTOM, 0);
    // At the bottom the last page is full, so items 30 - page through 29 show.
    EXPECT_EQ(send_message(list, LB_GETTOPINDEX, 0, 0), 30 - page);
    send_message(list, LB_SETCURSEL, 0, 0);
    EXPECT_EQ(send_message(list, LB_GETTOPINDEX, 0, 0), 0); // the selection is brought into view
}

} // namespace

namespace {

// Indexes a program may pass that name no item: each answers LB_ERR or searches the whole list,
// and none moves the view or the selection.
TEST_F(ListBoxTest, IndexesOutsideTheListAreErrorsThatChangeNothing)
{
    // Items "item 100" to "item 119" fill indexes 0 to 19, and item 2 is selected before the
    // checks.
    make_list(0);
    for (int i = 0; i < 20; i++)
        send_message(list, LB_ADDSTRING, 0,
            reinterpret_cast<LParam>(("item " + std::to_string(100 + i)).c_str()));
    send_message(list, LB_SETCURSEL, 2, 0);
    // 20 equals the count, so like the huge and negative starts it names no item.
    for (WParam start : { WParam(20), WParam(0x7FFFFFFF), WParam(-7) }) {
        SCOPED_TRACE(start);
        EXPECT_EQ(
            send_message(list, LB_FINDSTRING, start, reinterpret_cast<LParam>("item 100")), 0);
        EXPECT_EQ(
            send_message(list, LB_FINDSTRINGEXACT, start, reinterpret_cast<LParam>("item 119")),
            19);
    }
    for (WParam index : { WParam(20), WParam(0x7FFFFFFF), WParam(-1) }) {
        SCOPED_TRACE(index);
        EXPECT_EQ(send_message(list, LB_GETTEXT, index, 0), LB_ERR);
        EXPECT_EQ(send_message(list, LB_GETTEXTLEN, index, 0), LB_ERR);
        EXPECT_EQ(send_message(list, LB_DELETESTRING, index, 0), LB_ERR);
        // Each failed delete leaves all 20 items.
        EXPECT_EQ(send_message(list, LB_GETCOUNT, 0, 0), 20);
    }
    EXPECT_EQ(send_message(list, LB_SETCURSEL, 500, 0), LB_ERR);
    EXPECT_EQ(send_message(list, LB_GETTOPINDEX, 0, 0),
        0); // an item that is not there is not scrolled to
    EXPECT_EQ(send_message(list, LB_SETCURSEL, WParam(-1), 0), LB_ERR); // LB_ERR, though it clears
    EXPECT_EQ(send_message(list, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(ListBoxTest, ARangeGivenBackwardsIsDeselected)
{
    make_list(LBS_EXTENDEDSEL, { "a", "b", "c", "d", "e" });
    send_message(list, LB_SELITEMRANGEEX, 0, 4);
    EXPECT_EQ(selected_items(), (std::vector<int32_t> { 0, 1, 2, 3, 4 }));
    send_message(list, LB_SELITEMRANGEEX, 3, 1);
    EXPECT_EQ(selected_items(), (std::vector<int32_t> { 0, 4 }));
    // A wParam of 0 deselects; the range's first and last are the low and high words, so only item
    // 4 is cleared.
    send_message(list, LB_SELITEMRANGE, 0, make_lparam(4, 4));
    EXPECT_EQ(selected_items(), std::vector<int32_t> { 0 });
}

// The parent may destroy the list while it hears of it: the list touches nothing of itself after.
enum class ListAct { click, double_click, key, focus, leave };

// code is the notification on which the parent destroys the list; key is read only for the key
// act.
struct ListDestroyCase {
    const char* name;
    uint32_t style;
    int code;
    ListAct act;
    const char* key;
};

static const ListDestroyCase kListDestroyCases[] = {
    { "click", 0, LBN_SELCHANGE, ListAct::click, nullptr },
    { "double click", 0, LBN_DBLCLK, ListAct::double_click, nullptr },
    { "key", 0, LBN_SELCHANGE, ListAct::key, "Down" },
    { "toggle", LBS_MULTIPLESEL, LBN_SELCHANGE, ListAct::key, "Space" },
    { "extended click", LBS_EXTENDEDSEL, LBN_SELCHANGE, ListAct::click, nullptr },
    { "focus", 0, LBN_SETFOCUS, ListAct::focus, nullptr },
    { "focus lost", 0, LBN_KILLFOCUS, ListAct::leave, nullptr },
};

TEST_F(ListBoxTest, AListDestroyedByItsParentWhileTellingIsLeftAlone)
{
    for (const ListDestroyCase& c : kListDestroyCases) {
        SCOPED_TRACE(c.name);
        // LBS_NOTIFY is always set, since a silent list would give the parent nothing to destroy
        // it on.
        make_list(LBS_NOTIFY | c.style, { "a", "b", "c" });
        // The focus case skips this, since focusing the list is its act.
        if (c.act != ListAct::focus)
            set_focus(list);
        // Keeps the act from pairing as a double click with any earlier press.
        clock_advance(1000);
        destroy_on = c.code;
        switch (c.act) {
        case ListAct::click: click(list, 5, item_height() + 1); break;
        case ListAct::double_click: click(list, 5, 1, true); break;
        case ListAct::key: press(c.key); break;
        case ListAct::focus: set_focus(list); break;
        case ListAct::leave: set_focus(host); break;
        }
        pump();
        // Reset so the next case's list survives its own setup.
        destroy_on = -1;
        EXPECT_FALSE(is_window(list));
    }
}

} // namespace
