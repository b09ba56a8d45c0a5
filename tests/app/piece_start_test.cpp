// The start-up road to the first piece: the file name the command line names.
#include "runtime/app/piece_start.h"

#include <gtest/gtest.h>

namespace {

struct TailCase {
    const char* tail;
    const char* name;
};
static const TailCase kTails[] = {
    { "intro.v5r", "intro.v5r" },
    { "\"C:\\My Course\\a.v5r\"", "C:\\My Course\\a.v5r" },
    { "C:\\My Course\\a.v5r", "C:\\My Course\\a.v5r" },
    { "-TARGETWINDOW 1234 -TARGETICON 5 intro.v5r", "intro.v5r" },
    { "intro.v5r -TARGETICON 5", "intro.v5r" },
    { "-targetwindow 77", "" },
    { "\"\"", "" },
    { "", "" },
};

TEST(PieceStart, CommandLineNameLosesOptionsAndQuotes)
{
    for (const TailCase& c : kTails) {
        SCOPED_TRACE(c.tail);
        EXPECT_EQ(piece_command_line_name(c.tail), c.name);
    }
}

} // namespace
