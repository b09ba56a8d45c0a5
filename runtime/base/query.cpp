/*
 * Compiles a search query into a flat program of 16-bit words and evaluates it against one subject
 * through caller-supplied term tests. Compiler reads the text one character at a time. It adds an
 * implicit and between adjacent terms, and before a ! that follows an operand. Words are written
 * in reading order: a term takes four words, and/or an operator word plus a length word covering
 * its right operand, and a negation a record word before its factor and a not word after it.
 * util_query_eval short-circuits; util_query_eval_hits evaluates every operand so it can also
 * collect matched term positions.
 */
#include "runtime/base/query.h"

#include "runtime/base/str.h"
#include "runtime/base/str_width.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kNarrowAll = 7;
constexpr int kFailed = -1; // a failure that carries no code of its own yet

enum class Tok { end, op_and, op_or, open, close, op_not, term };

// The character at p in its narrow form: a single-byte character's code, else 0x10000 + the
// double-byte code.
uint32_t narrow_at(const char* p)
{
    if (str_is_single_byte(p))
        return uint8_t(*p);
    // The two bytes form the double-byte code, with the first byte low.
    uint16_t code = uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
    uint16_t narrow = str_narrow_char(code, kNarrowAll);
    // A double-byte character whose narrow form is below 0x100 is treated like that single-byte
    // character, for operators and blanks alike.
    return narrow < 0x100 ? narrow : 0x10000u | narrow;
}

bool is_blank(uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool ends_term(uint32_t c)
{
    return c == '&' || c == '|' || c == '!' || c == '(' || c == ')' || is_blank(c);
}

struct Compiler {
    const char* text;
    const char* at;
    QueryProgram& out;
    Tok tok = Tok::end;
    uint16_t term_offset = 0, term_length = 0, term_phrase = 0;
    bool after_operand = false; // the last token was a term (or a closing parenthesis, for !)
    bool after_term = false;
    bool pending_not = false; // a ! read again as not after the implicit and

    void skip_blanks()
    {
        while (*at && is_blank(narrow_at(at)))
            at = str_next_char(at);
    }

    void next()
    {
        if (pending_not) {
            pending_not = false;
            tok = Tok::op_not;
            after_term = after_operand = false;
            return;
        }
        skip_blanks();
        uint32_t c = *at ? narrow_at(at) : 0;
        // The flags describe the previous token. They are cleared here and set again only by a
        // term or a closing parenthesis.
        bool was_term = after_term, was_operand = after_operand;
        after_term = after_operand = false;
        switch (c) {
        case 0: tok = Tok::end; return;
        case '&':
            tok = Tok::op_and;
            at = str_next_char(at);
            return;
        case '|':
            tok = Tok::op_or;
            at = str_next_char(at);
            return;
        case '(':
            tok = Tok::open;
            at = str_next_char(at);
            return;
        case ')':
            tok = Tok::close;
            at = str_next_char(at);
            after_operand = true;
            return;
        case '!':
            at = str_next_char(at);
            // After a term or ')', "a !b" reads as a and !b: this call answers and, and
            // pending_not makes the next call answer not without reading anything.
            if (was_operand) {
                tok = Tok::op_and;
                pending_not = true;
            } else {
                tok = Tok::op_not;
            }
            return;
        default:
            // Adjacent terms, as in "a b", get an implicit and. Nothing is consumed, and since
            // after_term is now clear, the next call reads b.
            if (was_term) {
                tok = Tok::op_and; // the term is read on the next call
                return;
            }
            read_term(c);
            return;
        }
    }

    void read_term(uint32_t first)
    {
        tok = Tok::term;
        after_term = after_operand = true;
        bool phrase = first == '"';
        if (phrase)
            at = str_next_char(at);
        const char* start = at;
        while (*at) {
            uint32_t c = narrow_at(at);
            if (phrase ? c == '"' : ends_term(c))
                break;
            // A backslash makes the next character part of the term, even a quote or an operator;
            // the term keeps the backslash.
            if (c == '\\' && at[1])
                at++; // the escaped character is part of the term, whole
            at = str_next_char(at);
        }
        // Offset and length are byte counts within the whole query, stored as 16-bit words.
        term_offset = uint16_t(start - text);
        term_length = uint16_t(at - start);
        term_phrase = phrase ? 1 : 0;
        if (phrase && *at)
            at++; // the closing quote
    }

    // factor = [not] (term | ( expression )); nothing else is an empty operand.
    int factor()
    {
        bool negated = tok == Tok::op_not;
        if (negated) {
            // The record word before the factor and the not word after it both toggle recording.
            // The factor's terms are therefore tested without recording, and recording is restored
            // afterwards.
            out.push_back(kQueryRecord);
            next();
        }
        if (tok == Tok::term) {
            out.insert(out.end(), { kQueryTerm, term_offset, term_length, term_phrase });
            next();
        } else if (tok == Tok::open) {
            next();
            int error = expression();
            if (error)
                return error == kFailed ? kQueryInParentheses : error;
            if (tok != Tok::close)
                return kQueryUnclosed;
            next();
        }
        if (negated)
            out.push_back(kQueryNot);
        return 0;
    }

    // expression = factor { (and | or) factor }, left to right.
    int expression()
    {
        int error = factor();
        if (error)
            return error == kFailed ? kQueryFirstOperand : error;
        while (tok == Tok::op_and || tok == Tok::op_or) {
            uint16_t op = tok == Tok::op_and ? kQueryAnd : kQueryOr;
            next();
            // at_length indexes the length word. After the right operand is written, it holds the
            // word count from there to the end. For "a b": term a is at 0 to 3, and at 4, length
            // at 5, term b at 6 to 9, so length = 10 - 5 = 5.
            size_t at_length = out.size() + 1;
            out.insert(out.end(), { op, 0 });
            error = factor();
            if (error)
                return error == kFailed ? kQueryAfterOperator : error;
            out[at_length] = uint16_t(out.size() - at_length);
        }
        return 0;
    }
};

struct Evaluator {
    const void* subject;
    const QueryProgram& program;
    QueryTest word, phrase;
    void* context;
    std::vector<QueryHit>* hits;
    bool recording = true;
    size_t last = SIZE_MAX; // the last term that matched, not yet appended

    int test(size_t i)
    {
        // Word i + 3 is the phrase flag; a missing test function makes the term fail.
        QueryTest t = program[i + 3] ? phrase : word;
        return t && t(subject, program[i + 1], program[i + 2], context, recording ? 1 : 0) ? 1 : 0;
    }

    void append_last()
    {
        // Only a term matched while recording is appended, and at most once, since last is cleared
        // either way.
        if (recording && last != SIZE_MAX)
            hits->push_back({ program[last + 1], program[last + 2] });
        last = SIZE_MAX;
    }

    // The words [from, to): every operand evaluated, the right one of and / or recursively.
    int run(size_t from, size_t to)
    {
        int result = 1;
        for (size_t i = from; i < to && program[i] != kQueryEnd;) {
            switch (program[i]) {
            case kQueryTerm:
                if (i + 4 > program.size())
                    return result;
                result = test(i);
                if (result && recording)
                    last = i;
                i += 4;
                break;
            case kQueryAnd:
            case kQueryOr: {
                if (i + 2 > program.size())
                    return result;
                bool is_and = program[i] == kQueryAnd;
                // A matched left term becomes a hit before an or, and before an and only when the
                // left side is true; otherwise it is dropped.
                if (!is_and || result)
                    append_last();
                last = SIZE_MAX;
                // The right operand lies within [i + 2, i + 1 + its length word).
                size_t right = i + 2, end = std::min(to, i + 1 + program[i + 1]);
                if (right < end) {
                    int r = run(right, end);
                    result = is_and ? (result && r) : (result || r);
                }
                i = end;
                break;
            }
            case kQueryNot:
                result = !result;
                // Inside a negated factor, recording was turned off by its record word; this
                // toggle turns it back on.
                recording = !recording;
                i++;
                break;
            case kQueryRecord:
                recording = !recording;
                i++;
                break;
            default: return result;
            }
        }
        return result;
    }
};

} // namespace

int util_query_compile(const char* query, QueryProgram& out)
{
    out.clear();
    Compiler c { query, query, out };
    c.next();
    int error = c.expression();
    // A leftover ')' and other leftover text get distinct errors. The end word is written even
    // when there is an error.
    if (!error && c.tok == Tok::close)
        error = kQueryCloseLeft;
    else if (!error && c.tok != Tok::end)
        error = kQueryTextLeft;
    out.push_back(kQueryEnd);
    return error;
}

int util_query_eval(const void* subject, const QueryProgram& program, QueryTest word,
    QueryTest phrase, void* context)
{
    if (program.empty() || program[0] == kQueryEnd)
        return 0;
    // Only test is used here, so recording stays on and no hits are written.
    Evaluator e { subject, program, word, phrase, context, nullptr };
    int result = 1;
    size_t i = 0;
    while (i < program.size() && program[i] != kQueryEnd) {
        switch (program[i]) {
        case kQueryTerm:
            if (i + 3 >= program.size())
                return 0;
            result = e.test(i);
            i += 4;
            break;
        case kQueryAnd:
        case kQueryOr: {
            if (i + 1 >= program.size())
                return 0;
            // The right operand is entered only when it can change the result (and after true, or
            // after false); otherwise i jumps past it using its length word.
            bool into_right = (program[i] == kQueryAnd) == (result == 1);
            i = into_right ? i + 2 : i + 1 + program[i + 1];
            break;
        }
        case kQueryNot:
            result = !result;
            i++;
            break;
        case kQueryRecord: i++; break;
        default: return 0;
        }
    }
    return result;
}

int util_query_eval_hits(const void* subject, const QueryProgram& program, QueryTest word,
    QueryTest phrase, void* context, std::vector<QueryHit>& hits)
{
    if (program.empty() || program[0] == kQueryEnd)
        return 0;
    Evaluator e { subject, program, word, phrase, context, &hits };
    // Runs the whole program, then appends any matched term still pending after the last operator.
    int result = e.run(0, program.size());
    e.append_last();
    return result;
}
