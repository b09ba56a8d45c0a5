/*
 * Keeps, for each Decision, its child paths in order and a Fenwick tree over their untaken flags,
 * so the n-th untaken path is found by a binary descent. s_places maps each path back to its
 * Decision and position, so the notices from the icon state words can update the counts without a
 * search. index_of rebuilds an index when the piece slot or the Decision's first child differs
 * from the one it was built for.
 */
#include "runtime/engine/records/decision_paths.h"

#include "runtime/engine/records/icon_state.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"

#include <unordered_map>
#include <vector>

namespace {

struct PathIndex {
    int slot = 0; // the piece the index was built for
    IconId first = 0;
    std::vector<IconId> paths;
    // Entry 0 is unused; entry i sums the flags of the (i & -i) positions that end at i.
    std::vector<int> untaken_tree; // a Fenwick tree over the untaken flags, 1-based
    int untaken = 0;
    int never_taken = 0; // paths whose taken count is 0
};

struct PathPlace {
    IconId decision;
    int position; // 1-based
};

std::unordered_map<IconId, PathIndex> s_indices;
std::unordered_map<IconId, PathPlace> s_places;

bool is_untaken(IconId path) { return (icon_state_word(path) & kIconMatchClear) != 0; }

void tree_add(PathIndex& index, int position, int delta)
{
    // at & (~at + 1) is the lowest set bit of at; adding it climbs to every node that covers
    // position, and the size bound (count + 1) stops after the last path.
    for (size_t at = size_t(position); at < index.untaken_tree.size(); at += at & (~at + 1))
        index.untaken_tree[at] += delta;
}

void build(IconId decision, PathIndex& index)
{
    // The old paths' places go first, so a path that has left the Decision no longer points at
    // this index.
    for (IconId path : index.paths)
        s_places.erase(path);
    index = PathIndex {};
    index.slot = piece_slot();
    index.first = node_first_child(decision);
    for (IconId path = index.first; path; path = node_next(path))
        index.paths.push_back(path);
    size_t count = index.paths.size();
    index.untaken_tree.assign(count + 1, 0);
    for (size_t i = 0; i < count; i++) {
        IconId path = index.paths[i];
        s_places[path] = PathPlace { decision, int(i + 1) };
        if (is_untaken(path)) {
            index.untaken++;
            index.untaken_tree[i + 1]++;
        }
        if (icon_state_matches(path) == 0)
            index.never_taken++;
    }
    // Linear-time Fenwick construction: each node passes its sum to its parent.
    for (size_t at = 1; at <= count; at++) {
        size_t parent = at + (at & (~at + 1));
        if (parent <= count)
            index.untaken_tree[parent] += index.untaken_tree[at];
    }
}

PathIndex& index_of(IconId decision)
{
    PathIndex& index = s_indices[decision];
    // The index counts as current while the slot and the first child both match.
    if (index.slot != piece_slot() || index.first != node_first_child(decision))
        build(decision, index);
    return index;
}

// The index a path belongs to, when one is kept and still current.
PathIndex* index_holding(IconId path, int& position)
{
    auto place = s_places.find(path);
    if (place == s_places.end())
        return nullptr;
    auto index = s_indices.find(place->second.decision);
    if (index == s_indices.end())
        return nullptr;
    position = place->second.position;
    return &index->second;
}

} // namespace

int decision_paths_count(IconId decision) { return int(index_of(decision).paths.size()); }

IconId decision_paths_nth(IconId decision, int n)
{
    const PathIndex& index = index_of(decision);
    return n > 0 && size_t(n) <= index.paths.size() ? index.paths[size_t(n - 1)] : 0;
}

int decision_paths_untaken(IconId decision) { return index_of(decision).untaken; }

IconId decision_paths_nth_untaken(IconId decision, int n)
{
    const PathIndex& index = index_of(decision);
    if (n <= 0 || n > index.untaken)
        return 0;
    size_t count = index.paths.size();
    // The descent moves past a node only while its sum stays below n, so it ends on the last
    // position whose prefix count is below n. Example: flags 1,0,1,1 give tree 1,1,1,3; for n = 2,
    // step 4 fails (3 is not below 2), step 2 moves (at 2, n 1), step 1 fails, so paths[2], the
    // third path, is returned.
    size_t step = 1;
    while (step * 2 <= count)
        step *= 2;
    size_t at = 0;
    for (; step; step /= 2)
        if (at + step <= count && index.untaken_tree[at + step] < n) {
            at += step;
            n -= index.untaken_tree[at];
        }
    return at < count ? index.paths[at] : 0;
}

bool decision_paths_all_taken(IconId decision) { return index_of(decision).never_taken == 0; }

void decision_paths_untaken_changed(IconId path, bool untaken)
{
    int position = 0;
    if (PathIndex* index = index_holding(path, position)) {
        // The counts change without reading the path's bit, so only an actual flip may be
        // reported; a repeated report would be counted twice.
        index->untaken += untaken ? 1 : -1;
        tree_add(*index, position, untaken ? 1 : -1);
    }
}

void decision_paths_taken_changed(IconId path, bool never_taken)
{
    int position = 0;
    if (PathIndex* index = index_holding(path, position))
        index->never_taken += never_taken ? 1 : -1;
}

void decision_paths_forget()
{
    s_indices.clear();
    s_places.clear();
}
