/*
 * Tests the string holder for setting, bounded setting, appending, replacing a range, locking for
 * direct writes and copying out. The empty text and a double-byte code page get their own cases.
 * Holder wraps each value so it is destroyed even when an assertion ends a test early.
 */
#include "runtime/files/str_holder.h"
#include "text_scope.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// A holder freed at the end of the test whatever it holds.
struct Holder {
    Holder() { str_holder_init(value); }
    ~Holder() { str_holder_destroy(value); }
    StringHolder value;
};

TEST(StrHolder, EmptyHoldersAndTheEmptyText)
{
    Holder none;
    Holder blank;
    EXPECT_EQ(str_holder_set(blank.value, ""), 0);
    // "" has a block and size 1, yet counts as empty and equals a holder without text.
    EXPECT_EQ(blank.value.size, 1);
    EXPECT_FALSE(str_holder_not_empty(blank.value));
    EXPECT_FALSE(str_holder_not_empty(none.value));
    EXPECT_EQ(str_holder_length(none.value), 0);
    EXPECT_EQ(str_holder_size(none.value), 1);
    // A null holder pointer compares equal to a holder with the empty text.
    EXPECT_TRUE(str_holder_equal_nocase(&blank.value, nullptr));
    EXPECT_TRUE(str_holder_equal_nocase(&none.value, &blank.value));
    EXPECT_EQ(str_holder_set(blank.value, nullptr), 0);
    // Setting null leaves no text at all, unlike setting "".
    EXPECT_FALSE(blank.value.text);
}

TEST(StrHolder, CheckedSetKeepsTheOldTextWhenTooLong)
{
    struct Case {
        const char* text;
        int max;
        int result;
        const char* kept;
    };
    // A text exactly max characters long is accepted, while one longer fails with 8004 and leaves
    // "old" in place.
    static const Case kCases[] = {
        { "abcd", 4, 0, "abcd" },
        { "abcde", 4, 8004, "old" },
        { "", 0, 0, "" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        Holder holder;
        ASSERT_EQ(str_holder_set(holder.value, "old"), 0);
        EXPECT_EQ(str_holder_set_checked(holder.value, c.text, c.max), c.result);
        EXPECT_EQ(str_holder_string(holder.value), c.kept);
    }
}

TEST(StrHolder, AppendAndReplaceRange)
{
    Holder holder;
    ASSERT_EQ(str_holder_set(holder.value, "C:\\dir\\"), 0);
    // The count 5 includes room for the terminator, so only four characters, "name", are appended.
    EXPECT_EQ(str_holder_append(holder.value, "name.txt", 5), 0);
    EXPECT_EQ(str_holder_string(holder.value), "C:\\dir\\name");

    int length = 3;
    int delta = 0;
    // Replaces the three characters "dir" at offset 3. length comes back as the new text's length
    // and delta as the change, 6 - 3 = 3.
    EXPECT_EQ(str_holder_replace_range(holder.value, "folder", 3, &length, &delta), 0);
    EXPECT_EQ(str_holder_string(holder.value), "C:\\folder\\name");
    EXPECT_EQ(length, 6);
    EXPECT_EQ(delta, 3);

    length = 100; // cut at the end of the text
    // Offset 10 is the start of "name", and a length past the end covers only its four characters,
    // so delta is 1 - 4 = -3.
    EXPECT_EQ(str_holder_replace_range(holder.value, "x", 10, &length, &delta), 0);
    EXPECT_EQ(str_holder_string(holder.value), "C:\\folder\\x");
    EXPECT_EQ(delta, -3);

    length = 0;
    // An offset past the text fails with 8004 and leaves the text unchanged.
    EXPECT_EQ(str_holder_replace_range(holder.value, "x", 99, &length, &delta), 8004);
    EXPECT_EQ(str_holder_string(holder.value), "C:\\folder\\x");
}

TEST(StrHolder, AppendNeverSplitsADoubleByteCharacter)
{
    TextScope scope(949, "K");
    Holder holder;
    // A count of 3 leaves room for two bytes, which would split the two-byte character, so only
    // "a" is kept.
    EXPECT_EQ(str_holder_append(holder.value, "a\xB0\xA1", 3), 0);
    EXPECT_EQ(str_holder_string(holder.value), "a");
}

TEST(StrHolder, LockGivesAWritableTextAndUnlockTerminatesIt)
{
    Holder holder;
    char* text = str_holder_lock(holder.value);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    str_holder_unlock(holder.value);

    ASSERT_EQ(str_holder_set(holder.value, "abc"), 0);
    EXPECT_EQ(str_holder_grow(holder.value, 10), 0);
    text = str_holder_lock(holder.value);
    // Growing fails with 8 while the text is locked.
    EXPECT_EQ(str_holder_grow(holder.value, 10), 8); // locked
    text[0] = 'X';
    str_holder_unlock(holder.value);
    EXPECT_EQ(str_holder_string(holder.value), "Xbc");

    char out[3];
    // A three-byte buffer gets two characters and the terminator.
    str_holder_copy_out(holder.value, out, sizeof out);
    EXPECT_STREQ(out, "Xb");
}

} // namespace
