/*
 * Erases the display objects that icons leave on stage at one of four moments per container. Each
 * icon's moment comes from its parent's kind or from the low bits of its option attribute. A
 * container keeps a bit mask of moments with something waiting and a set of pending entries, each
 * packing a display sequence number with a moment. Exiting a container at a moment erases the due
 * number ranges, each stopping short of the next number that must stay, through the display
 * objects and then the sequence records. Finished responses report through
 * icon_erase_returned_response, which either hands their range to the executor or files it with
 * the container found by icon_innermost_container, and set_hooks offers all of this to the engine
 * as its EraseHooks provider.
 */
#include "runtime/icons/erase/icon_erase.h"

#include "runtime/base/idset.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/perpetual.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/icons/responses/resp_cursor.h"
#include "runtime/icons/video/video_play.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>
#include <vector>

namespace {

// Read as the transition effect when a Framework's displays are erased apart; every other
// container uses effect 0.
constexpr uint32_t kAttrFrameworkEraseEffect = 0x4040001;
// Moments run 0..3, so a moment fits the two low bits of an entry and takes one bit of a
// container's erase mask.
constexpr int kMomentCount = 4;

void transition_clear() { provider<TransitionHooks>().transition_clear(); }

void transition_set(uint32_t effect, IconId icon)
{
    provider<TransitionHooks>().transition_set(effect, icon, kTransitionAnyArea);
}

// Packs the sequence above two moment bits: sequence 5 at moment 2 gives 5<<2|2 = 22, and
// entry_sequence and entry_moment give 5 and 2 back.
uint16_t pending_entry(int sequence, int moment) { return uint16_t(moment | sequence << 2); }
int entry_sequence(uint32_t entry) { return int(entry >> 2); }
int entry_moment(uint32_t entry) { return int(entry & 3); }

// Erases the objects numbered low..high (high 0: up to the counter) and records the range.
// The counter's own number is not recorded: the icons that run next are stamped with it, and
// their displays must stay erasable.
void erase_numbers(int low, int high)
{
    int counter = icon_seq_counter();
    if (high == 0)
        high = counter;
    dobj_erase_by_sequence(low, high);
    // Example: with counter 9, erase_numbers(4, 0) erases objects 4..9 but records only 4..8 as
    // erased.
    icon_seq_mark_erased(low, std::min(high, counter - 1));
}

// The container's child whose branch holds the icon; 0 when the icon is not below it.
IconId child_on_path(IconId container, IconId icon)
{
    // A container is not its own child, so passing the container itself gives 0.
    if (icon == container || !node_has_ancestor(icon, container))
        return 0;
    // The ancestry check above means this climb stops at the container's direct child.
    while (icon && node_parent(icon) != container)
        icon = node_parent(icon);
    return icon;
}

// The container's children: list 2, and a Framework's lists 3 and 4.
std::vector<IconId> children_of(IconId container)
{
    std::vector<IconId> children;
    int last_list = node_kind(container) == kKindFramework ? kListExitPane : kListChildren;
    for (int list = kListChildren; list <= last_list; list++) {
        int count = node_child_count_in(container, list);
        // Positions count from 1, and a position that yields 0 is skipped.
        for (int n = 1; n <= count; n++)
            if (IconId child = node_nth_child(n, container, list))
                children.push_back(child);
    }
    return children;
}

// --- the Erase icon's list ---------------------------------------------------------------------

struct ListWalk {
    // Only objects of icons in this Erase icon's slot can be listed.
    IconId eraser;
    const EraseEntry* entries;
    int count;
    // Objects to remove once the walk is over, as icon and object kind.
    std::vector<IconObjectRef> doomed;
};

// An object stays only if its icon shares the eraser's slot and some entry names both its icon
// number and its object kind; with a count of 0 nothing is listed, so every object goes.
bool listed(const ListWalk& walk, IconId icon, uint16_t kind)
{
    if (node_icon_slot(icon) != node_icon_slot(walk.eraser))
        return false;
    for (int n = 0; n < walk.count; n++)
        if (walk.entries[n].node == node_icon_number(icon) && walk.entries[n].kind == kind)
            return true;
    return false;
}

int collect_unlisted(uint8_t* object, void* data, void*)
{
    auto& walk = *static_cast<ListWalk*>(data);
    IconId icon = dobj_icon_of(object);
    uint16_t kind = dobj_icon_object_kind(object);
    if (!listed(walk, icon, kind))
        walk.doomed.push_back(IconObjectRef { icon, kind });
    // Returns 1 for every object, whether or not it was collected.
    return 1;
}

// --- erasing by moment -------------------------------------------------------------------------

// The sets of a moment's erase: E what goes, K what stays, and the moments K waits for.
struct MomentSets {
    IdSet erase {};
    IdSet keep {};
    // Bit n is set when an entry at moment n is kept.
    int keep_bits = 0;
    // Set when any add to either set returns false; erase_kept_apart then erases nothing.
    bool failed = false;

    // Moments after now are kept and the rest erased; with now 1, moments 0 and 1 go to erase, and
    // 2 and 3 go to keep with their bits in keep_bits.
    void sort(int sequence, int moment, int now)
    {
        bool kept = moment > now;
        if (!idset_add(kept ? keep : erase, pending_entry(sequence, moment)))
            failed = true;
        else if (kept)
            keep_bits |= 1 << moment;
    }
    // The smallest kept number at or above the sequence that is not erased; 0 when none.
    int next_kept(int sequence) const
    {
        int best = 0;
        for (int n = 1; n <= idset_count(keep); n++) {
            int kept = entry_sequence(idset_get(keep, n));
            // A number already erased cannot bound a range, so it is passed over.
            if (kept >= sequence && !icon_seq_is_erased(kept) && (best == 0 || kept < best))
                best = kept;
        }
        return best;
    }
};

void erase_kept_apart(IconId container, int moment)
{
    MomentSets sets;
    sets.erase = idset_new();
    sets.keep = idset_new();
    // The container's pending set, filed by icon_erase_add_pending; it may be empty, and then only
    // the children count.
    IdSet pending = icon_stat_erase_set(container);
    if (sets.erase && sets.keep) {
        // Live children join with their own number and moment; children with no live number are
        // skipped.
        for (IconId child : children_of(container))
            if (int sequence = icon_seq_live(child))
                sets.sort(sequence, icon_erase_moment(child), moment);
        // Entries whose number is already erased are left out here; collect_set drops them from
        // the set.
        for (int n = 1; n <= idset_count(pending); n++) {
            uint16_t entry = idset_get(pending, n);
            if (!icon_seq_is_erased(entry_sequence(entry)))
                sets.sort(entry_sequence(entry), entry_moment(entry), moment);
        }
    }
    // Without room for the sets nothing is erased and the pending state stays.
    if (sets.erase && sets.keep && !sets.failed) {
        uint32_t effect = node_kind(container) == kKindFramework
            ? node_get_attr(container, kAttrFrameworkEraseEffect)
            : 0;
        // Each erase entry clears from its number to just below the next kept number, or to the
        // counter when none is above. Example: erase {3, 7} and keep {5}: 3 gives 3..4 and 7 gives
        // 7..counter, and an erase entry 4 would be skipped because the first range marked it
        // erased.
        for (int n = 1; n <= idset_count(sets.erase); n++) {
            int sequence = entry_sequence(idset_get(sets.erase, n));
            if (icon_seq_is_erased(sequence))
                continue;
            int kept = sets.next_kept(sequence);
            // The effect is set again before each range, so every range is erased with it.
            transition_set(effect, container);
            erase_numbers(sequence, kept ? kept - 1 : 0);
        }
        // Only the entries that went leave the pending set; kept ones wait for their moment.
        if (pending)
            idset_remove_all(pending, sets.erase);
        // The mask now holds only the moments still waiting.
        icon_stat_set_erase_bits(container, sets.keep_bits);
    }
    idset_free(sets.erase);
    idset_free(sets.keep);
}

// --- engine hooks ------------------------------------------------------------------------------

void erase_finished_child(IconId child)
{
    // A finished child reports to its parent; an icon with no parent is ignored.
    if (IconId container = node_parent(child))
        icon_erase_response(container, child);
}

void erase_all_but(const EraseEntry* entries, int count, IconId eraser)
{
    // Listed objects stay; every other object is removed, not hidden.
    icon_erase_list(eraser, entries, count, kEraseRemove);
}

void erase_icon_object(IconId icon, int kind) { dobj_erase_icon(icon, uint16_t(kind)); }

void stop_media_of(IconId branch)
{
    // Unlike icon_erase_stop_media, this stops any sound or video anywhere in the branch, whatever
    // its moment.
    IconId sound = sound_playing_icon();
    if (sound && node_has_ancestor(sound, branch))
        sound_stop(true);
    IconId video = video_current_icon();
    if (video && node_has_ancestor(video, branch))
        video_close_current();
}

// --- renumbering ---------------------------------------------------------------------------------

struct PendingCollect {
    void (*add)(int number, void* user);
    void* user;
};

void collect_set(IconId, IdSet set, void* data)
{
    const auto& collect = *static_cast<const PendingCollect*>(data);
    // Counting down lets the current entry be removed without skipping the entries below it.
    for (int n = idset_count(set); n >= 1; n--) {
        uint16_t entry = idset_get(set, n);
        if (icon_seq_is_erased(entry_sequence(entry)))
            (void)idset_remove(set, entry);
        else
            collect.add(entry_sequence(entry), collect.user);
    }
}

void collect_pending(void (*add)(int number, void* user), void* user)
{
    PendingCollect collect { add, user };
    icon_stat_for_each_set(collect_set, &collect);
}

struct Boundaries {
    const uint16_t* values;
    int count;
};

// Entries keep their moment; two that meet in one group become one.
void renumber_set(IconId, IdSet set, void* data)
{
    const auto& b = *static_cast<const Boundaries*>(data);
    std::vector<uint16_t> entries;
    for (int n = 1; n <= idset_count(set); n++)
        entries.push_back(idset_get(set, n));
    idset_clear(set);
    // icon_seq_position maps an old number onto its place among the boundaries; a 0 drops the
    // entry.
    for (uint16_t entry : entries)
        if (int position = icon_seq_position(b.values, b.count, entry_sequence(entry)))
            (void)idset_add(set, pending_entry(position, entry_moment(entry)));
}

void renumber_pending(const uint16_t* boundaries, int count)
{
    Boundaries b { boundaries, count };
    icon_stat_for_each_set(renumber_set, &b);
}

} // namespace

int icon_erase_moment(IconId icon)
{
    // A Framework's children have fixed moments: pages erase after entry and other children on
    // exit. Any other icon's moment is the two low bits of its option attribute, 0..3.
    IconId parent = node_parent(icon);
    if (parent && node_kind(parent) == kKindFramework)
        return node_is_page(icon) ? kEraseAfterEntry : kEraseOnExit;
    return int(node_get_attr(icon, kAttrOption7) & 3);
}

void icon_erase_list(IconId eraser, const EraseEntry* entries, int count, int how)
{
    // A negative count is taken as an empty list.
    ListWalk walk { eraser, entries, std::max(count, 0), {} };
    // The walk may not remove objects: collect first, erase after.
    dobj_for_each_icon(collect_unlisted, &walk, nullptr, nullptr);
    for (const IconObjectRef& ref : walk.doomed) {
        // Menus are removed through the pulldown menu hooks whatever how says; other objects are
        // erased for kEraseRemove and hidden otherwise.
        if (ref.object_kind == kObjectKindMenu) {
            provider<PulldownMenuHooks>().remove_menu(ref.icon);
        } else if (how == kEraseRemove) {
            dobj_erase_icon(ref.icon, ref.object_kind);
        } else {
            dobj_hide_icon(ref.icon, ref.object_kind);
        }
    }
}

void icon_erase_on_exit(IconId container, int moment)
{
    // An out-of-range moment does nothing, not even stopping media.
    if (moment < 0 || moment >= kMomentCount)
        return;
    // Media whose branch is due stop before their displays go.
    icon_erase_stop_media(container, moment);
    int bits = icon_stat_erase_bits(container);
    // Example: moment 1 gives (2<<1)-1 = 3.
    int due = (2 << moment) - 1; // bits 0..moment
    if (bits & due) {
        int sequence = icon_seq_live(container);
        // When no later moment waits, no call mark is set and the container has a live number,
        // everything shown after the container's own number goes as one range from number+1 to the
        // counter; otherwise the ranges are worked out entry by entry.
        if (!(bits & ~due) && !icon_stat_call_mark(container) && sequence) {
            transition_clear();
            erase_numbers(sequence + 1, 0);
            icon_stat_set_erase_bits(container, 0);
        } else {
            erase_kept_apart(container, moment);
        }
    }
    // At kEraseOnExit any mask or set still left is cleared, so none of it outlives this exit.
    if (moment == kEraseOnExit
        && (icon_stat_erase_bits(container) || icon_stat_erase_set(container))) {
        icon_stat_set_erase_bits(container, 0);
        (void)icon_stat_set_erase_set(container, IdSet {});
    }
}

void icon_erase_response(IconId container, IconId child)
{
    int sequence = icon_seq_live(child);
    // Nothing shown since the child ran: there is nothing to wait for.
    if (sequence == 0 || sequence >= icon_seq_counter()) {
        // The child's recorded number is reset to 0.
        if (icon_state_seq(child))
            icon_state_set_seq(child, 0);
        return;
    }
    // Otherwise the child's moment bit joins the mask (moment 2 adds 4), so the container's exit
    // at that moment erases the child's displays.
    icon_stat_set_erase_bits(
        container, icon_stat_erase_bits(container) | 1 << icon_erase_moment(child));
}

void icon_erase_note_child(IconId container, IconId icon)
{
    int sequence = icon_seq_live(icon);
    if (sequence == 0)
        return;
    // Example: an icon at moment 3 under a branch child at moment 1 is filed at moment 1, so it
    // goes no later than its branch.
    int moment = icon_erase_moment(icon);
    if (IconId lead = child_on_path(container, icon))
        moment = std::min(moment, icon_erase_moment(lead));
    icon_erase_add_pending(container, sequence, moment);
}

void icon_erase_add_pending(IconId container, int sequence, int moment)
{
    // Out-of-range numbers and moments are ignored, so every filed entry fits its packing.
    if (sequence <= 0 || sequence > kSeqCounterMax || moment < 0 || moment >= kMomentCount)
        return;
    IdSet set = icon_stat_erase_set(container);
    // The set is made on first use and handed to the container's records; if either step fails
    // nothing is filed.
    if (!set) {
        set = idset_new();
        if (!set || !icon_stat_set_erase_set(container, set))
            return;
    }
    // The mask bit is set only when the entry was added.
    if (idset_add(set, pending_entry(sequence, moment)))
        icon_stat_set_erase_bits(container, icon_stat_erase_bits(container) | 1 << moment);
}

void icon_erase_before_perpetual(IconId response)
{
    // Any transition set earlier is dropped first.
    transition_clear();
    IconId container = icon_innermost_container();
    // Nothing is done without a container or inside a Framework.
    if (!container || node_kind(container) == kKindFramework)
        return;
    IdSet set = icon_stat_erase_set(container);
    if (!set)
        return;
    int sequence = 0;
    // The response's newest display is the largest live number among its children.
    for (IconId child = node_first_child(response); child; child = node_next(child))
        sequence = std::max<int>(sequence, icon_seq_live(child));
    // Only an after-entry entry for exactly that number is erased here.
    uint16_t entry = pending_entry(sequence, kEraseAfterEntry);
    if (sequence == 0 || !idset_contains(set, entry))
        return;
    // Up to the next display the set keeps, not into it.
    int kept = 0;
    // Unlike next_kept, any other pending entry above it bounds the range, whatever its moment.
    for (int n = 1; n <= idset_count(set); n++) {
        int other = entry_sequence(idset_get(set, n));
        if (other > sequence && !icon_seq_is_erased(other) && (kept == 0 || other < kept))
            kept = other;
    }
    erase_numbers(sequence, kept ? kept - 1 : 0);
    (void)idset_remove(set, entry);
}

void icon_erase_stop_media(IconId container, int moment)
{
    IconId sound = sound_playing_icon();
    // Only media whose branch child is due at or before this moment stop; exiting at moment 1
    // leaves playing a sound whose branch erases at moment 3.
    IconId lead = sound ? child_on_path(container, sound) : 0;
    if (lead && icon_erase_moment(lead) <= moment)
        sound_stop(true);
    IconId video = video_current_icon();
    lead = video ? child_on_path(container, video) : 0;
    if (lead && icon_erase_moment(lead) <= moment)
        video_close_current();
}

void icon_erase_returned_response(IconId response)
{
    int sequence = icon_seq_live(response);
    if (sequence == 0)
        return;
    int moment = icon_erase_moment(response);
    // A before-entry response hands its range, from its own number to the last number used, to the
    // executor.
    if (moment == kEraseBeforeEntry) {
        exec_note_pending_erase(response, sequence, icon_seq_counter() - 1);
        // While the pointer is in the response's cursor area the flush waits for the pointer to
        // leave it; otherwise it happens now.
        if (resp_cursor_pointer_in(response))
            (void)resp_cursor_in_area(nullptr, true, false); // leaving the area flushes it
        else
            exec_flush_pending_erase();
        return;
    }
    IconId container = icon_innermost_container();
    // Inside a container, a response that is not a page is filed with the container.
    if (container && !node_is_page(response)) {
        icon_erase_note_child(container, response);
        IconId current = exec_context().icon;
        if (container == current)
            return;
        // When execution is below the container in another branch, that branch's next displays are
        // stamped with the current counter, so that number is filed at the branch child's moment.
        if (IconId child = child_on_path(container, current))
            icon_erase_add_pending(container, icon_seq_counter(), icon_erase_moment(child));
        return;
    }
    // Without a container, or for a page, the executor holds the range unless the moment is
    // kEraseNever.
    if (moment != kEraseNever)
        exec_note_pending_erase(response, sequence, icon_seq_counter() - 1);
}

IconId icon_innermost_container()
{
    const KernelContext& context = exec_context();
    // Once the piece has ended there is no container.
    if (context.state == kStatePieceEnded)
        return 0;
    int frame = context.depth;
    IconId icon = context.icon;
    // Bounded: a damaged frame must not send the walk round for ever.
    for (int steps = 0; icon && steps <= 0xFFFF; steps++) {
        // Reaching the icon numbered 1 ends the walk without a container.
        if (node_icon_number(icon) == 1)
            return 0;
        PerpetualCallFrame call;
        // An icon that is the response of the current perpetual call frame continues from the icon
        // that made the call, one frame down.
        if (frame > 0 && exec_frame(frame, &call) && call.response == icon) {
            icon = call.context.icon;
            frame--;
            continue;
        }
        // Otherwise the first container met on the way up is the answer.
        if (node_is_container(icon))
            return icon;
        icon = node_parent(icon);
    }
    return 0;
}

static void set_hooks(bool on)
{
    // The engine's erasing.
    struct Erase final : EraseHooks {
        void erase_on_exit(IconId icon, int moment) override { icon_erase_on_exit(icon, moment); }
        void erase_response(IconId icon) override { erase_finished_child(icon); }
        int erase_option(IconId icon) override { return icon_erase_moment(icon); }
        void seq_pending_collect(void (*add)(int number, void* user), void* user) override
        {
            collect_pending(add, user);
        }
        void seq_pending_renumber(const uint16_t* boundaries, int count) override
        {
            renumber_pending(boundaries, count);
        }
        void erase_all_but(const EraseEntry* entries, int count, IconId icon) override
        {
            ::erase_all_but(entries, count, icon);
        }
        void erase_everything() override { dobj_erase_all(); }
        void erase_icon_object(IconId icon, int kind) override { ::erase_icon_object(icon, kind); }
        void erase_returned_response(IconId response) override
        {
            icon_erase_returned_response(response);
        }
        void erase_note_child(IconId container, IconId icon) override
        {
            icon_erase_note_child(container, icon);
        }
        void erase_by_sequence(int low, int high) override { dobj_erase_by_sequence(low, high); }
        void stop_media_of(IconId branch) override { ::stop_media_of(branch); }
        void erase_before_perpetual(IconId response) override
        {
            icon_erase_before_perpetual(response);
        }
    };
    // One static instance: install passes its address and reset passes nullptr.
    static Erase erase;
    provider_install<EraseHooks>(on ? &erase : nullptr);
}

void icon_erase_install() { set_hooks(true); }

void icon_erase_reset() { set_hooks(false); }
