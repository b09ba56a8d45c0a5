/*
 * Searches the piece's icons for text and keywords. find_run trims and caps the query, resets the
 * counters and the found list, and counts the icons in scope with a copy of the ScopeWalk. It then
 * tests icons for a first slice of up to 2000 ms. If a background search is still unfinished after
 * that slice, the rest moves to a scheduler task that runs 50 ms slices through background_tick,
 * and it can be paused or stopped. Icon texts come through the icon_texts hook and are matched by
 * match_text, with a page index able to answer whole-word queries directly. Every hit goes through
 * report into the navigation's found list and the MatchCount system variable.
 * find_texts_containing cuts context snippets around stored hits. find_query_terms caches per-term
 * hits for the found-word highlight.
 */
#include "runtime/engine/navigate/find.h"

#include "platform/kernel/codepage.h"
#include "platform/kernel/log.h"
#include "runtime/base/query.h"
#include "runtime/base/str.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/text/judge_text.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/engine/navigate/navigate.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/files/clock.h"
#include "runtime/files/sched.h"
#include "runtime/files/util.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/text/page_index.h"

#include <algorithm>
#include <memory>

namespace {

// Caps the output of find_texts_containing; its loop also stops adding entries once this size is
// reached.
constexpr size_t kContextMax = 32767;

FindHooks s_hooks {};
// s_percent and s_count back the SearchPercentComplete and MatchCount system variables through
// read_percent and read_match_count.
int32_t s_percent = 0;
int32_t s_count = 0;
// The text of the last whole-word wildcard hit, at most kFindWordMax bytes.
std::string s_last_word;

// The query terms last found in an icon's texts, for the found-word highlight.
struct TermCache {
    IconId icon = 0;
    std::string query;
    std::vector<QueryHit> hits;
    bool matched = false;
};
TermCache s_terms;

std::string num(IconId icon) { return icon ? std::to_string(node_icon_number(icon)) : "0"; }

// The variable's trigger is marked only when the value changes; index is the system variable's
// offset from kSysVarFirstId.
void set_counter(int32_t& counter, int32_t value, int index)
{
    if (counter == value)
        return;
    counter = value;
    trig_mark_variable(0, uint16_t(kSysVarFirstId + index));
}

void set_last_search_string(const std::string& text)
{
    uint16_t id = uint16_t(kSysVarFirstId + kSvLastSearchString);
    ScriptValue value {};
    // The stored variable changes only when the whole text fits. The value is freed and the
    // trigger marked in either case.
    if (val_set_string_n(value, text.data(), text.size())) // 1 when the text was kept whole
        sysvar_write_stored(id, 0, value);
    val_free_owned(value);
    trig_mark_variable(0, id);
}

bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A word character: neither blank nor punctuation (bytes above 127 are letters).
bool is_word_char(const std::string& text, size_t at)
{
    uint8_t c = uint8_t(text[at]);
    return c >= 0x80 || (!is_blank(c) && !judge_is_punct(&text[at]));
}

bool starts_word(const std::string& text, size_t at)
{
    // Position 0 always starts a word. Elsewhere a word starts where the previous byte is not a
    // word character.
    return at == 0 || !is_word_char(text, at - 1);
}
bool ends_word(const std::string& text, size_t at)
{
    // The end of the text always ends a word.
    return at >= text.size() || !is_word_char(text, at);
}

struct Match {
    int32_t start = 0;
    int32_t end = 0;
};

// Every match of the pattern in the text from position from (whole words: where the judging's
// whole-word test agrees; in single-byte text only from a word's start, a failed word skipped
// whole). Stops
// after the first unless all.
std::vector<Match> match_text(
    const std::string& text, const std::string& pattern, bool whole, bool all)
{
    std::vector<Match> out;
    if (text.empty())
        return out;
    const char* begin = text.data();
    WildcardMatcher matcher(begin, begin + text.size(), pattern.c_str(), kJudgeIgnoreCase,
        kJudgeKeepPunct, kJudgeFirstEnd);
    // A whole-word pattern without blanks is tried against one word at a time. For example, in "a
    // cat" with at at 2, stop advances to 5 and only "cat" is offered to the matcher.
    bool single = whole && pattern.find_first_of(" \t") == std::string::npos;
    bool wild = pattern.find_first_of("*?") != std::string::npos;
    // In double-byte text a word may start inside a run of word characters, where the class
    // changes: every character is tried and the whole-word test judges both ends.
    bool by_character = !whole || str_settings().double_byte;
    size_t at = 0;
    while (at < text.size()) {
        // Non-word positions are always skipped in whole-word mode. In single-byte text, positions
        // inside a word are skipped too.
        if (whole && (!is_word_char(text, at) || (!by_character && !starts_word(text, at)))) {
            at++;
            continue;
        }
        const char* end = nullptr;
        if (single) { // a pattern without blanks matches within one word
            size_t stop = at;
            while (stop < text.size() && is_word_char(text, stop))
                stop++;
            end = judge_wildcard_match(begin + at, begin + stop, pattern.c_str(), kJudgeIgnoreCase,
                kJudgeKeepPunct, kJudgeLongestEnd);
        } else {
            end = matcher.match_at(begin + at);
        }
        // A missing or empty match leaves stop equal to at and counts as a failure.
        size_t stop = end ? size_t(end - begin) : at;
        if (end && stop > at && (!whole || judge_is_whole_word(begin, begin + at, end))) {
            out.push_back({ int32_t(at), int32_t(stop) });
            if (whole && wild) {
                // Only whole-word wildcard hits record s_last_word. The length is capped at
                // kFindWordMax and shortened while its last kept byte is a lead byte.
                size_t length = std::min(stop - at, kFindWordMax);
                while (length > 0 && length < stop - at
                    && plat::is_dbcs_lead_byte(uint8_t(text[at + length - 1])))
                    length--; // never half a double-byte character
                s_last_word.assign(text, at, length);
            }
            if (!all)
                break;
            // Scanning resumes after the hit, so hits never overlap.
            at = stop;
            continue;
        }
        if (!by_character) { // on to the next word
            at++;
            while (at < text.size() && is_word_char(text, at))
                at++;
        } else {
            // A lead byte with a following byte steps 2, so a try never starts on a trailing byte.
            at += plat::is_dbcs_lead_byte(uint8_t(text[at])) && at + 1 < text.size() ? 2 : 1;
        }
    }
    return out;
}

// The scope depth first: the first child next; the sibling, the exit pane and the entry pane
// wait on the stack, the entry pane on top. Resumable: a background search walks it in slices.
struct ScopeWalk {
    IconId root = 0;
    IconId at = 0;
    std::vector<IconId> stack;
    size_t guard = 0;

    void begin(IconId scope)
    {
        root = at = scope;
        stack.clear();
        guard = 0;
    }
    // The next icon, or 0 when the scope is exhausted.
    IconId next()
    {
        IconId icon = at;
        // The guard counts calls since begin and persists across slices, so a walk resumed by a
        // later slice keeps counting.
        if (!icon || ++guard > 0x100000) // a damaged tree never loops for ever
            return at = 0;
        // The root's siblings are never pushed, so the walk stays inside the scope.
        if (icon != root && node_next(icon))
            stack.push_back(node_next(icon));
        if (node_kind(icon) == kKindFramework) {
            if (IconId exit = node_child_list(icon, kListExitPane))
                stack.push_back(exit);
            if (IconId entry = node_child_list(icon, kListEntryPane))
                stack.push_back(entry);
        }
        // Descent goes to the first child. Pending entries are then taken last-in first-out, the
        // framework's entry pane first, then its exit pane, then the next sibling.
        if (IconId child = node_first_child(icon)) {
            at = child;
        } else if (!stack.empty()) {
            at = stack.back();
            stack.pop_back();
        } else {
            at = 0;
        }
        return icon;
    }
};

// total is counted before testing starts. searched counts tested icons for the percentage, and
// hits counts the reports of this search alone.
struct Search {
    FindParams params;
    std::string pattern;
    bool texts = false, keywords = false, whole = false;
    std::unique_ptr<PageIndexQuery> index;
    int32_t hits = 0;
    ScopeWalk walk;
    int32_t total = 0, searched = 0;
};

// The search that goes on in the background, its scheduler task and its pause switch.
std::unique_ptr<Search> s_background;
uint32_t s_task = 0;
bool s_paused = false;

// The built-in callback: maps to the page, skips a listed page without details, appends.
void report(Search& search, IconId icon, int16_t object, Match match, int32_t where)
{
    IconId page = icon;
    if (search.params.map_pages) {
        page = find_page_of(icon);
        if (!page || !node_is_page(page))
            return;
    }
    if (!search.params.details) {
        FoundPage listed;
        for (uint32_t n = 1; nav_found_get(int32_t(n), listed); n++)
            if (listed.page == page)
                return;
    }
    FoundPage entry { page, icon, object, match.start, match.end, where };
    nav_found_add(entry);
    search.hits++;
    set_counter(s_count, s_count + 1, kSvMatchCount);
    if (search.params.progress)
        search.params.progress(search.params.user, &entry, false);
    if (trace_on(kTraceSearch))
        trace_line(kTraceSearch,
            "search hit " + num(page) + " " + num(icon) + " " + std::to_string(object) + " "
                + std::to_string(match.start) + " " + std::to_string(match.end) + " "
                + std::to_string(where));
}

// 1 when the icon gave a hit.
bool test_texts(Search& search, IconId icon)
{
    int kind = node_kind(icon);
    // Only display and interaction icons without the exclude attribute are searched.
    if ((kind != kKindDisplay && kind != kKindInteraction)
        || node_get_attr(icon, kAttrSearchExclude))
        return false;
    const FindParams& p = search.params;
    if (search.whole) {
        int answer
            = search.index ? page_index_query(search.index.get(), icon, search.pattern.c_str()) : 0;
        if (trace_on(kTraceSearch))
            trace_line(kTraceSearch, "search index " + num(icon) + " " + std::to_string(answer));
        // An index answer below 0 ends the icon without reading its texts. An answer of 1 without
        // details reports at once. Any other answer, including 0 when there is no index, falls
        // through to scanning the texts.
        if (answer < 0)
            return false;
        if (answer == 1 && !p.details) {
            report(search, icon, -1, {}, kFoundInText);
            return true;
        }
    }
    std::vector<std::string> texts;
    if (!s_hooks.icon_texts || !s_hooks.icon_texts(icon, texts))
        return false;
    bool hit = false;
    // Without details, the scan stops at the first text with a hit, and that text is scanned for
    // one hit only.
    for (size_t n = 0; n < texts.size() && (p.details || !hit); n++) {
        for (const Match& m : match_text(texts[n], search.pattern, search.whole, p.details)) {
            report(search, icon, p.details ? int16_t(n) : int16_t(-1), p.details ? m : Match {},
                kFoundInText);
            hit = true;
        }
    }
    return hit;
}

void test_keywords(Search& search, IconId icon)
{
    std::vector<std::string> words = find_keyword_words(icon);
    for (size_t n = 0; n < words.size(); n++) {
        // Each keyword is searched for its first hit only. Without details, the first matching
        // keyword ends the icon.
        std::vector<Match> found = match_text(words[n], search.pattern, search.whole, false);
        if (found.empty())
            continue;
        bool details = search.params.details;
        report(search, icon, details ? int16_t(n) : int16_t(-1), details ? found[0] : Match {},
            kFoundInKeywords);
        if (!details)
            return;
    }
}

constexpr uint32_t kFirstSliceMs = 2000;
constexpr uint32_t kLaterSliceMs = 50;
constexpr uint16_t kSearchTaskMask = 0x7FFF;
enum { kSliceStopped = -1, kSliceUsed = 0, kSliceDone = 1 };

// Tests icons until the scope is exhausted, Ctrl+Break is held (only without the background
// flag) or, in the background, the slice's time is used up.
int run_slice(Search& search, uint32_t slice_ms)
{
    uint32_t start = clock_now_ms();
    const bool background = search.params.background;
    int state = kSliceDone;
    while (IconId icon = search.walk.next()) {
        if (!background && util_ctrl_break_pressed()) {
            state = kSliceStopped;
            break;
        }
        bool hit = search.texts && test_texts(search, icon);
        // Keywords are tested after a text hit only when details are wanted.
        if (search.keywords && (search.params.details || !hit))
            test_keywords(search, icon);
        search.searched++;
        // The slice yields only while the walk has more icons, so a walk that has just finished
        // ends as done rather than used.
        if (background && search.walk.at && clock_now_ms() - start >= slice_ms) {
            state = kSliceUsed;
            break;
        }
    }
    if (state == kSliceDone)
        search.searched = search.total;
    // An empty scope is wholly searched.
    set_counter(s_percent, search.total ? search.searched * 100 / search.total : 100,
        kSvSearchPercentComplete);
    if (search.params.progress)
        search.params.progress(search.params.user, nullptr, false);
    return state;
}

void finish(Search& search, bool stopped)
{
    if (trace_on(kTraceSearch))
        trace_line(kTraceSearch,
            std::string(stopped ? "search stopped " : "search end ") + std::to_string(search.hits)
                + " " + std::to_string(s_percent));
    IconId top = piece_top_icon();
    // The found-word highlight is switched on only after a complete search, and only when the
    // piece's top icon has the highlight attribute.
    if (!stopped && top && node_get_attr(top, kAttrHighlightFound))
        find_highlight_set_on();
    if (search.params.progress)
        search.params.progress(search.params.user, nullptr, true);
}

int background_tick(ScheduledTask*)
{
    if (!s_background)
        return kSchedDelete;
    // A paused search keeps its task but does no work.
    if (s_paused)
        return kSchedContinue;
    int state = run_slice(*s_background, kLaterSliceMs);
    if (state == kSliceUsed)
        return kSchedContinue;
    // The search is moved out first, so find_running is already false when finish calls the
    // progress callback.
    std::unique_ptr<Search> search = std::move(s_background);
    s_task = 0;
    finish(*search, state == kSliceStopped);
    return kSchedDelete;
}

void read_match_count(uint16_t, uint32_t, ScriptValue& out) { val_set_integer(s_count, out); }
void read_percent(uint16_t, uint32_t, ScriptValue& out) { val_set_integer(s_percent, out); }

} // namespace

// Passing null clears every hook.
void find_set_hooks(const FindHooks* hooks) { s_hooks = hooks ? *hooks : FindHooks {}; }
const FindHooks& find_hooks() { return s_hooks; }

int32_t find_run(const FindParams& params)
{
    // Any background search still running is ended before a new one starts.
    find_stop();
    size_t skip = 0;
    // Leading blanks are skipped, and so is a 0x81 0x40 pair when 0x81 is a lead byte in the
    // active code page.
    while (skip < params.text.size()) {
        uint8_t c = uint8_t(params.text[skip]);
        if (is_blank(c))
            skip++;
        else if (c == 0x81 && skip + 1 < params.text.size()
            && uint8_t(params.text[skip + 1]) == 0x40 && plat::is_dbcs_lead_byte(c))
            skip += 2; // the double-byte space
        else
            break;
    }
    std::string text = params.text.substr(skip, std::min(params.text.size() - skip, kFindTextMax));
    // An empty query returns 0 before the counters, the last search string or the found list are
    // touched.
    if (text.empty())
        return 0;
    set_counter(s_percent, 0, kSvSearchPercentComplete);
    set_counter(s_count, 0, kSvMatchCount);
    set_last_search_string(text);
    s_terms = {};

    IconId top = piece_top_icon();
    // A start equal to the top icon is stored as 0 and searches the whole piece from the top.
    IconId start = params.start == top ? 0 : params.start;
    IconId root = start ? start : top;
    if (!root || !node_is_valid(root))
        return 0;
    Search search;
    search.params = params;
    search.params.start = start;
    search.pattern = text;
    search.texts = params.mode == kFindTexts || params.mode == kFindBoth;
    search.keywords = params.mode == kFindKeywords || params.mode == kFindBoth;
    search.whole = !params.partial;
    // Under a code page with characters of more than one byte, details are always collected.
    if (plat::code_page_max_char_size(plat::get_active_code_page()) > 1)
        search.params.details = true;
    search.index = page_index_create(root);
    if (trace_on(kTraceSearch))
        trace_line(kTraceSearch,
            "search run " + plat::log_quote(text) + " from " + num(start) + " mode "
                + std::to_string(params.mode) + " whole " + std::to_string(int(search.whole))
                + " details " + std::to_string(int(search.params.details)));
    nav_found_clear();

    search.walk.begin(root);
    // A copy of the walk counts the scope, so the real walk is left untouched. The copy uses the
    // same guard, so total matches what the real walk can reach.
    for (ScopeWalk count = search.walk; count.next();)
        search.total++;
    int state = run_slice(search, kFirstSliceMs);
    if (state == kSliceUsed) {
        // The rest goes on in slices from the scheduler; without a task it runs here.
        ScheduledTask task {};
        s_paused = false;
        // Returns the hits of the first slice while the rest continues in the background.
        s_task = sched_add(0, &task, sizeof task, background_tick, kLaterSliceMs, kSearchTaskMask);
        if (s_task) {
            int32_t hits = search.hits;
            s_background = std::make_unique<Search>(std::move(search));
            return hits;
        }
        // Without a scheduler task, the remaining slices run here until the search is done or
        // stopped.
        while ((state = run_slice(search, kLaterSliceMs)) == kSliceUsed) { }
    }
    finish(search, state == kSliceStopped);
    return search.hits;
}

void find_stop()
{
    // Stopping calls the progress callback with done set only when a background search existed.
    // finish is not called, so the highlight stays off.
    if (s_task)
        sched_remove(s_task);
    s_task = 0;
    s_paused = false;
    if (std::unique_ptr<Search> search = std::move(s_background); search && search->params.progress)
        search->params.progress(search->params.user, nullptr, true);
}
bool find_running() { return s_background != nullptr; }
// Pausing takes effect only while a background search exists.
void find_pause(bool paused) { s_paused = paused && s_background; }
bool find_paused() { return s_paused; }

int32_t find_percent_complete() { return s_percent; }
int32_t find_match_count() { return s_count; }
const std::string& find_last_word() { return s_last_word; }

std::string find_texts_containing(int32_t first, int32_t last, int32_t max_length)
{
    // Entries are numbered from 1 to MatchCount; any other range, or a length of 0 or less, gives
    // an empty string.
    if (first < 1 || last < first || last > s_count || max_length <= 0)
        return {};
    // max_length is shared among the entries, with at least 2 bytes each. One byte of each share
    // is kept for the '\r' separator.
    int32_t share = std::max<int32_t>(2, max_length / (last - first + 1));
    std::string out;
    for (int32_t n = first; n <= last && out.size() < kContextMax; n++) {
        FoundPage entry;
        if (!nav_found_get(n, entry))
            break;
        std::string text;
        if (entry.where == kFoundInKeywords) {
            std::vector<std::string> words = find_keyword_words(entry.icon);
            if (entry.object >= 0 && size_t(entry.object) < words.size())
                text = words[size_t(entry.object)];
        } else {
            std::vector<std::string> texts;
            size_t object = entry.object < 0 ? 0 : size_t(entry.object);
            if (s_hooks.icon_texts && s_hooks.icon_texts(entry.icon, texts)
                && object < texts.size())
                text = texts[object];
        }
        size_t start = std::min<size_t>(size_t(std::max(entry.start, 0)), text.size());
        // Stored offsets are clamped into the text, with start no greater than end.
        size_t end = std::clamp<size_t>(size_t(std::max(entry.end, 0)), start, text.size());
        size_t room = size_t(share - 1);
        size_t from, to;
        // For example, with max_length 100 and entries 1 to 4, share is 25 and room is 24. A hit
        // at 10..14 leaves 20 spare: from is 0 and to is min(size, 24). A hit of at least 24 bytes
        // is cut to its first 24 bytes.
        if (end - start >= room) {
            from = start;
            to = start + room;
        } else {
            size_t beside = room - (end - start);
            // Up to half of the spare room goes before the hit; whatever is not used before goes
            // after it.
            from = start - std::min(beside / 2, start);
            to = std::min(text.size(), end + (beside - (start - from)));
            // Both ends move inward to word boundaries.
            while (from < start && (!starts_word(text, from) || is_blank(uint8_t(text[from]))))
                from++;
            while (to > end && !ends_word(text, to))
                to--;
        }
        std::string piece = text.substr(from, to - from);
        std::replace(piece.begin(), piece.end(), '\r', ' ');
        std::replace(piece.begin(), piece.end(), '\n', ' ');
        out += piece + '\r';
    }
    // The final cut can fall inside an entry.
    if (out.size() > kContextMax)
        out.resize(kContextMax);
    return out;
}

namespace {

// Passes the texts and the query to term_in_texts through the evaluator's untyped subject pointer.
struct TermSubject {
    const std::vector<std::string>* texts;
    const std::string* query;
};

// A term of the query (a phrase without its quotes) as a whole-word match in any text.
int term_in_texts(const void* subject, uint16_t offset, uint16_t length, void*, int)
{
    const auto& s = *static_cast<const TermSubject*>(subject);
    // A term outside the query's bounds counts as not found.
    if (size_t(offset) + length > s.query->size())
        return 0;
    std::string term = s.query->substr(offset, length);
    for (const std::string& text : *s.texts)
        if (!match_text(text, term, true, false).empty())
            return 1;
    return 0;
}

} // namespace

bool find_query_terms(IconId icon, const std::string& query, std::vector<QueryHit>& out)
{
    out.clear();
    // A repeat of the cached icon and query returns the cached hits. An icon of 0 gets the cached
    // hits but always false.
    if (!icon || (s_terms.icon == icon && s_terms.query == query)) {
        out = s_terms.hits;
        return icon && s_terms.matched;
    }
    // The cache is reset before compiling, so a failed compile or missing texts is also cached,
    // and a repeated call returns false at once.
    s_terms = TermCache { icon, query, {}, false };
    QueryProgram program;
    std::vector<std::string> texts;
    if (util_query_compile(query.c_str(), program) != 0 || !s_hooks.icon_texts
        || !s_hooks.icon_texts(icon, texts))
        return false;
    std::string saved_word = s_last_word; // the highlight's matching is no search
    TermSubject subject { &texts, &query };
    // A match needs the query to succeed and at least one term hit.
    s_terms.matched = util_query_eval_hits(
                          &subject, program, term_in_texts, term_in_texts, nullptr, s_terms.hits)
        && !s_terms.hits.empty();
    s_last_word = saved_word;
    out = s_terms.hits;
    return s_terms.matched;
}

// Binds the two readers, so the system variables read the current counters.
void find_bind_system_variables()
{
    (void)sysvar_bind(kSvMatchCount, read_match_count, nullptr);
    (void)sysvar_bind(kSvSearchPercentComplete, read_percent, nullptr);
}

void find_reset()
{
    // Stops any background search before clearing the hooks, counters, last word and term cache.
    find_stop();
    s_hooks = {};
    s_percent = 0;
    s_count = 0;
    s_last_word.clear();
    s_terms = {};
}
