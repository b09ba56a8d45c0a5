// Word-search queries: compiled programs, results and hits as one table, over subjects of
// blank-separated words with a word test that looks the term up among them and a phrase test
// that looks for the phrase as it stands.
#include "runtime/base/query.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Subject {
    const char* query;
    std::set<std::string> words;
    std::string text;
};

std::string term_text(const Subject& s, uint16_t offset, uint16_t length)
{
    std::string term(s.query + offset, length);
    std::string out;
    for (size_t i = 0; i < term.size(); i++)
        if (term[i] != '\\' || i + 1 == term.size() || (out += term[++i], false))
            out += term[i];
    return out;
}

int word_test(const void* subject, uint16_t offset, uint16_t length, void*, int)
{
    const auto& s = *static_cast<const Subject*>(subject);
    return s.words.count(term_text(s, offset, length)) ? 1 : 0;
}

int phrase_test(const void* subject, uint16_t offset, uint16_t length, void*, int)
{
    const auto& s = *static_cast<const Subject*>(subject);
    return s.text.find(term_text(s, offset, length)) != std::string::npos ? 1 : 0;
}

Subject subject_of(const char* query, const std::string& text)
{
    Subject s { query, {}, text };
    std::istringstream in(text);
    for (std::string w; in >> w;)
        s.words.insert(w);
    return s;
}

using Words = std::vector<uint16_t>;
using Hits = std::vector<QueryHit>;

TEST(Query, CompiledProgramsResultsAndHits)
{
    struct Row {
        const char* query;
        int error;
        Words program;
        const char* subject;
        int result;
        Hits hits;
    };
    const Row kRows[] = {
        // Two words side by side: an implicit and.
        { "red fox", 0, { 6, 0, 3, 0, 3, 5, 6, 4, 3, 0, 0 }, "a red fox", 1,
            { { 0, 3 }, { 4, 3 } } },
        { "red fox", 0, { 6, 0, 3, 0, 3, 5, 6, 4, 3, 0, 0 }, "a red hen", 0, { { 0, 3 } } },
        { "red | fox", 0, { 6, 0, 3, 0, 4, 5, 6, 6, 3, 0, 0 }, "one fox", 1, { { 6, 3 } } },
        { "red&fox|hen", 0, { 6, 0, 3, 0, 3, 5, 6, 4, 3, 0, 4, 5, 6, 8, 3, 0, 0 }, "hen", 1,
            { { 8, 3 } } },
        // A not after a term: and, then the negated operand between 7 and 5; never recorded.
        { "red!fox", 0, { 6, 0, 3, 0, 3, 7, 7, 6, 4, 3, 0, 5, 0 }, "red hen", 1, { { 0, 3 } } },
        { "red!fox", 0, { 6, 0, 3, 0, 3, 7, 7, 6, 4, 3, 0, 5, 0 }, "red fox", 0, { { 0, 3 } } },
        { "!fox", 0, { 7, 6, 1, 3, 0, 5, 0 }, "hen", 1, {} },
        // Phrases, with a backslash keeping a quote inside.
        { "\"red fox\" hen", 0, { 6, 1, 7, 1, 3, 5, 6, 10, 3, 0, 0 }, "red fox hen", 1,
            { { 1, 7 }, { 10, 3 } } },
        { "\"say \\\"hi\\\"\"", 0, { 6, 1, 10, 1, 0 }, "they say \"hi\" now", 1, { { 1, 10 } } },
        { "a\\&b", 0, { 6, 0, 4, 0, 0 }, "a&b", 1, { { 0, 4 } } },
        { "end\\", 0, { 6, 0, 4, 0, 0 }, "end\\", 1,
            { { 0, 4 } } }, // a trailing backslash stops at the NUL
        // Parentheses group; empty operands leave the result of the left one.
        { "(red | fox) & hen", 0, { 6, 1, 3, 0, 4, 5, 6, 7, 3, 0, 3, 5, 6, 14, 3, 0, 0 }, "fox hen",
            1, { { 7, 3 }, { 14, 3 } } },
        { "red &", 0, { 6, 0, 3, 0, 3, 1, 0 }, "red", 1, { { 0, 3 } } },
        { "red |", 0, { 6, 0, 3, 0, 4, 1, 0 }, "hen", 0, {} },
        { "", 0, { 0 }, "red", 0, {} },
        { "()", 0, { 0 }, "red", 0, {} },
        // Errors.
        { "(red", kQueryUnclosed, { 6, 1, 3, 0, 0 }, "red", 1, { { 1, 3 } } },
        { "((red) & fox", kQueryUnclosed, { 6, 2, 3, 0, 3, 5, 6, 9, 3, 0, 0 }, "red fox", 1,
            { { 2, 3 }, { 9, 3 } } },
        // Only a term or a ! makes an implicit and; a term after a closing parenthesis is left.
        { "(red) fox", kQueryTextLeft, { 6, 1, 3, 0, 0 }, "red", 1, { { 1, 3 } } },
        { "red)", kQueryCloseLeft, { 6, 0, 3, 0, 0 }, "red", 1, { { 0, 3 } } },
        { "red (fox)", kQueryTextLeft, { 6, 0, 3, 0, 0 }, "red", 1, { { 0, 3 } } },
        { "! !red", kQueryTextLeft, { 7, 5, 0 }, "red", 0, {} },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.query);
        QueryProgram program;
        EXPECT_EQ(util_query_compile(row.query, program), row.error);
        EXPECT_EQ(program, row.program);
        Subject subject = subject_of(row.query, row.subject);
        EXPECT_EQ(util_query_eval(&subject, program, word_test, phrase_test, nullptr), row.result);
        Hits hits;
        EXPECT_EQ(util_query_eval_hits(&subject, program, word_test, phrase_test, nullptr, hits),
            row.result);
        EXPECT_EQ(hits, row.hits);
    }
}

// Programs that no compile made are walked without reading past their end.
TEST(Query, DamagedProgramsStayInside)
{
    Subject subject = subject_of("x", "x");
    const Words kPrograms[] = { { 6, 0 }, { 3 }, { 4, 900, 6, 0, 1, 0 }, { 3, 0, 3, 0 }, { 9 } };
    for (const Words& program : kPrograms) {
        Hits hits;
        (void)util_query_eval(&subject, program, word_test, phrase_test, nullptr);
        (void)util_query_eval_hits(&subject, program, word_test, phrase_test, nullptr, hits);
    }
}

} // namespace
