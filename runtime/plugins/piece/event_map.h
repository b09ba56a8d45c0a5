// Event maps: which plug-in events an Event response waits for, stored in the response icon as
// two properties (77: senders by display name, 78: senders by icon). Each is a tag list of
// sender records under tags 1, 2, ... in the order the senders were added; a sender record is a
// tag list itself: tag 1 the sender (its display name with a NUL, or its icon's node as a u16),
// tags 2 up one event name each (text with a NUL, no "#"). Removing an event leaves a gap.
//
// The bytes come from a piece file and are trusted for nothing: a property that is no whole tag
// list reads as damaged (it matches nothing and is never edited), a sender record without a
// readable tag 1 and an event name without its NUL match nothing, and records this code does
// not understand are written back as they were read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kPropEventsByName = 77;
constexpr uint16_t kPropEventsByIcon = 78;

struct EventMapRecord {
    uint16_t tag = 0;
    std::vector<uint8_t> data; // as stored
};

// One sender record, taken apart.
struct EventMapSender {
    bool valid = false; // tag 1 holds a sender of the property's kind
    std::string name; // by name
    uint16_t node = 0; // by icon
    std::vector<EventMapRecord> records; // every record, tag 1 and the events included
};

// A whole property: false (out empty) when the bytes are no whole tag list.
[[nodiscard]] bool event_map_read(
    const uint8_t* bytes, size_t size, std::vector<EventMapRecord>& out);
// A sender record's data: false when it is no whole tag list (out then holds nothing valid).
[[nodiscard]] bool event_map_read_sender(
    const EventMapRecord& record, bool by_icon, EventMapSender& out);
// The event name of one record of a sender (tags 2 up): false for tag 1, or a text without
// its NUL within the record.
[[nodiscard]] bool event_map_event_name(const EventMapRecord& record, std::string& out);
// The bytes of a tag list holding the records in order; empty without memory.
std::vector<uint8_t> event_map_write(const std::vector<EventMapRecord>& records);

// The sender record that names the sender (by_icon: node; else name, compared without case):
// its index in records, -1 when none.
int event_map_find_sender(const std::vector<EventMapRecord>& records, bool by_icon,
    const std::string& name, uint16_t node, EventMapSender* found);
// The index in sender.records of the event named (compared without case), -1 when none.
int event_map_find_event(const EventMapSender& sender, const std::string& event);
// True when the property holds the sender and, for a non-empty event, that event.
bool event_map_holds(const uint8_t* bytes, size_t size, bool by_icon, const std::string& name,
    uint16_t node, const std::string& event);

// Adds (add) or removes the pair in the property's records. Adding a known pair changes
// nothing; a new sender takes the tag after the last record's (in an empty list 1, or 2 when
// the property existed) and, with an event, tag 2 for it;
// a new event the tag after the sender's last. Removing an empty event removes the sender
// record. True when the records changed; false (unchanged) for a damaged sender record.
bool event_map_edit(std::vector<EventMapRecord>& records, bool existed, bool by_icon,
    const std::string& name, uint16_t node, const std::string& event, bool add);
