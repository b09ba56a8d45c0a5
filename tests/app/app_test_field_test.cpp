// The test stage's field line: what it reads and what it refuses.
#include "runtime/app/app_test_field.h"

#include <gtest/gtest.h>

namespace {

TEST(AppTestField, FieldLinesAreReadOrRefused)
{
    // Each row pairs a field line with whether it parses and, for accepted lines, the expected
    // visible, mode, from, stored and text. The first row gives the defaults when only the four
    // numbers are present: visible 0, mode 4 and empty strings.
    struct Row {
        const char* line;
        bool ok;
        int visible, mode;
        const char* from;
        const char* stored;
        const char* text;
    } rows[] = {
        { "20 20 220 80", true, 0, 4, "", "", "" },
        { "20 20 220 80 visible 60 mode 1 stored F.stx \"a\\rb \\\"c\\\" \\\\\"", true, 60, 1, "",
            "F.stx", "a\rb \"c\" \\" },
        { "0 0 10 10 from in.stx", true, 0, 4, "in.stx", "", "" },
        { "0 0 10 10 \"x\" trailing", false, 0, 4, "", "", "" },
        { "0 0 10 10 \"unclosed", false, 0, 4, "", "", "" },
        { "0 0 10", false, 0, 4, "", "", "" },
        { "0 0 10 10 visible 0", false, 0, 4, "", "", "" },
        { "0 0 10 10 size 3", false, 0, 4, "", "", "" },
        { "0 0 10 10 stored", false, 0, 4, "", "", "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        TestStageField field;
        // ASSERT_EQ returns from the whole test at the first row whose result differs, so later
        // rows go unchecked; SCOPED_TRACE names the failing line.
        ASSERT_EQ(app_test_field_parse(row.line, field), row.ok);
        if (!row.ok)
            continue;
        EXPECT_EQ(field.visible, row.visible);
        EXPECT_EQ(field.mode, row.mode);
        EXPECT_EQ(field.from, row.from);
        EXPECT_EQ(field.stored, row.stored);
        EXPECT_EQ(field.text, row.text);
    }
}

} // namespace
