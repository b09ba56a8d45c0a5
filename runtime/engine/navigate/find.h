// Page search: the icons below a start icon whose texts (Display and Interaction icons) or
// keyword lists hold a search text, collected in the found-pages list (nav_state.h). Whole-word
// searches ask the word index first; texts are read through FindHooks. Trace lines (channel
// search):
//   search run "TEXT" from NODE mode M whole W details D
//   search index NODE ANSWER
//   search hit PAGE NODE OBJECT START END WHERE
//   search end HITS PERCENT        (or: search stopped HITS PERCENT after Ctrl+Break)
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kAttrSearchExclude = 0x2030204;
constexpr uint32_t kAttrHighlightFound = 0x2080410;
constexpr size_t kFindTextMax = 409;
constexpr size_t kFindWordMax = 511;

enum FindMode : int {
    kFindTexts = 0,
    kFindKeywords = 1,
    kFindBoth = 2,
};

// The texts of an icon's picture, in the order its text objects are numbered: 1, or 0 when the
// content cannot be read (the icon is then skipped). The Display executor lends its picture
// reader (icon_display_texts); without it only the word index and keywords decide.
struct FindHooks {
    int (*icon_texts)(IconId icon, std::vector<std::string>& out);
};
inline constexpr HookEntry kFindHooksRows[] = {
    HOOK_ENTRY(FindHooks, icon_texts, installed), // icons (icon_display_texts)
};
static_assert(hook_rows_cover(sizeof(FindHooks), std::size(kFindHooksRows)));
void find_set_hooks(const FindHooks* hooks);
const FindHooks& find_hooks();

struct FindParams {
    std::string text;
    IconId start = 0; // 0: the whole piece
    int mode = kFindTexts;
    bool partial = false;
    bool details = false;
    bool map_pages = false;
    bool background = false;
    // Told of each hit that joined the found pages (entry given), of the end of each slice
    // (entry null), and once when the search is over or was ended (entry null, ended true).
    void (*progress)(void* user, const FoundPage* entry, bool ended) = nullptr;
    void* user = nullptr;
};

// Runs a search: the number of hits reported in this call (0 for blank text or no valid scope).
// A search already going on in the background is ended first. Without the background flag the
// search runs to its end here and Ctrl+Break held stops it; with it, after a first slice of
// 2000 ms the rest runs in slices of 50 ms from a scheduler task.
int32_t find_run(const FindParams& params);
// Ends a background search where it stands (its task removed; the hits so far stay).
void find_stop();
bool find_running();
// A paused background search skips its scheduler ticks.
void find_pause(bool paused);
bool find_paused();

int32_t find_percent_complete();
int32_t find_match_count();
// The last word a pattern with ? or * matched in a whole-word search.
const std::string& find_last_word();

// Context texts of found pages first..last within max_length bytes in all, each followed by a
// carriage return; "" when first < 1, last < first or last > MatchCount.
std::string find_texts_containing(int32_t first, int32_t last, int32_t max_length);

// The terms of the query (offset and length in it) that occur in the icon's texts as whole
// words, outside negations: 1, or 0 when the query does not compile or nothing matches. The
// answer is kept for the last icon and query.
struct QueryHit;
bool find_query_terms(IconId icon, const std::string& query, std::vector<QueryHit>& out);

// Binds MatchCount and SearchPercentComplete (start-up, after the table is built).
void find_bind_system_variables();
// Forgets the counters and the hooks (tests).
void find_reset();
