/*
 * Reads, queries and rewrites the event-map tag lists stored in a response icon's properties. A
 * property is first split into its top-level records; a sender record is then split again into its
 * own records, where tag 1 names the sender and higher tags name events. Look-ups walk those
 * records in order and compare texts without case. Edits rebuild only the affected sender record
 * with event_map_write and replace its data, so the other senders' records keep their tags and
 * bytes; callers write the whole list back themselves.
 */
#include "runtime/plugins/piece/event_map.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/str.h"
#include "runtime/base/taglist.h"

#include <algorithm>
#include <cstring>

namespace {

// Carries the output vector through the iterator's untyped user argument.
struct Collect {
    std::vector<EventMapRecord>* out;
};

// Called by the tag-list iterator once for each record. It copies the record's bytes so they
// outlive the locked list, and returns 1 so the walk goes on.
int collect(uint16_t tag, const uint8_t* data, uint16_t length, void* user, uint32_t*)
{
    auto* records = static_cast<Collect*>(user)->out;
    records->push_back({ tag, std::vector<uint8_t>(data, data + length) });
    return 1;
}

// The whole buffer is checked before the walk, so a damaged property gives false and an empty list
// rather than a partial one. That is why out is cleared first.
bool read_list(const uint8_t* bytes, size_t size, std::vector<EventMapRecord>& out)
{
    out.clear();
    if (!bytes || taglist_check(bytes, size) != 0)
        return false;
    Collect c { &out };
    (void)taglist_for_each_locked(bytes, size, collect, &c, nullptr);
    return true;
}

// A text record: its characters up to the NUL, which must lie within the record.
bool text_of(const std::vector<uint8_t>& data, std::string& out)
{
    if (data.empty())
        return false; // no NUL, and no address memchr may be handed
    // The search is bounded by the record size: the bytes a, b, 0 yield "ab", while a, b with no
    // NUL yield false.
    const void* nul = std::memchr(data.data(), 0, data.size());
    if (!nul)
        return false;
    out.assign(
        reinterpret_cast<const char*>(data.data()), static_cast<const uint8_t*>(nul) - data.data());
    return true;
}

// Locale-aware comparison without case, used for sender names and event names alike.
bool same_text(const std::string& a, const std::string& b)
{
    return str_compare_nocase_locale(a.c_str(), b.c_str()) == 0;
}

// Gives the tag after the highest tag, not after the last one: tags 1, 3, 2 give 4. An empty list
// gives 1. A highest tag of 65535 wraps to 0, which callers treat as no tag left.
uint16_t next_tag(const std::vector<EventMapRecord>& records)
{
    uint16_t last = 0;
    for (const EventMapRecord& r : records)
        last = std::max(last, r.tag);
    return uint16_t(last + 1);
}

// Stores text with its terminating NUL, the form text_of reads back: "go" becomes the bytes g, o,
// 0.
std::vector<uint8_t> text_data(const std::string& text)
{
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

} // namespace

bool event_map_read(const uint8_t* bytes, size_t size, std::vector<EventMapRecord>& out)
{
    return read_list(bytes, size, out);
}

// out is reset first, so a record whose data is no tag list leaves valid false. Every tag-1 record
// is examined and the last one decides. By icon, tag 1 must be exactly two bytes holding a
// little-endian node; by name, it must be a non-empty NUL-terminated text.
bool event_map_read_sender(const EventMapRecord& record, bool by_icon, EventMapSender& out)
{
    out = EventMapSender {};
    if (!read_list(record.data.data(), record.data.size(), out.records))
        return false;
    for (const EventMapRecord& r : out.records) {
        if (r.tag != 1)
            continue;
        if (by_icon) {
            out.valid = r.data.size() == 2;
            out.node = out.valid ? plat::load_u16le(r.data.data()) : 0;
        } else {
            out.valid = text_of(r.data, out.name) && !out.name.empty();
        }
    }
    return true;
}

// Tag 1 is the sender itself, so only tags above 1 can name an event.
bool event_map_event_name(const EventMapRecord& record, std::string& out)
{
    return record.tag > 1 && text_of(record.data, out);
}

// Each record is put in order. A failed allocation or put stops further puts and leaves the result
// empty. On success only the used size reported by taglist_size is copied out of the locked block,
// and the list is freed on every path.
std::vector<uint8_t> event_map_write(const std::vector<EventMapRecord>& records)
{
    std::vector<uint8_t> bytes;
    TagList list = taglist_new();
    bool done = bool(list);
    for (const EventMapRecord& r : records)
        done = done && taglist_put(&list, r.tag, r.data.data(), uint32_t(r.data.size()));
    if (done) {
        const auto* at = static_cast<const uint8_t*>(mem_lock(list));
        size_t size = taglist_size(at, mem_size(list));
        bytes.assign(at, at + size);
        mem_unlock(list);
    }
    taglist_free(list);
    return bytes;
}

// Records that do not read as a valid sender are skipped. The first match wins, so a sender that
// appears twice is only ever found at its first index.
int event_map_find_sender(const std::vector<EventMapRecord>& records, bool by_icon,
    const std::string& name, uint16_t node, EventMapSender* found)
{
    for (size_t i = 0; i < records.size(); ++i) {
        EventMapSender sender;
        if (!event_map_read_sender(records[i], by_icon, sender) || !sender.valid)
            continue;
        if (by_icon ? sender.node == node : same_text(sender.name, name)) {
            if (found)
                *found = std::move(sender);
            return int(i);
        }
    }
    return -1;
}

int event_map_find_event(const EventMapSender& sender, const std::string& event)
{
    for (size_t i = 0; i < sender.records.size(); ++i) {
        std::string name;
        if (event_map_event_name(sender.records[i], name) && same_text(name, event))
            return int(i);
    }
    return -1;
}

// An empty name cannot match a by-name sender, so it is refused before reading. A damaged property
// or an absent sender reads as not held, and an empty event asks about the sender only.
bool event_map_holds(const uint8_t* bytes, size_t size, bool by_icon, const std::string& name,
    uint16_t node, const std::string& event)
{
    if (!by_icon && name.empty())
        return false;
    std::vector<EventMapRecord> records;
    EventMapSender sender;
    if (!event_map_read(bytes, size, records)
        || event_map_find_sender(records, by_icon, name, node, &sender) < 0)
        return false;
    return event.empty() || event_map_find_event(sender, event) >= 0;
}

bool event_map_edit(std::vector<EventMapRecord>& records, bool existed, bool by_icon,
    const std::string& name, uint16_t node, const std::string& event, bool add)
{
    EventMapSender sender;
    int at = event_map_find_sender(records, by_icon, name, node, &sender);
    if (at < 0) {
        if (!add)
            return false;
        // The new sender record holds tag 1 for the sender and, when an event is given, tag 2 for
        // that event.
        std::vector<EventMapRecord> fresh;
        if (by_icon) {
            std::vector<uint8_t> data(2);
            plat::store_u16le(data.data(), node);
            fresh.push_back({ 1, data });
        } else {
            fresh.push_back({ 1, text_data(name) });
        }
        if (!event.empty())
            fresh.push_back({ 2, text_data(event) });
        std::vector<uint8_t> data = event_map_write(fresh);
        if (data.empty())
            return false;
        // Worked case: outer records tagged 1 and 4 give the new sender tag 5.
        uint16_t tag = records.empty() ? uint16_t(existed ? 2 : 1) : next_tag(records);
        if (tag == 0)
            return false;
        records.push_back({ tag, std::move(data) });
        return true;
    }
    // With no event, adding a sender that is already known changes nothing and returns false.
    // Removing drops the whole sender record together with its events.
    if (event.empty()) {
        if (add)
            return false;
        records.erase(records.begin() + at);
        return true;
    }
    int known = event_map_find_event(sender, event);
    // Adding an event that is already known, or removing one that is not, leaves the records
    // unchanged and returns false.
    if (add == (known >= 0))
        return false;
    if (add) {
        // The new event's tag counts tag 1 as well: a sender holding tags 1, 2 and 4 gives the new
        // event tag 5.
        uint16_t tag = next_tag(sender.records);
        if (tag == 0)
            return false;
        sender.records.push_back({ tag, text_data(event) });
    } else {
        sender.records.erase(sender.records.begin() + known);
    }
    // The edited sender record is rewritten whole and replaces only the outer record's data, so
    // its outer tag stays the same.
    std::vector<uint8_t> data = event_map_write(sender.records);
    if (data.empty())
        return false;
    records[size_t(at)].data = std::move(data);
    return true;
}
