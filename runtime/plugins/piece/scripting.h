// Scripting Vozova: plug-in classes that offer calculations handlers. Each registers a message
// table (one text under "msgTable") naming the Plexa and its handlers with their arguments;
// start-up reads every such table once. Calculations make objects of a Plexa, call their
// handlers, call class handlers on the Plexa's shared instance, and call global handlers by
// name like user functions. Arguments are converted by the table's types; live objects are
// saved with the learner's records and made again when the piece resumes. Every failure is
// shown as message 248 until the learner silences it, and leaves the result the integer 0.
#pragma once
#include "runtime/calc/values/value.h"
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint32_t kMsgScripting = 248;
constexpr uint32_t kStrPlexaNewComment = 8128; // "  -- create a new instance of Plexa "
constexpr uint32_t kStrPlexaForgetComment = 8129; // "  -- delete an instance of Plexa "
constexpr uint32_t kStrPlexaObjectWord = 8130; // "object"
constexpr size_t kPlexaNameLimit = 255;
constexpr size_t kPlexaFileLimit = 260;
constexpr size_t kPlexaHelpLimit = 4095;
constexpr int kPlexaArgLimit = 32;

// The sub-messages of message 248.
enum SplxMessage : int {
    kSplxMsgMemory = 1,
    kSplxMsgNoPlexa = 2,
    kSplxMsgArgCount = 4,
    kSplxMsgNoHandler = 5,
    kSplxMsgBadObject = 6,
    kSplxMsgNoInstance = 7,
    kSplxMsgBadLine = 9,
    kSplxMsgDuplicatePlexa = 10,
    kSplxMsgDuplicateGlobal = 11,
    kSplxMsgRestore = 12,
    kSplxMsgNoName = 13,
};

enum PlexaHandlerKind : uint16_t {
    kPlexaGlobal = 0, // "*"
    kPlexaObject = 1, // no prefix
    kPlexaClass = 2, // "+"
    kPlexaUntyped = 3, // a table read without kinds and types
};

enum PlexaArgType : uint16_t {
    kPlexaInteger = 0,
    kPlexaFloat = 1,
    kPlexaString = 2,
    kPlexaSymbol = 3,
    kPlexaObjectArg = 4,
    kPlexaAny = 5,
    kPlexaRest = 6, // "*": any number from here on
    kPlexaBoolean = 7,
    kPlexaRect = 8,
    kPlexaPoint = 9,
    kPlexaList = 10,
};

// One handler line of a message table.
struct PlexaMethod {
    std::string name;
    std::string help;
    PlexaHandlerKind kind = kPlexaObject;
    int16_t index = -1; // position among the table's handler lines, "new" 0
    std::vector<std::string> arg_names;
    std::vector<uint16_t> arg_types; // PlexaArgType
    bool slash = false;
    bool is_new = false;
    bool is_forget = false;
    std::string display_name() const; // "new" and "forget" as NewObject and DeleteObject
};

// A place in a message table: reading never passes end, nor a NUL before it.
struct PlexaCursor {
    const char* at;
    const char* end;
};

// Reads one handler line (after skipping empty and comment lines) into out and builds its help
// text: true when a line with a name was read. False at the end of the text, or for a line
// without a name (the cursor then rests on that line). Without types no kind prefix is read,
// untyped arguments are "any" and no default comment is added.
bool splx_parse_method_line(
    PlexaCursor& cursor, PlexaMethod& out, std::string_view plexa, bool with_types);

struct PlexaTable {
    std::string name;
    std::vector<PlexaMethod> methods;
};
// Reads a whole message table of size bytes: false (sub-message 13 or 9 shown, or a first
// handler other than "new" with an object first argument) when the Plexa cannot be registered.
bool splx_parse_table(const char* text, size_t size, PlexaTable& out);

// The plug-in system's start and stop steps: every registered class serving the scripting
// interface with a readable table becomes a Plexa (trace: plugins scripting "NAME" handlers N).
[[nodiscard]] QovResult splx_init();
void splx_term();
// Installs both as the plug-in system's scripting steps, binds the four object functions, asks
// the bridge first at every user-function call, and forgets the objects when a piece closes.
void splx_install();
// Binds the four object functions alone (calcrun binds them too).
void splx_bind_calculations();
// Forgets the Vozova and clears what splx_install set (tests).
void splx_reset();
// Registers one class found by the walk; the walk goes on whatever it answers.
[[nodiscard]] QovResult splx_register_class(
    const char* file_name, IQovDict* entry, const QovGuid* class_id, const QovGuid* iid);

// "forget" on every live object (never showing 248), released; without keep_globals each
// Plexa's global instance is released too.
void splx_forget_all(bool keep_globals);

enum PlexaCallKind : int { kPlexaCallGlobal = 0, kPlexaCallObject = 1, kPlexaCallClass = 2 };
// The common dispatcher: out is set (the integer 0 after any failure); false when the call
// did not reach a handler.
bool script_plexa_call(ScriptValue& out, int argc, PlexaCallKind kind, const char* plexa,
    const char* handler, int32_t id, ScriptValue* args);

// The four object functions: args are the calculation's arguments as the catalogue gives them.
void splx_new_object(int argc, ScriptValue* args, ScriptValue& out); // 0 when none was made
void splx_delete_object(int argc, ScriptValue* args, ScriptValue& out);
void splx_call_object(int argc, ScriptValue* args, ScriptValue& out);
void splx_call_parent_object(int argc, ScriptValue* args, ScriptValue& out);

// A user function of the file that is a Plexa's: 1 when it was (a global handler of its name
// called, or, for a dictionary entry "X" + Plexa name, sub-message 2 or 5 shown), else 0.
int splx_call_user_function(uint32_t file, int id, int argc, ScriptValue* args, ScriptValue& out);

// The compiler's questions about a user function of the file. 1 when its dictionary entry is
// "X" and a Plexa's name; the fixed argument count of the global handler of its name (those
// before a "*"), 0 when none; the argument class at a position by the handler's type: 8
// integer, 5 float, 18 string, symbol and "*", 11 object and any, 0 other types, 255 when no
// handler or no argument there.
int splx_is_plexa_user_entry(uint32_t file, int id);
int splx_global_arg_count(uint32_t file, int id);
int splx_global_arg_class(uint32_t file, int id, int position);

// A global handler of that name: its method and Plexa; null when none.
const PlexaMethod* splx_find_global(std::string_view name, std::string* plexa = nullptr);

// The saved-instances stream of every Plexa with a global instance or a live object (only its
// end mark when none has): false when it could not be made.
bool splx_save_instances(std::vector<uint8_t>& out);
// Makes the saved objects again, reading within size bytes; a stream that does not fit stops
// there with sub-message 12 (what came before stays). False when nothing could be read.
bool splx_restore_instances(const uint8_t* bytes, size_t size);

// Tests and tools: the registered Vozova by name order, the live ids of one, and the switch.
std::vector<std::string> splx_plexa_names();
std::vector<int32_t> splx_live_ids(std::string_view plexa);
void splx_reset_error_prompt();
