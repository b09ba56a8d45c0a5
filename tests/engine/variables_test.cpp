// The variable store over a piece with variables: initial values, names, strings inline and
// in records of their own, custom variables, per-icon values, the array, and a save followed
// by a resume.
#include "engine_fixture.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "platform/kernel/memory.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/vars/var.h"
#include "runtime/engine/vars/var_names.h"
#include "runtime/text/charmap.h"
#include "tools/piecemaker/pm_dump.h"

#include <fstream>

namespace enginetest {
namespace {

// Checks the variable store by building pieces from text with vars_piece or literal descriptions,
// opening them through the fixture, and reading values back with var_get as strings made by shown.
// A save and resume happen in one of two ways. send_state passes a state buffer of kVarStateSize
// bytes to the variables slot as a Save or Restore message. close_piece followed by reopen runs a
// full save and resume through the learner's record file. Record numbers from record_of are probed
// with urec_read, where 0 means the record can be read, so tests can see when records appear and
// go. kFortyFive, with the X that vars_piece appends, gives a name longer than forty characters.
constexpr const char* kFortyFive = "AVariableNameOfFortyFiveCharactersInAllXYZWV";

// The numbered comments are the ids the variables get in declaration order, 1 to 11, and tests use
// them directly. extra goes right after the kind line, so a caller can add a directive such as
// name-dict. The "%" variable at id 8 reads as the deleted one in the name tests. The Top map
// holds the calc icon One and the interaction Ask, which the per-icon tests use.
std::string vars_piece(const std::string& extra = "")
{
    return std::string("kind PCRS\n") + extra
        + "var Score 5\n" // 1
          "var Greeting \"hello there\"\n" // 2: a record of the file
          "var Short \"abc\"\n" // 3
          "var Start expr \"2 * 21\"\n" // 4
          "var Items expr \"[1, 2, 3]\"\n" // 5
          "var Bad expr \"Score + 1\"\n" // 6
          "var Colour symbol \"blue\"\n" // 7
          "var % 0\n" // 8
          "var "
        + kFortyFive
        + "X 7\n" // 9
          "var Ratio 1.5\n" // 10
          "var Plain 0\n" // 11
          "icon map \"Top\" {\n"
          "    attr 0x2000308 1\n"
          "    icon calc \"One\"\n"
          "    icon interaction \"Ask\"\n"
          "}\n";
}

// A value as the tests compare it.
std::string shown(const ScriptValue& v)
{
    // Strings are copied out between a lock and an unlock. Symbols are named through the symbol
    // dictionary. Lists give only their element count. Any other type falls back to its type
    // number.
    switch (val_type(v)) {
    case kValString: {
        // The text is copied into a std::string before the unlock, so the returned string does not
        // depend on the locked data.
        std::string text = var_lock_value_data(v);
        var_unlock_value_data(v);
        return "\"" + text + "\"";
    }
    case kValInteger: return std::to_string(val_integer(v));
    // to_string gives six decimals, so cutting to four characters turns 1.5 into "1.50", which is
    // what the Ratio row expects.
    case kValReal: return std::to_string(val_real(v)).substr(0, 4);
    case kValSymbol: {
        char name[64] = "";
        // The 64-byte buffer bounds the symbol's name, and a failed lookup fails the calling test.
        EXPECT_TRUE(symdict_name(val_word(v), name, sizeof name));
        return std::string("#") + name;
    }
    case kValLinearList: return "list of " + std::to_string(list_count(v));
    default: return "type " + std::to_string(val_type(v));
    }
}

// Fixture adding the variable store to the calc engine test. Its static helpers all work on
// context 0 unless a test passes an icon itself.
class VariablesTest : public CalcEngineTest {
protected:
    void SetUp() override
    {
        CalcEngineTest::SetUp();
        // Runs after the base set up, so each test has the variable store's functions bound on a
        // freshly set up engine.
        var_bind_functions();
    }
    // at is the element index, 0 for a plain variable. The value is rendered with shown, so
    // callers compare strings.
    static std::string read(VariableId id, uint32_t at = 0)
    {
        ScriptValue v;
        var_get(0, id, at, v);
        return shown(v);
    }
    static VariableId id_of(const char* name) { return var_find_id(0, name); }
    // Gives the record number only for a string held in the learner's storage, read as the u16 at
    // byte 8 of the stored value. Inline strings and every other type give 0, which tests read as
    // no record.
    static uint16_t record_of(VariableId id)
    {
        ScriptValue v;
        var_get_stored(0, id, v);
        return val_type(v) == kValString && val_storage(v) == kStoreLearner ? val_u16(v, 8) : 0;
    }
    // Sends Save or Restore to slot 9 with the state's bytes.
    static int send_state(int type, uint8_t* state, int size = int(kVarStateSize))
    {
        // size defaults to the full state. RestoreRefusesStatesThatDoNotFit passes one byte less
        // to get the size error.
        ModuleMessage message;
        message.message = type;
        message.size = int16_t(size);
        message.state = state;
        return modmsg_send(kSlotVariables, &message);
    }
    // index counts from kSysFnFirstId. The handler gets the argument count and array and fills
    // result, which is freed here once it is rendered. The arguments themselves stay the caller's.
    static std::string call(int index, std::vector<ScriptValue> args)
    {
        ScriptValue result;
        sysfn_desc(kSysFnFirstId + index).handler(int(args.size()), args.data(), result);
        std::string text = shown(result);
        val_free(result);
        return text;
    }
};

TEST_F(VariablesTest, UnassignedVariablesReadTheirInitialValues)
{
    ASSERT_EQ(open_piece_file(vars_piece()), 0);
    // Each row names a variable of vars_piece and the string shown must give for it before
    // anything is assigned.
    static const struct {
        const char* name;
        const char* value;
    } kRows[] = {
        { "Score", "5" },
        { "Greeting", "\"hello there\"" }, // read from its record of the piece
        { "Short", "\"abc\"" },
        { "Start", "42" }, // a constant expression
        { "Items", "list of 3" },
        { "Bad", "\"\"" }, // names a variable: 22, left empty
        { "Colour", "#blue" },
        { "Ratio", "1.50" },
        { "Plain", "0" },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        VariableId id = id_of(row.name);
        // A zero id means the name was not found, and the read below would then have no meaning.
        ASSERT_NE(id, 0);
        EXPECT_EQ(read(id), row.value);
    }
    // The expression naming Score gives 22, the same code that leaves Bad empty in the rows above.
    // ABS(-1) gives 21, and its end position comes back as 32767.
    ScriptValue error_value;
    int start = -1, end = -1;
    EXPECT_EQ(var_eval_text(0x10000, "Score + 1", 1, error_value, &start, &end), 22);
    EXPECT_EQ(var_eval_text(0x10000, "ABS(-1)", 1, error_value, &start, &end), 21);
    EXPECT_EQ(end, 32767);
}

// A piece written with the other character set: its initial texts (inline or in a record) are
// read translated when the map's values flag is set and it has a table.
TEST_F(VariablesTest, InitialTextsAreTranslatedWhenThePieceAsks)
{
    // The rows expect the piece's byte 0x8E to read as 0xE9 once translated, both for the short
    // inline text and for the long one kept in a record.
    const std::string table = "font-map 40 raw\nfont-map-field 200 zeros 142 u8 0xE9 zeros 113\n";
    const std::string vars = "var Short \"Caf\\x8e\"\nvar Long \"Un caf\\x8e bien chaud\"\n";
    static const struct {
        const char* name;
        bool table;
        const char* flags; // the top icon's property 62, or ""
        const char* short_text;
        const char* long_text;
    } kRows[] = {
        { "translated", true, "", "\"Caf\xE9\"", "\"Un caf\xE9 bien chaud\"" },
        { "the values flag off", true, "    prop 62 u32 0x08\n", "\"Caf\x8E\"",
            "\"Un caf\x8E bien chaud\"" },
        { "no table", false, "", "\"Caf\x8E\"", "\"Un caf\x8E bien chaud\"" },
    };
    // Each row starts the character map again, opens its own piece and loads that piece's map. It
    // then closes both, so no table or flag carries over to the next row.
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(str_charmap_init(), 0);
        // row.flags puts property 62 on the top icon. The row that sets it to 0x08 expects the
        // texts untranslated even though a table is present.
        std::string piece = "kind PCRS\n" + std::string(row.table ? table : "") + vars
            + "icon map \"Top\" {\n" + row.flags + "    icon calc \"One\"\n}\n";
        ASSERT_EQ(open_piece_file(piece), 0);
        ASSERT_EQ(str_charmap_load_for_file(str_charmap(), piece_slot()), 0);
        EXPECT_EQ(read(id_of("Short")), row.short_text);
        EXPECT_EQ(read(id_of("Long")), row.long_text);
        close_piece();
        str_charmap_term();
    }
}

TEST_F(VariablesTest, NamesAreFoundIgnoringCaseByTheirFirstFortyCharacters)
{
    // The same checks run once with names found by scanning and once with the stored name
    // dictionary, and both must answer alike.
    for (const char* extra : { "", "name-dict\n" }) {
        SCOPED_TRACE(extra[0] ? "stored dictionary" : "scanned names");
        ASSERT_EQ(open_piece_file(vars_piece(extra)), 0);
        // While the piece is open, the name dictionary belongs to its slot. The close below must
        // set this back to 0.
        EXPECT_EQ(var_name_dict_slot(), piece_slot());
        EXPECT_EQ(id_of("score"), 1);
        EXPECT_EQ(id_of("SCORE"), 1);
        // The name shares its first forty characters with variable 9 and differs after them, yet
        // it still finds 9.
        EXPECT_EQ(id_of((std::string(kFortyFive).substr(0, 40) + "other").c_str()), 9);
        EXPECT_EQ(id_of("%"), 0);
        EXPECT_EQ(id_of("Nosuch"), 0);
        // Eleven ids are declared, and the deleted % is left out of the count of names but still
        // counts toward the highest id.
        EXPECT_EQ(var_count_names(piece_slot()), 10); // the deleted one is skipped
        EXPECT_EQ(var_max_id(piece_slot()), 11);
        char text[80];
        var_display_name(0x10000, 8, 0, 0, text, sizeof text);
        EXPECT_STREQ(text, "DeletedVariable");
        var_display_name(0x10000, 1, 0, 0, text, sizeof text);
        EXPECT_STREQ(text, "Score");
        // 900 is an icon number the piece does not have, so the suffix names a deleted icon.
        var_display_name(
            0x10000, 1, node_make_icon(uint32_t(piece_slot()), 900), 0, text, sizeof text);
        EXPECT_STREQ(text, "Score@\"DeletedIcon\"");
        EXPECT_EQ(var_file_var_name(piece_slot(), 8, text, sizeof text), kErrNoVariableName);
        piece_close(0);
        EXPECT_EQ(var_name_dict_slot(), 0);
    }
}

TEST_F(VariablesTest, ShortTextsStayInlineAndLongOnesGetARecordOfTheirOwn)
{
    ASSERT_EQ(open_piece_file(vars_piece()), 0);
    VariableId score = id_of("Score"), plain = id_of("Plain");
    // Seven characters and the NUL make 8 bytes, which stay inside the value. "eight!!!" needs 9
    // bytes, so it moves to a record.
    ASSERT_EQ(var_set_text(0, score, 0, "seven!!"), 1); // 7 characters and the NUL
    ScriptValue v;
    var_get_stored(0, score, v);
    EXPECT_EQ(val_storage(v), kStoreInline);
    ASSERT_EQ(var_set_text(0, score, 0, "eight!!!"), 1);
    uint16_t first = record_of(score);
    EXPECT_NE(first, 0);
    // Copying the value copies the record: two variables never share one.
    var_get(0, score, 0, v);
    ASSERT_EQ(var_set(0, plain, 0, &v), 1);
    EXPECT_NE(record_of(plain), 0);
    EXPECT_NE(record_of(plain), first);
    EXPECT_EQ(read(plain), "\"eight!!!\"");
    // The old record goes when the variable takes another value.
    ASSERT_EQ(var_set_int(0, score, 0, 3), 1);
    std::vector<uint8_t> bytes;
    EXPECT_NE(urec_read(first, bytes), 0);
}

// A variable given text after text keeps its one record, which takes the last text at the save;
// reads before it see the last text, and a resume brings it back.
TEST_F(VariablesTest, ALongTextKeepsItsRecordWhichTakesTheTextAtTheSave)
{
    ASSERT_EQ(open_piece_file(vars_piece()), 0);
    VariableId plain = id_of("Plain");
    // The first long text makes the record. The loop then checks that later texts keep the same
    // number while reads see each new text at once.
    ASSERT_EQ(var_set_text(0, plain, 0, "the first long text"), 1);
    uint16_t record = record_of(plain);
    ASSERT_NE(record, 0);
    const std::string last = "a third, longer than the others";
    for (const std::string& text : { std::string("the second long text"), last }) {
        ASSERT_EQ(var_set_text(0, plain, 0, text.c_str()), 1);
        EXPECT_EQ(record_of(plain), record);
        EXPECT_EQ(read(plain), "\"" + text + "\"");
    }
    uint8_t state[kVarStateSize] = {};
    // The save writes the last text into the record. Its bytes are the text followed by its NUL.
    ASSERT_EQ(send_state(kModSave, state), 0);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(urec_read(record, bytes), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), last + '\0');
    ASSERT_EQ(var_set_int(0, plain, 0, 1), 1); // the record goes with the text
    EXPECT_NE(urec_read(record, bytes), 0);
    // A new long text after the record was dropped must still survive the close and the resume.
    ASSERT_EQ(var_set_text(0, plain, 0, "a long text again"), 1);
    close_piece();
    ASSERT_EQ(reopen(), 0);
    EXPECT_EQ(read(plain), "\"a long text again\"");
}

// After a resume, a text not yet saved given to a variable whose record has a higher number than
// any such text: the copy is whole.
TEST_F(VariablesTest, ATextNotYetSavedCopiesIntoAnotherVariablesRecord)
{
    ASSERT_EQ(open_piece_file(vars_piece()), 0);
    VariableId score = id_of("Score"), plain = id_of("Plain");
    ASSERT_EQ(var_set_text(0, score, 0, "a first long text"), 1);
    ASSERT_EQ(var_set_text(0, plain, 0, "a second long text"), 1);
    // The copy below puts Score's text into the record of Plain, which has the higher number. This
    // assertion keeps that order.
    ASSERT_LT(record_of(score), record_of(plain));
    close_piece();
    ASSERT_EQ(reopen(), 0);
    // Ten characters are more than the 8 bytes kept inline, so the text is one not yet saved when
    // it is copied after the resume.
    const std::string text = "ten chars!"; // short enough to sit inside a string object
    ASSERT_EQ(var_set_text(0, score, 0, text.c_str()), 1);
    ScriptValue v;
    var_get(0, score, 0, v);
    ASSERT_EQ(var_set(0, plain, 0, &v), 1);
    EXPECT_EQ(read(plain), "\"" + text + "\"");
    EXPECT_EQ(read(score), "\"" + text + "\"");
}

TEST_F(VariablesTest, ValueItemsAndTheSmallStateByteForByte)
{
    ASSERT_EQ(open_piece_file(vars_piece()), 0);
    // Variables 1 and 3, Score and Short, get values, so the saved state holds exactly two value
    // items.
    ASSERT_EQ(var_set_int(0, 1, 0, 7), 1);
    ASSERT_EQ(var_set_int(0, 3, 0, -2), 1);
    uint8_t state[kVarStateSize] = {};
    ASSERT_EQ(send_state(kModSave, state), 0);
    // Offset 26 holds the next custom id, 12289, the id the first custom variable gets. Offset 28
    // holds the item count, here 2.
    EXPECT_EQ(plat::load_u16le(state + 26), 12289);
    EXPECT_EQ(plat::load_u32le(state + 28), 2u);
    // These offsets each hold a record number the save must fill. Offset 0 names the record of
    // value items read below.
    for (int offset : { 0, 10, 14, 16, 18, 20, 22, 24 })
        EXPECT_NE(plat::load_u16le(state + offset), 0) << offset;
    std::vector<uint8_t> items;
    // Each item is 22 bytes: a 4-byte context with the slot in its upper half, as root is built in
    // the array test, a 2-byte variable id and a 16-byte value. The second value carries -2 as
    // feffffff.
    ASSERT_EQ(urec_read(plat::load_u16le(state), items), 0);
    // {u32 context: slot 1, node 0; u16 variable; ScriptValue}
    EXPECT_EQ(to_hex(items),
        "000001000100"
        "00010700000000000000000000000000"
        "000001000300"
        "0001feffffff00000000000000000000");
}

TEST_F(VariablesTest, CustomVariablesAreCountedAndRefusedPastTheirRange)
{
    ASSERT_EQ(open_piece_file(vars_piece()), 0);
    VariableId id = var_custom_create(0, "Extra");
    // 12289 matches the next custom id the save writes at offset 26.
    EXPECT_EQ(id, 12289);
    EXPECT_EQ(var_custom_create(0, "EXTRA"), id); // the same name, counted twice
    EXPECT_EQ(var_find_custom(0, "extra"), id);
    ASSERT_EQ(var_set_int(0, id, 0, 9), 1);
    EXPECT_EQ(read(id), "9");
    var_custom_release(0, id);
    EXPECT_EQ(var_find_custom(0, "extra"), 0); // its value item went with the release
    // 12300 was never created, so setting it stores nothing and returns 0.
    EXPECT_EQ(var_set_int(0, 12300, 0, 1), 0); // never made: nothing stored

    // A store whose next id is the last one: one more, then none.
    uint8_t state[kVarStateSize] = {};
    // The state is saved, its next custom id at offset 26 is patched to 16383, and it is restored.
    // That makes 16383 the only id left, so a second create returns 0.
    ASSERT_EQ(send_state(kModSave, state), 0);
    plat::store_u16le(state + 26, 16383);
    ASSERT_EQ(send_state(kModRestore, state), 0);
    EXPECT_EQ(var_custom_create(0, "Last"), 16383);
    EXPECT_EQ(var_custom_create(0, "Beyond"), 0);
}

TEST_F(VariablesTest, ArrayElementsZeroTo2500)
{
    ASSERT_EQ(open_piece_file(vars_piece()), 0);
    ScriptValue value;
    auto number = [](int32_t x) {
        ScriptValue v;
        val_set_integer(x, v);
        return v;
    };
    // Element 2500 takes a long text. The set returns the value stored, and the get must give the
    // same text back.
    val_set_string(value, "a long element");
    EXPECT_EQ(call(59, { number(2500), value }), "\"a long element\"");
    EXPECT_EQ(call(58, { number(2500) }), "\"a long element\"");
    // Indices 2501 and -1 lie outside 0 to 2500, so the set stores nothing and returns an empty
    // string. Element 0 is in range but was never set, so it reads empty too.
    EXPECT_EQ(call(59, { number(2501), number(1) }), "\"\"");
    EXPECT_EQ(call(59, { number(-1), number(1) }), "\"\"");
    EXPECT_EQ(call(58, { number(2501) }), "\"\"");
    EXPECT_EQ(call(58, { number(0) }), "\"\"");
    val_free(value);
    // A run that may not assign refuses ArraySet with error 12 and stores nothing.
    static const struct {
        const char* source;
        int allow_assignment;
        int error;
        const char* element_3;
    } kRuns[] = {
        { "ArraySet(3, 5)", 0, kEvalAssignRefused, "\"\"" },
        { "ArraySet(3, 5)", 1, 0, "5" },
    };
    // The array lives on across the rows. The refused run comes first, so element 3 is still empty
    // when it is checked, and the allowed run then makes it 5.
    for (const auto& run : kRuns) {
        SCOPED_TRACE(run.allow_assignment);
        std::vector<uint8_t> code;
        int offset = 0, length = 0;
        // The context word puts the piece's slot in the upper 16 bits with node 0.
        uint32_t root = uint32_t(piece_slot()) << 16;
        ASSERT_EQ(
            code_compile(root, run.source, code, kCompileExpression, 0, 0, &offset, &length), 0);
        ScriptValue result;
        // The last argument says whether the run may assign. With 0, ArraySet is refused with
        // kEvalAssignRefused.
        EXPECT_EQ(
            eval_code(root, code.data(), code.size(), result, run.allow_assignment), run.error);
        val_free(result);
        EXPECT_EQ(call(58, { number(3) }), run.element_3);
    }
}

TEST_F(VariablesTest, PerIconValuesAndTrackingTexts)
{
    ASSERT_EQ(open_piece_file(vars_piece()), 0);
    // Per-icon values are keyed by the icon number of Ask, not by its IconId.
    uint32_t ask = node_icon_number(piece_icon("Ask"));
    // Before any text is set, the lock gives nullptr rather than an empty string.
    EXPECT_EQ(var_lock_icon_text(ask), nullptr);
    ASSERT_EQ(var_set_icon_text(ask, "typed answer"), 1);
    const char* text = var_lock_icon_text(ask);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "typed answer");
    var_unlock_icon_text(ask);
    ScriptValue v;
    val_set_integer(12, v);
    ASSERT_EQ(var_set_icon_preroll(ask, v), 1);
    ScriptValue got;
    ASSERT_EQ(var_get_icon_preroll(ask, got), 1);
    EXPECT_EQ(shown(got), "12");
    // No event match was ever set, so the get returns 0.
    EXPECT_EQ(var_get_event_matched(ask, got), 0);
    // Mode 0: the response's position, separated by commas, as long as the learner answers.
    IconId interaction = piece_icon("Ask");
    // Each call adds one entry to the tracking text, separated by commas. Three calls give
    // "2,2,2".
    for (int i = 0; i < 3; ++i)
        var_track_response_text(interaction, interaction);
    text = var_lock_icon_track_text(ask);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "2,2,2");
    var_unlock_icon_track_text(ask);
    // After clearing, the lock gives an empty string, not nullptr.
    var_clear_track_text(ask);
    text = var_lock_icon_track_text(ask);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    var_unlock_icon_track_text(ask);
}

TEST_F(VariablesTest, ASaveAndResumeKeepsListsSymbolsTextsAndCustomVariables)
{
    ASSERT_EQ(open_piece_file(vars_piece()), 0);
    ScriptValue items, colour;
    var_get(0, id_of("Items"), 0, items);
    ASSERT_EQ(list_count(items), 3);
    // Plain and Items hold one list. After the resume they must still share one object, which
    // val_object_id checks below.
    ASSERT_EQ(var_set(0, id_of("Plain"), 0, &items), 1); // one list, two holders
    var_get(0, id_of("Colour"), 0, colour);
    ASSERT_EQ(var_set_text(0, id_of("Short"), 0, "a text of its own"), 1);
    VariableId extra = var_custom_create(0, "Extra");
    ASSERT_EQ(var_set_text(0, extra, 0, "custom value"), 1);
    uint32_t ask = node_icon_number(piece_icon("Ask"));
    ASSERT_EQ(var_set_icon_text(ask, "kept answer"), 1);
    // The matched event value is the symbol read from Colour, so a resume must keep symbols in
    // per-icon values as well.
    ASSERT_EQ(var_set_event_matched(ask, colour), 1);
    // The close saves everything. The reopen resumes from the learner's records.
    close_piece();

    ASSERT_EQ(reopen(), 0);
    EXPECT_EQ(read(id_of("Items")), "list of 3");
    EXPECT_EQ(read(id_of("Plain")), "list of 3");
    ScriptValue a, b;
    var_get(0, id_of("Items"), 0, a);
    var_get(0, id_of("Plain"), 0, b);
    EXPECT_EQ(val_object_id(a), val_object_id(b));
    ScriptValue element;
    ASSERT_EQ(list_get_element(a, 3, element), 0);
    EXPECT_EQ(shown(element), "3");
    EXPECT_EQ(read(id_of("Colour")), "#blue");
    EXPECT_EQ(read(id_of("Short")), "\"a text of its own\"");
    EXPECT_EQ(var_find_custom(0, "Extra"), extra);
    EXPECT_EQ(read(extra), "\"custom value\"");
    const char* text = var_lock_icon_text(ask);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "kept answer");
    var_unlock_icon_text(ask);
    ScriptValue matched;
    ASSERT_EQ(var_get_event_matched(ask, matched), 1);
    EXPECT_EQ(shown(matched), "#blue");
    close_piece();

    // pm_dump_learner reads the learner's record file against the piece and renders each saved
    // variable as a var line. It checks the saved file itself, not only what the engine reads
    // back.
    std::string out;
    ASSERT_EQ(pm_dump_learner(host("piece.rec"), host("piece.v5r"), out), 0) << out;
    EXPECT_NE(out.find("var Short \"a text of its own\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("var Colour #blue\n"), std::string::npos) << out;
    EXPECT_NE(out.find("var Extra \"custom value\"\n"), std::string::npos) << out;
}

// Texts of more than seven characters inside lists live in memory: a save writes them where a
// resume finds them, and each save drops the records of the one before.
TEST_F(VariablesTest, LongTextsInsideListsComeBackOnResume)
{
    ASSERT_EQ(open_piece_file(vars_piece()), 0);
    ScriptValue texts[5];
    const char* const kTexts[] = { "a text in a list in a list", "a long key of a pair",
        "its long value", "a long text in a list", "short" };
    // "short" is five characters and stays inline. The other four are long and live in memory
    // inside the lists.
    for (int i = 0; i < 5; ++i)
        val_set_string(texts[i], kTexts[i]);
    ScriptValue list, inner, props;
    ASSERT_TRUE(list_new(kValLinearList, 0, list));
    ASSERT_TRUE(list_new(kValLinearList, 0, inner));
    ASSERT_TRUE(list_new(kValPropList, 0, props));
    ASSERT_EQ(list_append(inner, texts[0]), 0);
    ASSERT_EQ(list_prop_set(props, texts[1], texts[2]), 0);
    // Plain's list becomes: a long text, "short", a list holding one long text, and a property
    // list whose key and value are both long.
    for (const ScriptValue& element : { texts[3], texts[4], inner, props })
        ASSERT_EQ(list_append(list, element), 0);
    for (ScriptValue& v : texts)
        val_free(v);
    ASSERT_EQ(var_set(0, id_of("Plain"), 0, &list), 1);
    val_free(list);
    val_free(inner);
    val_free(props);
    // Greeting's text comes from the piece's own record, and putting it in a list in Items checks
    // that such texts also come back.
    ScriptValue greeting; // a text of the piece's own records
    var_get(0, id_of("Greeting"), 0, greeting);
    ScriptValue held;
    ASSERT_TRUE(list_new(kValLinearList, 0, held));
    ASSERT_EQ(list_append(held, greeting), 0);
    ASSERT_EQ(var_set(0, id_of("Items"), 0, &held), 1);
    val_free(held);
    val_free(greeting);
    close_piece();

    std::vector<int> records_after;
    // Three resumes in a row. Each round replaces element 1 with a new long text, so the next save
    // must drop the record of the text it replaced.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(reopen(), 0);
        ScriptValue got, element, nested;
        var_get(0, id_of("Plain"), 0, got);
        ASSERT_EQ(list_count(got), 4);
        // Round 0 sees the text from the original list, and each later round sees the text set in
        // the round before.
        std::string first
            = round == 0 ? "a long text in a list" : "a text of round " + std::to_string(round);
        const std::string want[] = { "\"" + first + "\"", "\"short\"" };
        for (int i = 1; i <= 2; ++i) {
            ASSERT_EQ(list_get_element(got, i, element), 0);
            EXPECT_EQ(shown(element), want[i - 1]);
            val_free(element);
        }
        // A new text in place of a resumed one: the old one's record must go at the save.
        val_set_string(element, ("a text of round " + std::to_string(round + 1)).c_str());
        ASSERT_EQ(list_set_element(got, 1, element), 0);
        val_free(element);
        ASSERT_EQ(list_get_element(got, 3, nested), 0);
        ASSERT_EQ(list_get_element(nested, 1, element), 0);
        EXPECT_EQ(shown(element), "\"a text in a list in a list\"");
        val_free(element);
        val_free(nested);
        ASSERT_EQ(list_get_element(got, 4, nested), 0);
        ASSERT_EQ(list_prop_key_at(nested, 1, element), 0);
        EXPECT_EQ(shown(element), "\"a long key of a pair\"");
        val_free(element);
        ASSERT_EQ(list_prop_value_at(nested, 1, element), 0);
        EXPECT_EQ(shown(element), "\"its long value\"");
        val_free(element);
        val_free(nested);
        var_get(0, id_of("Items"), 0, got); // the variable's own value: not freed here
        ASSERT_EQ(list_get_element(got, 1, element), 0);
        EXPECT_EQ(shown(element), "\"hello there\"");
        val_free(element);
        int records = 0;
        std::vector<uint8_t> bytes;
        // Record numbers from 2 to 399 that read back are counted. Equal counts over the rounds
        // show that each save removed the records of the save before.
        for (uint16_t number = 2; number < 400; ++number)
            records += urec_read(number, bytes) == 0;
        records_after.push_back(records);
        close_piece();
    }
    EXPECT_EQ(records_after[1], records_after[0]);
    EXPECT_EQ(records_after[2], records_after[0]);
}

// Lists up to their 32,767 elements (each half of a property list) are saved whole, whatever
// their size: a save that cannot store them would keep the earlier save for every later session.
TEST_F(VariablesTest, BigListsAreSavedAndResumedWhole)
{
    auto number = [](int x) {
        ScriptValue v;
        val_set_integer(x, v);
        return v;
    };
    auto long_text = [](int i) {
        ScriptValue v;
        val_set_string(v, ("the long text number " + std::to_string(i)).c_str());
        return v;
    };
    // Makes the value; the description of what a resume must give back.
    static const struct {
        const char* name;
        int kind;
        int count;
        int inner; // elements of each nested list, 0 for none
        bool texts;
    } kRows[] = {
        { "a list of 32,767 elements", kValLinearList, 32767, 0, false },
        { "a property list of 32,767 pairs", kValPropList, 32767, 0, false },
        { "lists of 10,000 inside a list", kValLinearList, 3, 10000, false },
        { "a list of 6,000 long texts", kValLinearList, 6000, 0, true },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(open_piece_file(vars_piece()), 0);
        ScriptValue big;
        ASSERT_TRUE(list_new(row.kind, 0, big));
        // Each element is a number or a long text. For the nested rows it is instead a list of
        // row.inner elements whose last element is -i.
        for (int i = 1; i <= row.count; ++i) {
            ScriptValue element = row.texts ? long_text(i) : number(i);
            if (row.inner) {
                ASSERT_TRUE(list_new(kValLinearList, row.inner, element = number(i)));
                ASSERT_EQ(list_set_at(element, row.inner, number(-i)), 0);
            }
            // Property lists take key -i with the element as value at position i. The other lists
            // append.
            if (row.kind == kValPropList)
                ASSERT_EQ(list_prop_set_at(big, i, number(-i), element), 0);
            else
                ASSERT_EQ(list_append(big, element), 0);
            val_free(element);
        }
        ASSERT_EQ(var_set(0, id_of("Plain"), 0, &big), 1);
        val_free(big);
        ASSERT_EQ(var_set_int(0, id_of("Score"), 0, 77), 1);
        close_piece();
        // The close must have written the learner's file, however big the list.
        ASSERT_FALSE(read_file("piece.rec").empty()); // a new learner's file was left empty

        std::vector<int> records_after;
        // The second round saves a list that came from a resume, so a resumed list must be saved
        // whole again.
        for (int round = 0; round < 2; ++round) { // the resumed list is saved again
            SCOPED_TRACE(round);
            ASSERT_EQ(reopen(), 0);
            EXPECT_EQ(read(id_of("Score")), "77");
            ScriptValue got, element;
            var_get(0, id_of("Plain"), 0, got);
            ASSERT_EQ(val_type(got), row.kind);
            ASSERT_EQ(list_count(got), row.count);
            // Only the first and the last element are checked, with keys -1 and -count for
            // property lists.
            for (int i : { 1, row.count }) {
                if (row.kind == kValPropList) {
                    ASSERT_EQ(list_prop_key_at(got, i, element), 0);
                    EXPECT_EQ(shown(element), std::to_string(-i));
                    val_free(element);
                    ASSERT_EQ(list_prop_value_at(got, i, element), 0);
                } else {
                    ASSERT_EQ(list_get_element(got, i, element), 0);
                }
                if (row.inner) {
                    ScriptValue last;
                    ASSERT_EQ(list_count(element), row.inner);
                    ASSERT_EQ(list_get_element(element, row.inner, last), 0);
                    EXPECT_EQ(shown(last), std::to_string(-i));
                } else {
                    EXPECT_EQ(shown(element), row.texts ? shown(long_text(i)) : std::to_string(i));
                }
                val_free(element);
            }
            int records = 0;
            std::vector<uint8_t> bytes;
            // All record numbers from 2 up are scanned, since a big list may use many records.
            for (uint32_t n = 2; n <= 0xFFFF; ++n)
                records += urec_read(uint16_t(n), bytes) == 0;
            records_after.push_back(records);
            close_piece();
        }
        EXPECT_EQ(records_after[1], records_after[0]); // each save drops the records of the last
    }
}

// A list that cannot be stored (memory runs short for its saved block) is left out and
// reported; the other values are saved as ever.
TEST_F(VariablesTest, AListThatCannotBeStoredIsReportedAndTheRestIsSaved)
{
    ASSERT_EQ(open_piece_file(vars_piece()), 0);
    ScriptValue big, small, element;
    ASSERT_TRUE(list_new(kValLinearList, 0, big));
    ASSERT_TRUE(list_new(kValLinearList, 0, small));
    // Items gets 32,767 integers and Plain gets a copy of the first three.
    for (int i = 1; i <= 32767; ++i) {
        val_set_integer(i, element);
        ASSERT_EQ(list_append(big, element), 0);
        if (i <= 3) {
            ASSERT_EQ(list_append(small, element), 0);
        }
    }
    ASSERT_EQ(var_set(0, id_of("Items"), 0, &big), 1);
    ASSERT_EQ(var_set(0, id_of("Plain"), 0, &small), 1);
    val_free(big);
    val_free(small);
    ASSERT_EQ(var_set_int(0, id_of("Score"), 0, 77), 1);
    ASSERT_TRUE(plat::log_open(host("save.log")));
    // Room for everything but the big list's saved block of 512 KB.
    plat::memory_set_limit(plat::memory_total_allocated() + 480 * 1024);
    close_piece();
    // The limit is set back to 0 right after the close, before the log is read and the piece
    // reopened.
    plat::memory_set_limit(0);
    plat::log_close();

    std::ifstream in(host("save.log"));
    std::string log((std::istreambuf_iterator<char>(in)), {});
    // The log must hold exactly one "records list " line, followed by " not saved 8", and no later
    // line of that kind.
    size_t at = log.find("records list ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(" not saved 8\n", at), std::string::npos) << log;
    EXPECT_EQ(log.find("records list ", at + 1), std::string::npos) << log; // only that list
    ASSERT_EQ(reopen(), 0);
    EXPECT_EQ(read(id_of("Score")), "77") << log;
    EXPECT_EQ(read(id_of("Plain")), "list of 3");
    // Score and the small list came back, so only the list that could not be stored was lost.
    EXPECT_NE(read(id_of("Items")), "list of 32767");
}

TEST_F(VariablesTest, RestoreRefusesStatesThatDoNotFit)
{
    ASSERT_EQ(open_piece_file(vars_piece()), 0);
    ASSERT_EQ(var_set_int(0, 1, 0, 7), 1);
    uint8_t saved[kVarStateSize] = {};
    ASSERT_EQ(send_state(kModSave, saved), 0);
    static const struct {
        const char* name;
        int offset; // -1: the size is wrong
        uint32_t value;
        int bytes;
        int expected;
    } kRows[] = {
        { "state of 31 bytes", -1, 0, 0, kErrStateSize },
        { "more items than the block holds", 28, 3, 4, kErrStateSize },
        { "negative count", 28, 0xFFFFFFFF, 4, kErrStateSize },
        { "record 1 as a tag list", 16, 1, 2, kErrStateSize },
        { "one record twice", 16, 0xFFFF, 2, kErrStateSize }, // patched to offset 14's below
        { "next custom id in the system range", 26, 9000, 2, kErrStateSize },
        { "no item record", 0, 0xFFF0, 2, kErrOutOfMemory },
        { "the saved state", 30, 0, 2, 0 },
    };
    // Each row starts from a fresh copy of the saved state and patches one field of 2 or 4 bytes,
    // or shortens the size.
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        uint8_t state[kVarStateSize];
        std::memcpy(state, saved, sizeof state);
        // The 0xFFFF row copies offset 14's record number into offset 16, so two fields name one
        // record.
        uint32_t value = row.value == 0xFFFF ? plat::load_u16le(saved + 14) : row.value;
        if (row.bytes == 4)
            plat::store_u32le(state + row.offset, value);
        else if (row.bytes == 2)
            plat::store_u16le(state + row.offset, uint16_t(value));
        // The last row changes only offset 30 and must restore. The refused rows before it must
        // leave the store as it was.
        EXPECT_EQ(
            send_state(kModRestore, state, row.offset < 0 ? kVarStateSize - 1 : kVarStateSize),
            row.expected);
    }
    // Variable 1 still reads 7 after the refused restores and the final good one.
    EXPECT_EQ(read(1), "7");
}

// The piece maker's variable records checked by hand: names and 16-byte definitions, a long
// text in a record of its own that the definition names with storage 2.
TEST_F(VariablesTest, NamesAndDefinitionsRecordsByteForByte)
{
    ASSERT_EQ(open_piece_file(
                  "kind PCRS\nvar A 5\nvar Long \"hello there\"\nvar % 0\nicon map \"Top\"\n"),
        0);
    // Reads the record that the directory word names for the piece's slot as unpacked bytes in
    // hex. A missing record gives "none", and the record is released before returning.
    auto record_hex = [](uint32_t word) {
        RecordId id = rec_make_id(uint32_t(piece_slot()), node_dir_word(piece_slot(), word));
        MemHandle block = rec_get(id);
        std::string hex = block
            ? to_hex(static_cast<const uint8_t*>(mem_address(block)), rec_size(id, kSizeUnpacked))
            : "none";
        rec_release(id, kReleaseOne);
        return hex;
    };
    // The names record has one entry per variable in id order, the deleted % among them.
    EXPECT_EQ(record_hex(kDirVariableNames),
        "010002004100"
        "020005004c6f6e670000"
        "030002002500"
        "0000");
    std::string definitions = record_hex(kDirVariableDefinitions);
    // Each of the three definitions is 20 bytes, a 4-byte header and a 16-byte definition, which
    // is 40 hex characters. Two more bytes close the record.
    ASSERT_EQ(definitions.size(), 3 * 40u + 4);
    EXPECT_EQ(definitions.substr(0, 40),
        "01001000"
        "00010500000000000000000000000000");
    // type 0, storage 2, 12 bytes with the NUL, the record number, slot 0 (the runtime's to fill)
    EXPECT_EQ(definitions.substr(40, 16), "0200100000000200");
    // "hello there" has 11 characters, so 12 with the NUL.
    EXPECT_EQ(definitions.substr(56, 8), "0c000000");
    // The record number in hex characters 64 to 67 is not compared. The rest of the definition
    // must be zero.
    EXPECT_EQ(definitions.substr(68, 12), "000000000000");
    EXPECT_EQ(definitions.substr(80),
        "03001000"
        "00010000000000000000000000000000"
        "0000");
    // Variable 2 reads its text through the record that its definition names.
    EXPECT_EQ(read(2), "\"hello there\"");
}

// A library's icon reaches the piece's variable of the same name; one the piece lacks becomes
// a custom variable with the library's initial value.
TEST_F(VariablesTest, LibraryVariablesMapToThePieceByName)
{
    // The library has Score 11 and Bonus 3. The piece has Other as variable 1 and Score as
    // variable 2, so the ids differ between the two.
    make_file("lib.v5e",
        "kind PLIB\nvar Score 11\nvar Bonus 3\nicon map \"Lib\" node 1\n"
        "icon map \"Shapes\" {\n icon calc \"Use\"\n}\n");
    ASSERT_EQ(open_piece_file("kind PCRS\nlibrary \"T:\\\\lib.v5e\"\nvar Other 0\nvar Score 5\n"
                              "icon map \"Top\" {\n icon display \"Show\" link 1 7\n}\n"),
        0);
    IconId use = titled(2, "Use");
    ASSERT_NE(use, 0u);
    ScriptValue v;
    // The library's variable 1 is Score, so through Use it reaches the piece's Score: 5, not the
    // library's 11.
    var_get(use, 1, 0, v);
    EXPECT_EQ(shown(v), "5");
    ASSERT_EQ(var_set_int(use, 1, 0, 9), 1);
    EXPECT_EQ(read(id_of("Score")), "9");
    // The library's variable 2, Bonus, has no match in the piece and reads as a custom variable
    // holding the library's 3.
    var_get(use, 2, 0, v);
    EXPECT_EQ(shown(v), "3");
    VariableId bonus = var_find_custom(0, "bonus");
    EXPECT_GE(bonus, kVarLastSystem + 1);
    EXPECT_EQ(read(bonus), "3");
}

// Initialize: every value and record of the store goes and the variables start again.
TEST_F(VariablesTest, InitializeAllDeletesTheStoreAndStartsItAgain)
{
    ASSERT_EQ(open_piece_file(vars_piece()), 0);
    // A changed number, a long text with a record, a custom variable and an array element are set
    // up first, so the initialize has each kind to remove.
    ASSERT_EQ(var_set_int(0, id_of("Score"), 0, 9), 1);
    ASSERT_EQ(var_set_text(0, id_of("Short"), 0, "a long text here"), 1);
    uint16_t text = record_of(id_of("Short"));
    ASSERT_NE(text, 0);
    ASSERT_NE(var_custom_create(0, "Extra"), 0);
    ScriptValue args[2];
    val_set_integer(1, args[0]);
    val_set_integer(4, args[1]);
    EXPECT_EQ(call(59, { args[0], args[1] }), "4");
    // After it, every variable reads its initial value again, the custom is gone, the array
    // element is empty and the text's record cannot be read.
    ASSERT_EQ(var_initialize_all(), 0);
    EXPECT_EQ(read(id_of("Score")), "5");
    EXPECT_EQ(read(id_of("Short")), "\"abc\"");
    EXPECT_EQ(var_find_custom(0, "Extra"), 0);
    EXPECT_EQ(call(58, { args[0] }), "\"\"");
    std::vector<uint8_t> bytes;
    EXPECT_NE(urec_read(text, bytes), 0);
    // The custom ids start again from 12289.
    EXPECT_EQ(var_custom_create(0, "Again"), 12289);
}

// End to end: calculations count the runs, keep a long text and sum a constant expression; the
// Wait's limit is a variable. The second, resumed run finds the piece ended and saves the same.
constexpr const char* kRunsPiece = R"P(kind PCRS
var Start expr "2 * 21"
var Runs 0
var Who ""
var Total 0
icon map "Top" {
    attr 0x2000308 1
    icon calc "Count" {
        calc "Runs := Runs + 1"
    }
    icon calc "Name" {
        calc "Who := \"a long string\""
    }
    icon calc "Sum" {
        calc "Total := Start + Runs"
    }
    icon wait "Hold" {
        code 1007 "Runs"
    }
}
)P";

TEST_F(VariablesTest, RunsAreCountedWaitedForAndResumed)
{
    // The clock is virtual, so the loop below moves time itself one tick at a time.
    plat::clock_use_virtual(1000, 0);
    ASSERT_TRUE(plat::log_open(host("trace.log")));
    trace_set(kTraceKernel);
    ASSERT_EQ(open_piece_file(kRunsPiece), 0);
    // The walk stops at the Wait Hold, after Count has made Runs 1.
    EXPECT_EQ(walk().back(), "Hold 2");
    uint32_t began = plat::get_tick_count();
    // Time advances and the scheduler ticks until the Wait ends. The 5000-tick bound ends the loop
    // even if it never does.
    while (exec_context().state == kStateWaiting && plat::get_tick_count() - began < 5000) {
        plat::clock_advance(1);
        sched_tick(0xFFFF);
    }
    uint32_t waited = plat::get_tick_count() - began;
    // With Runs at 1, the wait has to end between 1000 and 1020 ticks after it began.
    EXPECT_GE(waited, 1000u);
    EXPECT_LE(waited, 1020u);
    EXPECT_EQ(walk().back(), "#1 7");
    std::vector<std::string> calcs;
    // Each calc icon must leave a kernel trace line naming its icon number.
    for (const char* title : { "Count", "Name", "Sum" })
        calcs.push_back(
            "kernel calc " + std::to_string(node_icon_number(piece_icon(title))) + " 0");
    close_piece();
    plat::log_close();
    std::ifstream in(host("trace.log"));
    std::string trace((std::istreambuf_iterator<char>(in)), {});
    for (const std::string& line : calcs)
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    // The first session's record file is copied aside before the second session writes piece.rec
    // again.
    write_file("first.rec", read_file("piece.rec"));

    // The dump takes the record store down: it comes last.
    ASSERT_EQ(reopen(), 0);
    walk();
    close_piece();
    // Runs stays 1 because the resumed run finds the piece ended. Total is Start 42 plus Runs 1,
    // which is 43.
    const std::string expected
        = "var Start 42\nvar Runs 1\nvar Who \"a long string\"\nvar Total 43\n";
    for (const char* records : { "first.rec", "piece.rec" }) {
        SCOPED_TRACE(records);
        std::string out;
        ASSERT_EQ(pm_dump_learner(host(records), host("piece.v5r"), out), 0) << out;
        EXPECT_NE(out.find(expected), std::string::npos) << out;
        // Both record files must hold the same variables and differ only in their session count, 1
        // for the first and 2 for the resumed one.
        EXPECT_NE(
            out.find(records == std::string("first.rec") ? "session count 1" : "session count 2"),
            std::string::npos);
    }
}

} // namespace
} // namespace enginetest
