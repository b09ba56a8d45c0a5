#include "tools/piecemaker/pm_desc.h"

#include "platform/kernel/byte_io.h"
#include "platform/sound/stream.h"
#include "runtime/display/draw/curve.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/resp_hot_keys.h"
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

bool fail(Parser& p, const std::string& message)
{
    p.error = "line " + std::to_string(p.line) + ": " + message;
    return false;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower(uint8_t(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A quoted text from at (just after the quote); escapes \n \r \t \0 \\ \" \xHH.
bool read_text(const std::string& line, size_t& at, std::string& out)
{
    while (at < line.size() && line[at] != '"') {
        char c = line[at++];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at >= line.size())
            return false;
        char e = line[at++];
        static const char kFrom[] = "nrt0\\\"";
        static const char kTo[] = "\n\r\t\0\\\"";
        if (const char* found = e ? std::strchr(kFrom, e) : nullptr) {
            out += kTo[found - kFrom];
        } else if (e == 'x' && at + 1 < line.size() && hex_value(line[at]) >= 0
            && hex_value(line[at + 1]) >= 0) {
            out += char(hex_value(line[at]) << 4 | hex_value(line[at + 1]));
            at += 2;
        } else {
            return false;
        }
    }
    if (at >= line.size())
        return false;
    at++;
    return true;
}

bool read_number(const std::string& word, int64_t& out)
{
    size_t at = 0;
    bool negative = !word.empty() && word[0] == '-';
    if (negative)
        at = 1;
    int base = word.compare(at, 2, "0x") == 0 ? 16 : 10;
    if (base == 16)
        at += 2;
    if (at >= word.size())
        return false;
    uint64_t value = 0;
    for (; at < word.size(); at++) {
        int digit = hex_value(word[at]);
        if (digit < 0 || digit >= base || value > (uint64_t(1) << 40))
            return false;
        value = value * uint64_t(base) + uint64_t(digit);
    }
    out = negative ? -int64_t(value) : int64_t(value);
    return true;
}

bool tokenize(Parser& p, const std::string& line, std::vector<Token>& out)
{
    for (size_t at = 0; at < line.size();) {
        char c = line[at];
        if (std::isspace(uint8_t(c))) {
            at++;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Token token { Token::kText, {}, 0 };
            at++;
            if (!read_text(line, at, token.text))
                return fail(p, "unfinished text or bad escape");
            out.push_back(token);
        } else {
            size_t end = at;
            while (end < line.size() && !std::isspace(uint8_t(line[end])) && line[end] != '"'
                && line[end] != '#')
                end++;
            Token token { Token::kWord, line.substr(at, end - at), 0 };
            if (read_number(token.text, token.number))
                token.kind = Token::kNumber;
            out.push_back(token);
            at = end;
        }
    }
    return true;
}

bool want_count(Parser& p, const Tokens& t, size_t count)
{
    return t.size() == count
        ? true
        : fail(p, "'" + t[0].text + "' takes " + std::to_string(count - 1) + " argument(s)");
}

bool want_number(Parser& p, const Token& t, int64_t low, int64_t high, int64_t& out)
{
    if (t.kind != Token::kNumber || t.number < low || t.number > high)
        return fail(p,
            "expected a number from " + std::to_string(low) + " to " + std::to_string(high)
                + ", got '" + t.text + "'");
    out = t.number;
    return true;
}

// A word of the list: its index, else a message.
bool one_of(Parser& p, const Token& t, std::initializer_list<const char*> words, uint32_t& out)
{
    uint32_t n = 0;
    for (const char* word : words) {
        if (t.kind == Token::kWord && t.text == word) {
            out = n;
            return true;
        }
        n++;
    }
    return fail(p, "unknown option '" + t.text + "'");
}

std::string resolve(const Parser& p, const std::string& name)
{
    return name.empty() || name[0] == '/' || p.folder.empty() ? name : p.folder + "/" + name;
}

using StatementFn = bool (*)(Parser&, const Tokens&);

struct Statement {
    const char* name;
    StatementFn handler;
};

const Statement kStatements[] = {
    { "kind", statement_kind }, // PCRS, PLIB, WSTU, VCRS, VLIB, VMOD, VCLP, or any four characters
    { "format", statement_format }, // the format number (22)
    { "kind-version",
        statement_kind_version }, // the kind header's layout version (-8; -6 for WSTU)
    { "order", statement_order }, // little (native) or big (the other byte order)
    { "directory", statement_directory }, // packaged or editable
    { "padding", statement_padding }, // zero directory entries after the last one
    { "program", statement_program }, // append the piece to this program file
    { "record", statement_record },
    { "icon", statement_icon }, // a top icon, with its block of children and options
    { "node-count", statement_node_count }, // the node directory's word 0
    { "title-hash", statement_title_hash }, // on (default) or off
    { "node-storage", statement_node_storage }, // raw or zlib for every node record
    { "dir", statement_dir }, // a node directory word by hand
    { "dir-bytes", statement_dir_bytes }, // a shorter stored node directory
    { "library", statement_library }, // a library the icons link to: "PATH" or internal
    { "function", statement_function }, // a user function of a user-code library
    { "styles", statement_styles }, // the text-style record (type 25, directory word 25)
    { "style-name", statement_style_name }, // an entry of its names block
    { "style-font", statement_style_font }, // an entry of its fonts block
    { "style", statement_style }, // a stored style
    { "font-map", statement_font_map }, // the font-map record (type 40, directory word 37)
    { "font-map-line", statement_font_map_line }, // a FONTMAP.TXT line it holds
    { "font-map-field", statement_font_map_field }, // a field by hand
    { "var", statement_var }, // a user variable: its name and initial value
    { "name-dict", statement_name_dict }, // the stored name dictionary of the variables
    { "cursor", statement_cursor }, // a custom cursor (the cursor list, directory word 24)
    { "buttons", statement_buttons }, // the button set (type 16, directory word 31)
    { "button", statement_button }, // a button of it
    { "state", statement_button_state }, // a state of the last button
    { "button-sounds", statement_button_sounds }, // a sound record (type 17)
    { "button-sound-field", statement_button_sound_field }, // a field of it
};

// Inside an icon's block.
const Statement kIconStatements[] = {
    { "icon", statement_icon }, // a child
    { "}", statement_close }, { "attr", statement_attr }, // an attribute by descriptor
    { "prop", statement_prop }, // a property: tag and content
    { "chunks", statement_chunks }, // property 35 from record numbers
    { "keywords", statement_keywords }, // the keyword record's entry
    { "word-index", statement_word_index }, // the word-index record's entry
    { "bytes", statement_bytes }, // raw bytes of the layout or kind block
    { "kind-block", statement_kind_block }, // the kind block's least size
    { "links", statement_links }, // stored links by hand
    { "calc", statement_calc }, // a Calc icon's statements, compiled
    { "code", statement_code }, // one expression, compiled into a property
    { "deps", statement_deps }, // the events a property's value depends on
    { "content", statement_content }, // the record of the icon's picture
    { "asset", statement_asset }, // a Sprite icon's asset type, size, colours, ink, properties
    { "positioning", statement_positioning }, // the position rule
    { "point", statement_point }, // property 5: where the picture's top-left goes
    { "reference", statement_reference }, // property 12: placed by another icon's object
    { "corners", statement_corners }, // property 16: the line or area
    { "position", statement_position }, // properties 1025-1030: the position's expressions
    { "layer", statement_layer }, // property 1044: the layer's expression
    { "path", statement_path }, // property 15: the motion path
    { "motion", statement_motion }, // a Motion icon's timing, range and expressions
    { "movable", statement_movable }, // how the learner may drag the display
    { "erase-previous", statement_erase_previous }, // erase what lies on the layer and above
    { "direct-to-screen", statement_direct }, // the object lives on the screen plane
    { "no-auto-erase", statement_no_auto_erase }, // containers leave the object alone
    { "wait", statement_wait }, // a Wait icon's time limit and what ends it early
    { "erase", statement_erase }, // an Erase icon's mode and list
    { "window", statement_window }, // the top icon's window: size preset, bars, title
    { "course-management", statement_course_management }, // the top icon's reports at the quit
    { "video", statement_video }, // a Video icon's frames, playing, overlay and controller
    { "sound", statement_sound }, // property 54 and the header record from a WAVE file
    { "sound-header", statement_sound_header }, // the header record alone
    { "sound-chunks", statement_sound_chunks }, // the header and the samples as chunk records
    { "sound-file", statement_sound_file }, // an outside sound: property 73 and its path
    { "play", statement_play }, // wait, concurrent or perpetual
    { "repeat", statement_repeat }, // once, times EXPR or until EXPR
    { "rate", statement_rate }, // property 1020: percent of normal speed
    { "when", statement_when }, // property 1021: the sound plays when it is true
    { "movie", statement_movie }, // a Movie icon's playing options and expressions
    { "movie-frames", statement_movie_frames }, // a frame-sequence movie from BMP files
    { "movie-file", statement_movie_file }, // an outside movie played by a movie driver
    { "transition", statement_transition }, // the effect and its timing
    { "interaction", statement_interaction }, // an Interaction's erase and pause options
    { "entry", statement_entry }, // an Interaction's entry field: place, limit, options, end keys
    { "branch", statement_branch }, // a response's branch kind
    { "status", statement_status }, // correct or wrong
    { "perpetual", statement_perpetual }, // the response is judged after its interaction is left
    { "erase-moment", statement_erase_moment }, // when the response's displays are erased
    { "area", statement_area }, // the stored area rectangle
    { "mark", statement_mark }, // a hot spot's match mark
    { "keys", statement_keys }, // property 10: the key list
    { "event-map", statement_event_map }, // properties 77, 78: a sender and its events
    { "suspend-events", statement_suspend_events }, // plug-in events held while it runs
    { "pointer", statement_pointer }, // bytes 9-10: the cursor over the area
    { "in-area", statement_in_area }, // byte 11 bit 5
    { "button-style", statement_button_style }, // bytes 12-13: a Button response's style
    { "default-button", statement_default_button }, // byte 11 bit 7: Enter presses it
    { "show-inactive", statement_show_inactive }, // byte 11 bit 6: disabled, not hidden
    { "continue-place", statement_continue_place }, // property 6: the Continue button's place
    { "continue-label", statement_continue_label }, // property 22 of the top icon
    { "default-button-style", statement_default_button_style }, // property 59 of the top icon
    { "active", statement_active }, // property 1008: the active condition
    { "score", statement_score }, // property 1056: what a match adds to the score
    { "time-limit", statement_time_limit }, // property 1009 and the clock's options
    { "clock-at", statement_clock_at }, // property 7: where the clock's face is
    { "tries-limit", statement_tries_limit }, // property 1010
    { "answer", statement_answer }, // a text response's options and property 1035
    { "condition", statement_condition }, // property 1011 and the automatic option
    { "area-expr", statement_area_expr }, // properties 1040-1043 and the class's flag
    { "decision", statement_decision }, // a Decision's branching, repeat and expressions
    { "navigate", statement_navigate }, // a Navigate icon's kind, page and options
};

bool parse_line(Parser& p, const Tokens& t)
{
    if (p.edit_text)
        return edit_text_line(p, t);
    if (p.movie)
        return movie_frames_line(p, t);
    if (p.record) {
        if (t[0].text == "end")
            return t.size() == 1 ? (p.record = nullptr, true) : fail(p, "'end' stands alone");
        const Content* content = find_content(t[0].text);
        return content ? content->handler(p, t, 1) : fail(p, "unknown content '" + t[0].text + "'");
    }
    if (!p.open_icons.empty()) {
        for (const Statement& s : kIconStatements)
            if (t[0].text == s.name)
                return s.handler(p, t);
        return fail(p, "unknown icon statement '" + t[0].text + "'");
    }
    for (const Statement& s : kStatements)
        if (t[0].text == s.name)
            return s.handler(p, t);
    return fail(p, "unknown statement '" + t[0].text + "'");
}

} // namespace pmd

using namespace pmd;

bool pm_parse(
    const std::string& text, const std::string& folder, PieceDescription& out, std::string& error)
{
    out = PieceDescription {};
    out.magic = kKindPiece;
    Parser p { folder, out, nullptr, 0, {}, {}, {}, {} };
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        p.line++;
        Tokens tokens;
        if (!tokenize(p, line, tokens) || (!tokens.empty() && !parse_line(p, tokens))) {
            error = p.error;
            return false;
        }
    }
    if (p.edit_text) {
        error = "an edit-text block has no '}'";
        return false;
    }
    if (p.movie) {
        error = "a movie-frames block has no '}'";
        return false;
    }
    if (p.record) {
        error = "record " + std::to_string(p.record->number) + " has no 'end'";
        return false;
    }
    if (!p.open_icons.empty()) {
        error = "the icon of line " + std::to_string(current_icon(p).line) + " has no '}'";
        return false;
    }
    if (!pm_text_build(out, error))
        return false;
    return out.nodes.icons.empty() || pm_icons_build(out, error);
}
