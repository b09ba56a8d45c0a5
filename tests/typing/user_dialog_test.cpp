#include "tests/wintest/wintest_support.h"
#include "tutor_window_test.h"
#include "typing/controls/game_edit.h"
#include "typing/data/johab.h"
#include "typing/dialogs/user_dialog.h"

#include <filesystem>

namespace {

class UserDialog : public TutorWindowTest {
protected:
    void SetUp() override
    {
        TutorWindowTest::SetUp();
        use_archive(
            { solid_picture("vd-usr2.bmp", 640, 480, 5), solid_picture("face1.bmp", 70, 88, 3),
                solid_picture("face2.bmp", 70, 88, 4), solid_picture("vd-del.bmp", 300, 200, 5),
                test_picture("icontool.bmp", 34 * 55, 55, [](int, int) { return 7u; }) });
        hot_area_build();
        user_set_current(user_load(settings_current().LastSlot));
    }
    std::string ini_text()
    {
        std::vector<uint8_t> bytes = read_host_file(path("qkt.ini"));
        return std::string(bytes.begin(), bytes.end());
    }
    void write_ini(const std::string& text)
    {
        write_host_file(path("qkt.ini"), std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Screen coordinates of a point of the dialog, which is centred on the 640 x 480 host.
    static std::string at(int32_t x, int32_t y)
    {
        return std::to_string(x) + " " + std::to_string(y);
    }
};

TEST_F(UserDialog, AComposedKoreanNameReachesTheUserListInCp949)
{
    // With no user, slot 0 is chosen and the field shows "1" until it is replaced.
    start_script("wait 50\nkey Backspace\ncompose \xEA\xB9\x80\xEC\xB2\xA0\nkey Enter\n"); // 김철
    EXPECT_EQ(user_dialog_run(host), 1);
    EXPECT_NE(ini_text().find("User1=\xB1\xE8\xC3\xB6"), std::string::npos) << ini_text();
    EXPECT_EQ(settings_current().LastSlot, 0);
    EXPECT_EQ(johab_to_wansung(user_list_name_get(0)), "\xB1\xE8\xC3\xB6");
}

TEST_F(UserDialog, CancellingKeepsOrEndsByWhetherAUserWasSelected)
{
    static const struct {
        const char* name;
        int32_t last_slot;
        int expected;
    } kCases[] = { { "no user", -1, 0 }, { "a user", 4, 1 } };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        settings_current().LastSlot = row.last_slot;
        start_script("wait 50\nkey Esc\n");
        EXPECT_EQ(user_dialog_run(host), row.expected);
        EXPECT_EQ(settings_current().LastSlot, row.last_slot);
    }
}

TEST_F(UserDialog, ChoosingAnotherFaceSavesTheOldUserAndLoadsTheNew)
{
    write_ini("[User]\nLastSlot=0\n[User List]\nUser1=Kim\nUser2=Lee\n");
    config_read(settings_current());
    user_set_current(user_load(0));
    user_current()->total.at(kStatsTyped) = 123;
    // The dialog is 640 x 480 over the host at (0, 0): face 2 lies at (156, 36).
    start_script("wait 50\nclick " + at(190, 80) + "\nwait 50\nkey Enter\n");
    EXPECT_EQ(user_dialog_run(host), 1);
    EXPECT_EQ(settings_current().LastSlot, 1);
    std::vector<uint8_t> saved = read_host_file(path("user1.dat"));
    ASSERT_EQ(saved.size(), kUserFileSize);
    UserRecord old;
    ASSERT_TRUE(user_file_parse(saved, old));
    EXPECT_EQ(old.total.at(kStatsTyped), 123);
    EXPECT_EQ(user_current()->total.at(kStatsTyped), 0);
}

TEST_F(UserDialog, DeletingIsRefusedForTheUserTheDialogWasOpenedWith)
{
    write_ini("[User]\nLastSlot=0\n[User List]\nUser1=Kim\nUser2=Lee\n");
    config_read(settings_current());
    write_host_file(path("user1.dat"), std::vector<uint8_t>(kUserFileSize, 0));
    write_host_file(path("user2.dat"), std::vector<uint8_t>(kUserFileSize, 0));
    // The delete tool (40, 419) on slot 0 does nothing; on slot 1 it asks, and the yes tool
    // 908 of the 300 x 200 confirmation, centred at (170, 140), says yes.
    start_script("wait 50\nclick " + at(60, 440) + "\nwait 50\nclick " + at(190, 80)
        + "\nwait 50\nclick " + at(60, 440) + "\nwait 50\nclick " + at(170 + 90, 140 + 125)
        + "\nwait 50\nkey Esc\n");
    EXPECT_EQ(user_dialog_run(host), 1);
    EXPECT_TRUE(std::filesystem::exists(path("user1.dat")));
    EXPECT_FALSE(std::filesystem::exists(path("user2.dat")));
    EXPECT_EQ(johab_to_wansung(user_list_name_get(0)), "Kim");
    EXPECT_EQ(user_list_name_get(1), "");
}

// 김 is still being composed for face 1 when face 2 is chosen: the syllable stays with the text
// it was typed into, which face 2's name replaces, and face 2 gets only what was typed for it.
TEST_F(UserDialog, ASyllableBeingComposedStaysWithTheFaceItWasTypedFor)
{
    write_ini("[User]\nLastSlot=0\n[User List]\nUser1=Kim\n");
    config_read(settings_current());
    start_script("wait 50\nkey r\nkey l\nkey a\nwait 50\nclick " + at(190, 80)
        + "\nwait 50\nkey d\nkey u\nkey d\nkey g\nkey m\nkey l\nkey Enter\n");
    EXPECT_EQ(user_dialog_run(host), 1);
    EXPECT_EQ(johab_to_wansung(user_list_name_get(1)), "\xBF\xB5\xC8\xF1"); // 영희
    EXPECT_EQ(johab_to_wansung(user_list_name_get(0)), "Kim"); // names are written on OK only
}

// Face 2's deletion answered No (the no tool 909 at (145, 115) in the confirmation centred at
// (170, 140)): the name field has the keys again, and 김 typed then joins face 2's name.
TEST_F(UserDialog, AfterADeletionAnsweredNoTheNameFieldTakesTheKeys)
{
    write_ini("[User]\nLastSlot=0\n[User List]\nUser1=Kim\nUser2=Lee\n");
    config_read(settings_current());
    start_script("wait 50\nclick " + at(190, 80) + "\nwait 50\nclick " + at(60, 440)
        + "\nwait 100\nclick " + at(335, 275) + "\nwait 100\nkey r\nkey l\nkey a\nkey Enter\n");
    EXPECT_EQ(user_dialog_run(host), 1);
    EXPECT_EQ(johab_to_wansung(user_list_name_get(1)), "Lee\xB1\xE8"); // Lee김
}

// The delete tool (40, 419) pressed for face 2 and its confirmation answered No with the no
// tool 909 (centred at (170, 140), the tool at (145, 115) in it); then the tool is left straight
// for a face, whose moves the dialog never sees. Each time the tool shows the background.
TEST_F(UserDialog, TheDeleteToolShowsItsNormalFaceOnceThePointerIsOffIt)
{
    write_ini("[User]\nLastSlot=0\n[User List]\nUser1=Kim\nUser2=Lee\n");
    config_read(settings_current());
    start_script("wait 50\nclick " + at(190, 80) + "\nwait 50\nmove " + at(60, 440)
        + "\nwait 50\nclick " + at(60, 440) + "\nwait 100\nclick " + at(335, 275)
        + "\nwait 100\nmove " + at(380, 400) + "\nwait 100\nshot " + path("after-no.png")
        + "\nmove " + at(60, 440) + "\nwait 50\nshot " + path("lit.png") + "\nmove " + at(100, 80)
        + "\nwait 50\nshot " + path("onto-face.png") + "\nkey Esc\n");
    EXPECT_EQ(user_dialog_run(host), 1);
    EXPECT_EQ(user_list_name_get(1), "Lee"); // not deleted
    static const struct {
        const char* shot;
        uint32_t colour;
    } kShots[] = {
        { "after-no.png", kTestColours[5] }, // the dialog's background
        { "lit.png", kTestColours[7] },
        { "onto-face.png", kTestColours[5] },
    };
    for (const auto& row : kShots) {
        SCOPED_TRACE(row.shot);
        wintest::Picture shot;
        ASSERT_TRUE(wintest::read_png(path(row.shot), shot));
        EXPECT_EQ(shot.at(46, 462), row.colour);
    }
}

} // namespace
