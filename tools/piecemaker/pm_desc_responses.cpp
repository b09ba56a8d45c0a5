// Piece descriptions: interactions, their responses and decisions.
#include "platform/kernel/byte_io.h"
#include "platform/sound/stream.h"
#include "runtime/display/draw/curve.h"
#include "runtime/engine/kernel/icon_decision.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/judge_score.h"
#include "runtime/engine/respond/resp_hot_keys.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/store/fhdr.h"
#include "tools/piecemaker/pm_desc_parse.h"
#include "tools/piecemaker/records/pm_calc.h"
#include "tools/piecemaker/records/pm_edit_text.h"
#include "tools/piecemaker/records/pm_icons.h"
#include "tools/piecemaker/records/pm_picture.h"
#include "tools/piecemaker/records/pm_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <strings.h>

namespace pmd {

// --- interactions and their responses -------------------------------------------------------

enum : uint32_t {
    kOptInteractionErase = 7, // computed: the interaction's erase option
    kOptPause = 4, // computed: the pause option
    kOptRespPerpetual = 0x1000102,
    kOptRespInArea = 0x10B0520, // byte 11 bit 5: matched when the pointer is in the area
    kOptRespStatus = 0x100020C,
    kOptRespBranch = 0x1000430,
    kOptRespEraseMoment = 0x10006C0,
    kOptRespMark = 0x10B0308,
    kOptRespSuspendEvents = 0x1010780, // an Event response holds plug-in events while it runs
};
enum : uint16_t {
    kPropAnswerMinWords = 1035,
};
constexpr int kPieceInteraction = 4;
constexpr uint32_t kRespAreaOffset = 1; // the area's four i16 in the layout block
constexpr uint32_t kRespCursorOffset = 9; // a stored cursor number, i16

// The statement is refused outside a response (a child of an interaction).
bool want_response(Parser& p, const Tokens& t)
{
    const PieceIcon& icon = current_icon(p);
    if (icon.parent >= 0 && p.piece.nodes.icons[size_t(icon.parent)].kind == kPieceInteraction)
        return true;
    return fail(p, "'" + t[0].text + "' is an option of a response");
}

// A response option that is one word of a list, stored as its index plus first.
bool response_choice(Parser& p, const Tokens& t, uint32_t descriptor,
    std::initializer_list<const char*> words, uint32_t first)
{
    uint32_t n = 0;
    if (!want_response(p, t) || !want_count(p, t, 2) || !one_of(p, t[1], words, n))
        return false;
    current_icon(p).attrs.push_back({ descriptor, n + first });
    return true;
}

// branch try-again|exit|continue|return
bool statement_branch(Parser& p, const Tokens& t)
{
    return response_choice(p, t, kOptRespBranch, { "try-again", "exit", "continue", "return" }, 0);
}

// status correct|wrong
bool statement_status(Parser& p, const Tokens& t)
{
    return response_choice(p, t, kOptRespStatus, { "correct", "wrong" }, 1);
}

bool response_flag(Parser& p, const Tokens& t, uint32_t descriptor)
{
    if (!want_response(p, t) || !want_count(p, t, 1))
        return false;
    current_icon(p).attrs.push_back({ descriptor, 1 });
    return true;
}
bool statement_perpetual(Parser& p, const Tokens& t)
{
    return response_flag(p, t, kOptRespPerpetual);
}
bool statement_mark(Parser& p, const Tokens& t) { return response_flag(p, t, kOptRespMark); }

// erase-moment N: when the response's displays are erased (0 to 3)
bool statement_erase_moment(Parser& p, const Tokens& t)
{
    int64_t moment = 0;
    if (!want_response(p, t) || !want_count(p, t, 2) || !want_number(p, t[1], 0, 3, moment))
        return false;
    current_icon(p).attrs.push_back({ kOptRespEraseMoment, uint32_t(moment) });
    return true;
}

// area L T R B: the stored area of hot spots, targets, buttons and hot objects
bool statement_area(Parser& p, const Tokens& t)
{
    PieceIcon::Bytes bytes { false, kRespAreaOffset, {} };
    if (!want_response(p, t) || !want_count(p, t, 5) || !small_numbers(p, t, 1, 4, bytes.bytes))
        return false;
    current_icon(p).bytes.push_back(std::move(bytes));
    return true;
}

// suspend-events: an Event response holds plug-in events while its branch runs
bool statement_suspend_events(Parser& p, const Tokens& t)
{
    return response_flag(p, t, kOptRespSuspendEvents);
}

// One tag-list record {u16 tag, u16 length, data, a pad byte for an odd length}.
static void put_tag_record(
    std::vector<uint8_t>& out, uint16_t tag, const std::vector<uint8_t>& data)
{
    plat::ByteWriter w(out);
    w.u16le(tag);
    w.u16le(uint16_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2)
        out.push_back(0);
}

// event-map name "DISPLAY NAME" "EVENT"... | event-map icon ICON "EVENT"...: one sender record
// of property 77 (by name) or 78 (by icon), after those given before: tag 1 the sender, then
// one event name a tag
bool statement_event_map(Parser& p, const Tokens& t)
{
    if (!want_response(p, t))
        return false;
    if (t.size() < 3 || t[1].kind != Token::kWord || (t[1].text != "name" && t[1].text != "icon"))
        return fail(p, "event-map takes name \"SENDER\" or icon ICON, then event names");
    bool by_icon = t[1].text == "icon";
    uint16_t tag = by_icon ? 78 : 77;
    std::vector<uint8_t> sender;
    PieceIcon::Prop reference { tag, {} };
    if (by_icon) {
        if (!icon_reference(p, t[2], reference))
            return false;
        sender = reference.data;
    } else {
        if (t[2].kind != Token::kText)
            return fail(p, "event-map name takes the sender's display name in quotes");
        sender.assign(t[2].text.begin(), t[2].text.end());
        sender.push_back(0);
    }
    std::vector<uint8_t> record;
    put_tag_record(record, 1, sender);
    for (size_t at = 3; at < t.size(); ++at) {
        if (t[at].kind != Token::kText)
            return fail(p, "event-map's events are quoted names");
        std::vector<uint8_t> name(t[at].text.begin(), t[at].text.end());
        name.push_back(0);
        put_tag_record(record, uint16_t(at - 1), name);
    }
    record.push_back(0);
    record.push_back(0);
    PieceIcon::Prop* prop = nullptr;
    for (PieceIcon::Prop& have : current_icon(p).props)
        if (have.tag == tag)
            prop = &have;
    if (!prop) {
        current_icon(p).props.push_back({ tag, { 0, 0 } });
        prop = &current_icon(p).props.back();
    }
    uint16_t senders = 0;
    for (size_t at = 0; at + 4 <= prop->data.size();) {
        uint16_t length = uint16_t(prop->data[at + 2] | prop->data[at + 3] << 8);
        if (prop->data[at] == 0 && prop->data[at + 1] == 0)
            break;
        ++senders;
        at += 4 + length + length % 2;
    }
    prop->data.resize(prop->data.size() - 2); // the terminator goes after the new record
    uint32_t start = uint32_t(prop->data.size());
    put_tag_record(prop->data, uint16_t(senders + 1), record);
    prop->data.push_back(0);
    prop->data.push_back(0);
    for (const auto& [offset, title] : reference.titles)
        prop->titles.emplace_back(start + 8 + offset, title); // outer and inner record headers
    return true;
}

// keys "TEXT": property 10, a key list (a hot key, a menu item's accelerator)
bool statement_keys(Parser& p, const Tokens& t)
{
    if (!want_response(p, t) || !want_count(p, t, 2))
        return false;
    if (t[1].kind != Token::kText)
        return fail(p, "keys takes a quoted key list");
    PieceIcon::Prop prop { kPropKeyList, std::vector<uint8_t>(t[1].text.begin(), t[1].text.end()) };
    prop.data.push_back(0);
    return add_property(p, std::move(prop));
}

// pointer N: layout bytes 9-10, the stored cursor shown over a hot spot, button or hot object
bool statement_pointer(Parser& p, const Tokens& t)
{
    int layout_class = current_icon(p).layout_class;
    PieceIcon::Bytes bytes { false, kRespCursorOffset, {} };
    if (!want_response(p, t) || !want_count(p, t, 2) || !small_numbers(p, t, 1, 1, bytes.bytes))
        return false;
    if (layout_class != 3 && layout_class != 7 && layout_class != 11)
        return fail(p, "only hot spots, buttons and hot objects take a pointer");
    current_icon(p).bytes.push_back(std::move(bytes));
    return true;
}

bool statement_in_area(Parser& p, const Tokens& t) { return response_flag(p, t, kOptRespInArea); }

// button-style N: a Button response's style, layout bytes 12-13
bool statement_button_style(Parser& p, const Tokens& t)
{
    PieceIcon::Bytes bytes { false, 12, {} };
    if (!want_response(p, t) || !want_count(p, t, 2) || !small_numbers(p, t, 1, 1, bytes.bytes))
        return false;
    if (current_icon(p).layout_class != 7)
        return fail(p, "only buttons take a button style");
    current_icon(p).bytes.push_back(std::move(bytes));
    return true;
}
// Byte 11 bits 7 and 6 of a Button response: the default button, shown while inactive.
bool statement_default_button(Parser& p, const Tokens& t) { return response_flag(p, t, 0x10B0780); }
bool statement_show_inactive(Parser& p, const Tokens& t) { return response_flag(p, t, 0x10B0640); }

// continue-place X Y [X2 Y2]: property 6, the Continue button's top-left or rectangle
bool statement_continue_place(Parser& p, const Tokens& t)
{
    if (t.size() != 3 && t.size() != 5)
        return fail(p, "continue-place takes X Y or L T R B");
    PieceIcon::Prop prop { 6, {} };
    if (!small_numbers(p, t, 1, t.size() - 1, prop.data))
        return false;
    current_icon(p).props.push_back(std::move(prop));
    return true;
}

// The top icon's Continue label (property 22, with its NUL) and default button (property 59).
bool statement_continue_label(Parser& p, const Tokens& t)
{
    if (!want_count(p, t, 2) || t[1].kind != Token::kText)
        return fail(p, "continue-label takes a text");
    if (current_icon(p).parent >= 0)
        return fail(p, "continue-label is an option of the top icon");
    PieceIcon::Prop prop { 22, std::vector<uint8_t>(t[1].text.begin(), t[1].text.end()) };
    prop.data.push_back(0);
    current_icon(p).props.push_back(std::move(prop));
    return true;
}
bool statement_default_button_style(Parser& p, const Tokens& t)
{
    PieceIcon::Prop prop { 59, {} };
    if (!want_count(p, t, 2) || !small_numbers(p, t, 1, 1, prop.data))
        return false;
    if (current_icon(p).parent >= 0)
        return fail(p, "default-button-style is an option of the top icon");
    current_icon(p).props.push_back(std::move(prop));
    return true;
}

// answer [ignore-case] [ignore-punct] [ignore-spaces] [ignore-surplus] [ignore-order]
// [incremental] [anything] [min-words EXPR]: a text response's layout byte 1 and property
// 1035; the title is the pattern
bool statement_answer(Parser& p, const Tokens& t)
{
    if (!want_response(p, t))
        return false;
    if (current_icon(p).layout_class != 2)
        return fail(p, "only text responses take an answer");
    static const struct {
        const char* word;
        uint32_t descriptor;
    } kFlags[] = {
        { "ignore-case", 0x1010780 },
        { "ignore-punct", 0x1010640 },
        { "ignore-spaces", 0x1010520 },
        { "ignore-surplus", 0x1010410 },
        { "ignore-order", 0x1010308 },
        { "incremental", 0x1010204 },
        { "anything", 0x1010102 },
    };
    for (size_t at = 1; at < t.size(); at++) {
        if (t[at].kind == Token::kWord && t[at].text == "min-words" && at + 1 < t.size()) {
            if (!add_expression(p, t[++at], kPropAnswerMinWords))
                return false;
            continue;
        }
        bool known = false;
        for (const auto& flag : kFlags)
            if (t[at].kind == Token::kWord && t[at].text == flag.word) {
                current_icon(p).attrs.push_back({ flag.descriptor, 1 });
                known = true;
            }
        if (!known)
            return fail(p, "unknown answer option '" + t[at].text + "'");
    }
    return true;
}

bool statement_active(Parser& p, const Tokens& t)
{
    return want_response(p, t) && want_count(p, t, 2) && add_expression(p, t[1], kPropRespActive);
}

bool statement_score(Parser& p, const Tokens& t)
{
    return want_response(p, t) && want_count(p, t, 2) && add_expression(p, t[1], kPropRespScore);
}

enum : uint32_t {
    kOptTimeInterrupt = 0x1010430, // TimeLimit: byte 1 bits 4-5
    kOptTimeRestart = 0x1010640,
    kOptTimeShow = 0x1010780,
    kOptConditionAuto = 0x10106C0,
    kOptDecisionBranch = 0x2000318,
    kOptDecisionRepeat = 0x20005E0,
    kOptDecisionReset = 0x2000102,
    kOptDecisionShowTime = 0x2000204,
};
enum : uint16_t {
    kPropClockAt = 7,
    kPropRespTime = 1009,
    kPropRespTries = 1010,
};

// time-limit EXPR [restart] [show] [interrupt N]
bool statement_time_limit(Parser& p, const Tokens& t)
{
    if (!want_response(p, t) || t.size() < 2 || !add_expression(p, t[1], kPropRespTime))
        return p.error.empty() ? fail(p, "time-limit takes seconds") : false;
    for (size_t at = 2; at < t.size(); at++) {
        int64_t option = 0;
        if (t[at].text == "restart" && t[at].kind == Token::kWord) {
            current_icon(p).attrs.push_back({ kOptTimeRestart, 1 });
        } else if (t[at].text == "show" && t[at].kind == Token::kWord) {
            current_icon(p).attrs.push_back({ kOptTimeShow, 1 });
        } else if (t[at].text == "interrupt" && t[at].kind == Token::kWord && at + 1 < t.size()) {
            if (!want_number(p, t[++at], 0, 3, option))
                return false;
            current_icon(p).attrs.push_back({ kOptTimeInterrupt, uint32_t(option) });
        } else {
            return fail(p, "unknown time-limit option '" + t[at].text + "'");
        }
    }
    return true;
}

// clock-at X Y: property 7, the centre of the clock's face
bool statement_clock_at(Parser& p, const Tokens& t)
{
    PieceIcon::Prop prop { kPropClockAt, {} };
    return want_count(p, t, 3) && small_numbers(p, t, 1, 2, prop.data)
        && add_property(p, std::move(prop));
}

bool statement_tries_limit(Parser& p, const Tokens& t)
{
    return want_response(p, t) && want_count(p, t, 2) && add_expression(p, t[1], kPropRespTries);
}

// condition EXPR [auto N]
bool statement_condition(Parser& p, const Tokens& t)
{
    if (!want_response(p, t) || (t.size() != 2 && t.size() != 4)
        || !add_expression(p, t[1], kPropRespCondition))
        return p.error.empty() ? fail(p, "condition takes an expression [auto N]") : false;
    if (t.size() == 2)
        return true;
    int64_t mode = 0;
    if (t[2].text != "auto" || !want_number(p, t[3], 0, 3, mode))
        return p.error.empty() ? fail(p, "condition takes an expression [auto N]") : false;
    current_icon(p).attrs.push_back({ kOptConditionAuto, uint32_t(mode) });
    return true;
}

// area-expr left|top|width|height EXPR: properties 1040-1043 and the class's flag
bool statement_area_expr(Parser& p, const Tokens& t)
{
    uint32_t which = 0;
    if (!want_response(p, t) || !want_count(p, t, 3)
        || !one_of(p, t[1], { "left", "top", "width", "height" }, which))
        return false;
    uint32_t flag = 0;
    switch (current_icon(p).layout_class) {
    case 3: flag = 0x10B0204; break;
    case 4: flag = 0x1090410; break;
    case 7: flag = 0x10B0520; break;
    default: return fail(p, "only hot spots, targets and buttons take an area by expressions");
    }
    bool flagged = false;
    for (const PieceIcon::Attr& attr : current_icon(p).attrs)
        flagged = flagged || attr.descriptor == flag;
    if (!flagged)
        current_icon(p).attrs.push_back({ flag, 1 });
    return add_expression(p, t[2], uint16_t(kPropRespAreaLeft + which));
}

// decision [branch B] [repeat R] [reset-paths] [show-time] [count E] [until E] [path E] [time E]
bool statement_decision(Parser& p, const Tokens& t)
{
    if (!want_kind(p, t, { 5 }))
        return false;
    for (size_t at = 1; at < t.size(); at++) {
        const Token& word = t[at];
        uint32_t n = 0;
        if (word.kind == Token::kWord && (word.text == "reset-paths" || word.text == "show-time")) {
            current_icon(p).attrs.push_back(
                { word.text == "reset-paths" ? kOptDecisionReset : kOptDecisionShowTime, 1 });
            continue;
        }
        if (at + 1 >= t.size())
            return fail(p, "unknown decision option '" + word.text + "'");
        const Token& value = t[++at];
        if (word.text == "branch") {
            if (!one_of(p, value, { "sequential", "random-untaken", "random", "calculated" }, n))
                return false;
            current_icon(p).attrs.push_back({ kOptDecisionBranch, n });
        } else if (word.text == "repeat") {
            // repeat value 1 has no name: it takes no path
            if (!one_of(p, value, { "once", "all", "times", "until-input", "until-true" }, n))
                return false;
            current_icon(p).attrs.push_back({ kOptDecisionRepeat, n == 0 ? 0 : n + 1 });
        } else if (word.text == "count" || word.text == "until" || word.text == "path"
            || word.text == "time") {
            uint16_t tag = word.text == "count" ? kPropDecisionCount
                : word.text == "until"          ? kPropDecisionUntil
                : word.text == "path"           ? kPropDecisionPath
                                                : kPropDecisionTime;
            if (!add_expression(p, value, tag))
                return false;
        } else {
            return fail(p, "unknown decision option '" + word.text + "'");
        }
    }
    return true;
}

// interaction [erase N] [pause]
bool statement_interaction(Parser& p, const Tokens& t)
{
    if (!want_kind(p, t, { kPieceInteraction }))
        return false;
    for (size_t at = 1; at < t.size(); at++) {
        int64_t erase = 0;
        if (t[at].text == "pause" && t[at].kind == Token::kWord) {
            current_icon(p).attrs.push_back({ kOptPause, 1 });
        } else if (t[at].text == "erase" && t[at].kind == Token::kWord && at + 1 < t.size()) {
            if (!want_number(p, t[++at], 0, 3, erase))
                return false;
            current_icon(p).attrs.push_back({ kOptInteractionErase, uint32_t(erase) });
        } else {
            return fail(p, "unknown interaction option '" + t[at].text + "'");
        }
    }
    return true;
}

// entry [rect L T R B] [limit EXPR] [judge-when-full] [ignore-empty] [erase-entry] [marker]
// [end-keys "KEYS"]: an Interaction's entry field, properties 13, 1006 and 10, class byte 7
bool statement_entry(Parser& p, const Tokens& t)
{
    static const struct {
        const char* word;
        uint32_t descriptor;
    } kFlags[] = {
        { "judge-when-full", 0x2070001 },
        { "ignore-empty", 0x2070102 },
        { "erase-entry", 0x2070204 },
        { "marker", 0x2070308 },
    };
    if (!want_kind(p, t, { kPieceInteraction }))
        return false;
    for (size_t at = 1; at < t.size(); at++) {
        const std::string& word = t[at].text;
        bool is_word = t[at].kind == Token::kWord;
        if (is_word && word == "rect") {
            PieceIcon::Prop prop { kPropEntryRect, {} };
            if (!small_numbers(p, t, at + 1, 4, prop.data) || !add_property(p, std::move(prop)))
                return false;
            at += 4;
            continue;
        }
        if (is_word && word == "limit" && at + 1 < t.size()) {
            if (!add_expression(p, t[++at], kPropEntryLimit))
                return false;
            continue;
        }
        if (is_word && word == "end-keys" && at + 1 < t.size()) {
            if (t[++at].kind != Token::kText)
                return fail(p, "end-keys takes a quoted key list");
            PieceIcon::Prop prop { kPropKeyList,
                std::vector<uint8_t>(t[at].text.begin(), t[at].text.end()) };
            prop.data.push_back(0);
            if (!add_property(p, std::move(prop)))
                return false;
            continue;
        }
        bool known = false;
        for (const auto& flag : kFlags)
            if (is_word && word == flag.word) {
                current_icon(p).attrs.push_back({ flag.descriptor, 1 });
                known = true;
            }
        if (!known)
            return fail(p, "unknown entry option '" + word + "'");
    }
    return true;
}

} // namespace pmd
