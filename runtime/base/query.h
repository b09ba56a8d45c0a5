// Word-search queries: and (&), or (|), not (!), parentheses and quoted phrases, with an
// implicit and between terms written side by side. A query compiles once into a program of
// 16-bit words, which is then evaluated against each subject through the searcher's own word
// and phrase tests.
#pragma once
#include <cstdint>
#include <vector>

enum QueryOp : uint16_t {
    kQueryEnd = 0,
    kQueryAnd = 3, // then n + 1, where n is the right operand's size; the right operand follows
    kQueryOr = 4,
    kQueryNot = 5, // negates the operand before it
    kQueryTerm = 6, // then the term's offset, its length, 1 for a quoted phrase
    kQueryRecord = 7, // the hit-recording switch, before a negated operand
};

// Compile errors.
enum : int {
    kQueryUnclosed = 1, // an opening parenthesis is not closed
    kQueryInParentheses = 2,
    kQueryAfterOperator = 3,
    kQueryTextLeft = 4, // other text is left after the query
    kQueryFirstOperand = 5,
    kQueryCloseLeft = 6, // a closing parenthesis is left after the query
};

using QueryProgram = std::vector<uint16_t>;

// The searcher's test of one term (offset and length in the query text; a phrase without its
// quotes): 1 when it occurs in the subject. recording is 0 inside a negation.
using QueryTest
    = int (*)(const void* subject, uint16_t offset, uint16_t length, void* context, int recording);

struct QueryHit {
    uint16_t offset;
    uint16_t length;
    bool operator==(const QueryHit&) const = default;
};

// 0 and the program, or an error above (the program then holds what was compiled).
int util_query_compile(const char* query, QueryProgram& out);
// 1 when the subject matches; an empty program matches nothing.
int util_query_eval(const void* subject, const QueryProgram& program, QueryTest word,
    QueryTest phrase, void* context);
// The same, evaluating every operand, and appending the terms that matched outside negations.
int util_query_eval_hits(const void* subject, const QueryProgram& program, QueryTest word,
    QueryTest phrase, void* context, std::vector<QueryHit>& hits);
