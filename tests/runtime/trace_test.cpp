/*
 * Tests trace channel selection. trace_parse turns a comma-separated list of channel names into a
 * mask. trace_set(-1) takes the mask from STORVEL_TRACE as it is at that moment, any other value
 * sets the mask directly, and trace_on tests one channel. A third test keeps docs/conventions.md
 * in step with kTraceRows, the table of channel names and descriptions.
 */
#include "runtime/base/trace.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Trace, ParsesTheListedChannels)
{
    struct Case {
        const char* list;
        unsigned mask;
    };
    const Case cases[] = {
        { "", 0 },
        { "kernel", kTraceKernel },
        { "kernel,records", kTraceKernel | kTraceRecords },
        { "plugins,net", kTracePlugins | kTraceNet },
        { "buttons,buttons", kTraceButtons },
        { "nosuch,judge,", kTraceJudge }, // unknown and empty names are skipped
        { "Kernel, judge", 0 }, // names are exact: no case folding, no spaces
        { ",,,", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(trace_parse(c.list), c.mask);
    }
}

TEST(Trace, TheVariableIsReadOnceAndSetDirectly)
{
    setenv("STORVEL_TRACE", "idle,link", 1);
    // -1 reads STORVEL_TRACE now, which turns on idle and link.
    trace_set(-1);
    EXPECT_TRUE(trace_on(kTraceIdle));
    EXPECT_TRUE(trace_on(kTraceLink));
    EXPECT_FALSE(trace_on(kTraceKernel));
    setenv("STORVEL_TRACE", "kernel", 1); // read already: no change
    EXPECT_FALSE(trace_on(kTraceKernel));
    // A direct mask replaces the channels taken from the variable.
    trace_set(kTraceKernel);
    EXPECT_TRUE(trace_on(kTraceKernel));
    EXPECT_FALSE(trace_on(kTraceIdle));
    unsetenv("STORVEL_TRACE");
    // With the variable unset, -1 turns kernel off again.
    trace_set(-1);
    EXPECT_FALSE(trace_on(kTraceKernel));
    trace_set(-1);
}

// The conventions' channel list and its STORVEL_TRACE line name exactly the rows, in order.
TEST(Trace, TheDocsListEveryChannel)
{
    std::ifstream in(STORVEL_SOURCE_DIR "/docs/conventions.md");
    ASSERT_TRUE(in) << "docs/conventions.md not found";
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string all;
    for (const TraceRow& row : kTraceRows)
        all += std::string(all.empty() ? "" : ",") + row.name;
    const std::string variable = "`STORVEL_TRACE=" + all + "`";
    size_t at = 0;
    // Finds the line with the whole variable in backticks; the next fence after it opens the list.
    while (at < lines.size() && lines[at].find(variable) == std::string::npos)
        at++;
    ASSERT_LT(at, lines.size()) << "no line naming " << variable;
    while (at < lines.size() && lines[at].find("```") == std::string::npos)
        at++;
    std::vector<std::pair<std::string, std::string>> listed; // name, what its lines show
    // Each line up to the closing fence is a name, then whitespace, then the rest of the line as
    // its description.
    for (at++; at < lines.size() && lines[at].find("```") == std::string::npos; at++) {
        std::istringstream line(lines[at]);
        std::string name, what;
        line >> name >> std::ws;
        std::getline(line, what);
        listed.emplace_back(name, what);
    }
    std::vector<std::pair<std::string, std::string>> rows;
    for (const TraceRow& row : kTraceRows)
        rows.emplace_back(row.name, row.what);
    // Content and order must both match the table.
    EXPECT_EQ(listed, rows);
}

} // namespace
