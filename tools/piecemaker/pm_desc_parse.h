// The description reader's own parts, shared by the files that read its sections: the
// tokenizer and parser state, and every section's statements for the statement tables.
#pragma once
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/icons/display/icon_display_position.h"
#include "runtime/icons/motion/motion_icon.h"
#include "runtime/pieces/piece.h"
#include "tools/piecemaker/piece/pm_piece.h"
#include "tools/piecemaker/records/pm_calc.h"
#include "tools/piecemaker/records/pm_edit_text.h"
#include "tools/piecemaker/records/pm_movie.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace pmd {

// Attribute descriptors and properties the icon options write (other sections write some too).
enum : uint32_t {
    // The option descriptors are 32-bit and the property tags below are 16-bit, in two separate
    // enums. So kOptPositioning and kPropPoint both being 5 does not make them the same key: which
    // enum a value comes from decides what it names.
    kOptPositioning = 5, // computed: the field of the icon's kind
    kOptNoAutoErase = 9,
    kOptDirectToScreen = 10,
    kOptContentRecord = 0x4040002,
    kOptErasePrevious = 0x2030001,
    kOptWaitButton = 0x2000520,
    kOptWaitKey = 0x2000640,
    kOptWaitClick = 0x2000780,
    kOptWaitCountdown = 0x2000410,
    kOptEraseMode = 0x20105E0,
    kOptPresetSize = 0x20004F0,
    kOptTitleBar = 0x2000102,
    kOptMenuBar = 0x2000204,
    kOptCentre = 0x2080780,
    kOptMovable = 0x20306C0,
    kOptMotionConcurrency = 0x200020C,
    kOptMotionTiming = 0x2010780,
    kOptMotionRange = 0x2000003,
    kOptAssetInk = 0x2070470,
    kOptAssetMade = 0x2070780, // the asset's new media was made and its properties saved
};
// Property tags are uint16_t. This is the same type as EditTextBlock::prop_tag and as the tag
// parameter of add_calculation and add_expression, so these values pass to them without narrowing.
enum : uint16_t {
    kPropPoint = 5,
    kPropReference = 12,
    kPropPath = 15,
    kPropCorners = 16,
    kPropWaitTime = 1007,
    kPropAssetType = 74,
    kPropAssetSize = 75,
    kPropAssetProps = 76,
    kPropAssetForeground = 79,
    kPropAssetBackground = 80,
};

// One lexical unit of a description line. The kind decides which field carries meaning: text for
// kWord and kText, number for kNumber. A default Token is a word with empty text and number 0.
struct Token {
    enum Kind { kWord, kNumber, kText } kind = kWord;
    std::string text; // a word or a text's bytes
    int64_t number = 0;
};

// The state that every statement and content function receives by reference, carried from one line
// to the next while a description is read. Because piece is a reference member, the struct has no
// default constructor. It must be built with its PieceDescription given, and that description must
// outlive the Parser.
struct Parser {
    std::string folder;
    PieceDescription& piece;
    // A raw pointer that defaults to nullptr. Code that uses it must check it first, because
    // nullptr means no record block is open.
    PieceRecord* record = nullptr; // the record block being read, if any
    int line = 0;
    std::string error;
    // Holds indices of type size_t rather than references or pointers, and is used as a stack.
    // back() is the innermost open icon block, so blocks must be closed in reverse order of
    // opening.
    std::vector<size_t> open_icons; // icons whose '{' block is being read, innermost last
    // The edit-text block being read: for a picture's text record, or a property (tag).
    struct EditTextBlock {
        PmEditText text;
        uint16_t prop_tag = 0; // 0: the picture's record
    };
    // Empty while no edit-text block is open. Because it is a single optional, at most one
    // edit-text block can be open at a time.
    std::optional<EditTextBlock> edit_text;
    // The movie-frames block being read: its options and frames, each with its line.
    struct MovieBlock {
        PmMovieOptions options;
        std::vector<PmMovieFrame> frames;
        // lines[i] holds the line of frames[i]. Each frame appended needs its line appended too,
        // so that the two vectors keep the same length.
        std::vector<int> lines;
    };
    // Empty outside a movie-frames block. Like edit_text, it allows only one such block to be open
    // at once.
    std::optional<MovieBlock> movie;
};

using Tokens = std::vector<Token>;

using ContentFn = bool (*)(Parser&, const Tokens&, size_t first_argument);

// One entry of a content table: a name paired with the function that reads the arguments after it.
// Only functions of exactly the ContentFn shape can be entries. content_text and content_numbers
// take an extra with_nul or width parameter, so they cannot be entries themselves.
// content_text_plain, content_text_nul, content_u8, content_u16 and content_u32 do have the entry
// shape.
struct Content {
    // A plain C string that the entry does not own. It must point to storage that outlives the
    // table, such as a string literal.
    const char* name;
    ContentFn handler;
};

bool fail(Parser& p, const std::string& message);
int hex_value(char c);
// at is a non-const reference, so read_text may move it along line as it reads. The caller then
// continues from wherever it is left.
bool read_text(const std::string& line, size_t& at, std::string& out);
bool read_number(const std::string& word, int64_t& out);
bool tokenize(Parser& p, const std::string& line, std::vector<Token>& out);
bool want_count(Parser& p, const Tokens& t, size_t count);
// low and high bound the accepted value. The result comes back through out as int64_t, whatever
// the bounds.
bool want_number(Parser& p, const Token& t, int64_t low, int64_t high, int64_t& out);
// The word list is an initializer_list of C strings, and the choice comes back through a uint32_t.
// This is the same width as the kOpt descriptors.
bool one_of(Parser& p, const Token& t, std::initializer_list<const char*> words, uint32_t& out);
std::string resolve(const Parser& p, const std::string& name);
bool hex_bytes(Parser& p, const std::string& text, std::vector<uint8_t>& out);
bool content_hex(Parser& p, const Tokens& t, size_t at);
bool content_text(Parser& p, const Tokens& t, size_t at, bool with_nul);
bool content_text_plain(Parser& p, const Tokens& t, size_t at);
bool content_text_nul(Parser& p, const Tokens& t, size_t at);
bool content_numbers(Parser& p, const Tokens& t, size_t at, int width);
bool content_u8(Parser& p, const Tokens& t, size_t at);
bool content_u16(Parser& p, const Tokens& t, size_t at);
bool content_u32(Parser& p, const Tokens& t, size_t at);
bool content_zeros(Parser& p, const Tokens& t, size_t at);
bool content_file(Parser& p, const Tokens& t, size_t at);
// Takes no Parser, so it can neither report an error nor change the reading state. It only
// inspects the tokens.
bool opens_block(const Tokens& t);
bool start_picture_edit_text(Parser& p, const Tokens& t, size_t at);
bool edit_text_line(Parser& p, const Tokens& t);
bool content_picture(Parser& p, const Tokens& t, size_t at);
bool word_choice(
    Parser& p, const Tokens& t, const char* first, const char* second, bool& is_second);
bool statement_kind(Parser& p, const Tokens& t);
bool statement_format(Parser& p, const Tokens& t);
bool statement_kind_version(Parser& p, const Tokens& t);
bool statement_order(Parser& p, const Tokens& t);
bool statement_directory(Parser& p, const Tokens& t);
bool statement_padding(Parser& p, const Tokens& t);
bool statement_program(Parser& p, const Tokens& t);
// at is passed by reference, so the caller resumes from wherever read_order leaves it. foreign is
// a second result returned through a reference.
bool read_order(Parser& p, const Tokens& t, size_t& at, bool& foreign);
bool statement_record(Parser& p, const Tokens& t);
bool read_contents(Parser& p, const Tokens& t, size_t at, std::vector<uint8_t>& out);
// Like read_order, takes at by reference, so several options on one line can be read one after
// another from the same position. Each option is applied to the icon passed in.
bool icon_option(Parser& p, const Tokens& t, size_t& at, PieceIcon& icon);
bool statement_icon(Parser& p, const Tokens& t);
bool statement_close(Parser& p, const Tokens& t);
bool statement_attr(Parser& p, const Tokens& t);
bool statement_prop(Parser& p, const Tokens& t);
bool statement_chunks(Parser& p, const Tokens& t);
bool statement_keywords(Parser& p, const Tokens& t);
bool statement_word_index(Parser& p, const Tokens& t);
bool statement_bytes(Parser& p, const Tokens& t);
bool statement_links(Parser& p, const Tokens& t);
bool statement_kind_block(Parser& p, const Tokens& t);
bool statement_node_count(Parser& p, const Tokens& t);
bool statement_title_hash(Parser& p, const Tokens& t);
bool statement_library(Parser& p, const Tokens& t);
bool statement_function(Parser& p, const Tokens& t);
bool statement_node_storage(Parser& p, const Tokens& t);
bool statement_dir(Parser& p, const Tokens& t);
bool statement_dir_bytes(Parser& p, const Tokens& t);
// Returns four results through references: number, scheme, foreign and at. The caller reads any
// remaining tokens from at.
bool record_head(
    Parser& p, const Tokens& t, uint32_t& number, uint16_t& scheme, bool& foreign, size_t& at);
bool statement_styles(Parser& p, const Tokens& t);
bool statement_style_name(Parser& p, const Tokens& t);
bool statement_style_font(Parser& p, const Tokens& t);
bool statement_style(Parser& p, const Tokens& t);
bool statement_font_map(Parser& p, const Tokens& t);
bool statement_font_map_line(Parser& p, const Tokens& t);
bool statement_font_map_field(Parser& p, const Tokens& t);
bool statement_var(Parser& p, const Tokens& t);
bool statement_cursor(Parser& p, const Tokens& t);
bool statement_buttons(Parser& p, const Tokens& t);
bool statement_button(Parser& p, const Tokens& t);
bool statement_button_state(Parser& p, const Tokens& t);
bool statement_button_sounds(Parser& p, const Tokens& t);
bool statement_button_sound_field(Parser& p, const Tokens& t);
bool statement_name_dict(Parser& p, const Tokens& t);
// tag has the 16-bit type of the kProp tags, and kind is a PmCalcKind. text_at is an index into t,
// not a token.
bool add_calculation(Parser& p, const Tokens& t, size_t text_at, uint16_t tag, PmCalcKind kind);
bool statement_calc(Parser& p, const Tokens& t);
bool statement_code(Parser& p, const Tokens& t);
bool dependency_value(Parser& p, const Token& t, int64_t& out);
bool statement_deps(Parser& p, const Tokens& t);
bool add_property(Parser& p, PieceIcon::Prop prop);
bool statement_asset(Parser& p, const Tokens& t);
bool want_kind(Parser& p, const Tokens& t, std::initializer_list<int> kinds);
bool add_expression(Parser& p, const Token& value, uint16_t tag);
// Takes both a start index and a count, and writes its bytes into out as uint8_t values.
bool small_numbers(Parser& p, const Tokens& t, size_t at, size_t count, std::vector<uint8_t>& out);
bool icon_reference(Parser& p, const Token& t, PieceIcon::Prop& prop);
bool statement_content(Parser& p, const Tokens& t);
bool statement_positioning(Parser& p, const Tokens& t);
bool statement_point(Parser& p, const Tokens& t);
bool statement_corners(Parser& p, const Tokens& t);
bool statement_reference(Parser& p, const Tokens& t);
bool statement_position(Parser& p, const Tokens& t);
bool statement_layer(Parser& p, const Tokens& t);
bool statement_path(Parser& p, const Tokens& t);
bool statement_motion(Parser& p, const Tokens& t);
bool statement_movable(Parser& p, const Tokens& t);
// descriptor has the uint32_t type of the kOpt descriptors above. kinds lists icon kinds as int,
// the same form that want_kind accepts.
bool flag(Parser& p, const Tokens& t, std::initializer_list<int> kinds, uint32_t descriptor);
bool statement_erase_previous(Parser& p, const Tokens& t);
bool statement_direct(Parser& p, const Tokens& t);
bool statement_no_auto_erase(Parser& p, const Tokens& t);
bool statement_wait(Parser& p, const Tokens& t);
bool statement_erase(Parser& p, const Tokens& t);
bool statement_video(Parser& p, const Tokens& t);
// Takes the header vector by value, so a caller can move its bytes in rather than copy them.
bool add_sound_header(Parser& p, std::vector<uint8_t> header);
bool statement_sound(Parser& p, const Tokens& t);
bool statement_sound_header(Parser& p, const Tokens& t);
bool statement_sound_chunks(Parser& p, const Tokens& t);
bool statement_sound_file(Parser& p, const Tokens& t);
bool statement_play(Parser& p, const Tokens& t);
bool statement_repeat(Parser& p, const Tokens& t);
bool statement_rate(Parser& p, const Tokens& t);
bool statement_when(Parser& p, const Tokens& t);
bool statement_movie(Parser& p, const Tokens& t);
bool statement_movie_frames(Parser& p, const Tokens& t);
bool statement_movie_file(Parser& p, const Tokens& t);
bool movie_frames_line(Parser& p, const Tokens& t);
bool statement_transition(Parser& p, const Tokens& t);
bool statement_navigate(Parser& p, const Tokens& t);
bool statement_window(Parser& p, const Tokens& t);
bool statement_course_management(Parser& p, const Tokens& t);
bool want_response(Parser& p, const Tokens& t);
// descriptor has the 32-bit type of the kOpt values, and first is a uint32_t alongside the list of
// words.
bool response_choice(Parser& p, const Tokens& t, uint32_t descriptor,
    std::initializer_list<const char*> words, uint32_t first);
bool statement_branch(Parser& p, const Tokens& t);
bool statement_status(Parser& p, const Tokens& t);
bool response_flag(Parser& p, const Tokens& t, uint32_t descriptor);
bool statement_perpetual(Parser& p, const Tokens& t);
bool statement_mark(Parser& p, const Tokens& t);
bool statement_erase_moment(Parser& p, const Tokens& t);
bool statement_area(Parser& p, const Tokens& t);
bool statement_keys(Parser& p, const Tokens& t);
bool statement_suspend_events(Parser& p, const Tokens& t);
bool statement_event_map(Parser& p, const Tokens& t);
bool statement_pointer(Parser& p, const Tokens& t);
bool statement_in_area(Parser& p, const Tokens& t);
bool statement_button_style(Parser& p, const Tokens& t);
bool statement_default_button(Parser& p, const Tokens& t);
bool statement_show_inactive(Parser& p, const Tokens& t);
bool statement_continue_place(Parser& p, const Tokens& t);
bool statement_continue_label(Parser& p, const Tokens& t);
bool statement_default_button_style(Parser& p, const Tokens& t);
bool statement_answer(Parser& p, const Tokens& t);
bool statement_active(Parser& p, const Tokens& t);
bool statement_score(Parser& p, const Tokens& t);
bool statement_time_limit(Parser& p, const Tokens& t);
bool statement_clock_at(Parser& p, const Tokens& t);
bool statement_tries_limit(Parser& p, const Tokens& t);
bool statement_condition(Parser& p, const Tokens& t);
bool statement_area_expr(Parser& p, const Tokens& t);
bool statement_decision(Parser& p, const Tokens& t);
bool statement_interaction(Parser& p, const Tokens& t);
bool statement_entry(Parser& p, const Tokens& t);
bool parse_line(Parser& p, const Tokens& t);

// Returns a reference rather than a pointer, so there is no null result for callers to test.
PieceIcon& current_icon(Parser& p);
// Returns a pointer to a const Content, so callers can read an entry and call its handler but
// cannot change the table.
const Content* find_content(const std::string& name);

} // namespace pmd
