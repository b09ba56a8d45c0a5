// User-code libraries: functions a piece declares in outside libraries, called from calculations
// by name. A function (id 1 to 0x2FFF in its file) is described by four records of the piece
// (its name, the library's entry, its signature, the library's file reference) and by the
// header object the library exports; libraries are loaded once and kept until the piece closes.
// Every failure of a call is shown as message 115 (until the learner silences it) and leaves the
// result as it was.
#pragma once
#include "platform/kernel/library.h"
#include "runtime/base/hook_table.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ScriptValue;

constexpr int kUcodeLastId = 0x2FFF;
constexpr uint32_t kMsgUserCode = 115;
constexpr uint32_t kStrUserCodeExtension = 1497; // "u32"
constexpr size_t kUcodeNameLimit = 40;
constexpr size_t kUcodeSignatureLimit = 64;
constexpr size_t kUcodeTextLimit = 30000;

// The piece's directory words of the four records, each a tag list keyed by function id.
enum : uint32_t {
    kWordUcodeEntries = 13,
    kWordUcodeSignatures = 15,
    kWordUcodeLibraries = 16,
    kWordUcodeNames = 17,
};

// The sub-messages of message 115.
enum UcodeMessage : int {
    kUcodeMsgMemory = 1,
    kUcodeMsgNotFound = 2,
    kUcodeMsgLoadFailed = 3,
    kUcodeMsgDamaged = 4,
    kUcodeMsgErrorCode = 5,
    kUcodeMsgArgCount = 6,
    kUcodeMsgNoEntry = 7,
    kUcodeMsgNullText = 8,
    kUcodeMsgTooLong = 9,
    kUcodeMsgNoNul = 10,
    kUcodeMsgNotNative = 11,
};

// 1 for user-function ids, 2 for system functions (31000 to 31327), 0 otherwise.
int ucode_function_kind(int id);

// The header object of a library, read within its bytes: the function list (name and entry,
// the entry "" for none) and per function its library, result and argument letters.
struct UcodeHeaderFunction {
    std::string name, library, result, arguments;
};
struct UcodeHeader {
    std::vector<std::pair<std::string, std::string>> names;
    std::vector<UcodeHeaderFunction> functions;
};
UcodeHeader ucode_parse_header(const uint8_t* bytes, size_t size);
// The entry the header's list gives the name ("" when none), and the function's own block.
std::string ucode_header_alias(const UcodeHeader& header, const std::string& name);
const UcodeHeaderFunction* ucode_header_function(
    const UcodeHeader& header, const std::string& name);

// A signature's letters understood: the count excludes A; V gives 0. False when the signature
// is empty or longer than 64 letters.
struct UcodeSignature {
    char result = 0;
    std::string arguments; // without V and A
    bool window_block = false;
};
bool ucode_parse_signature(const std::string& text, UcodeSignature& out);

// A stored record (a tag list keyed by function id), read within its bytes: the function's
// field; its text up to the NUL (false when empty or "%"); the id whose name (cut at 40)
// equals name ignoring case, 0 when none.
bool ucode_record_field(const uint8_t* record, size_t size, int id, std::vector<uint8_t>& data);
bool ucode_record_text(const uint8_t* record, size_t size, int id, std::string& out);
int ucode_record_find(const uint8_t* record, size_t size, const char* name);

// The operations on a file's functions; file is an icon of that file (its high half).
[[nodiscard]] int ucode_find_function(uint32_t file, const char* name, int* id); // 0, or 21
[[nodiscard]] int ucode_function_name(uint32_t file, char* out, size_t size, int id); // 0, or 21
[[nodiscard]] int ucode_arg_count(uint32_t file, int id, int* count); // 0, or 42
int ucode_arg_type(uint32_t file, int id, int position); // a value type; 255 out of range
// Calls the function for the calling icon; problems are shown and the result stays.
void ucode_call(uint32_t icon, int id, int argc, ScriptValue* args, ScriptValue& result);
plat::ModuleHandle ucode_load_dll(uint32_t file, int id, bool report);
// The export an entry names: "@n" is storvel_ordinal_n, any other the name itself.
std::string ucode_export_name(const std::string& entry);
// The icon whose call of a user function runs now; 0 between calls.
uint32_t ucode_calling_icon();
// Frees the cached libraries in reverse order of loading (the piece closes).
void ucode_free_all();
// Shows message 115 again (start-up).
void ucode_reset_error_prompt();

// The file's dictionary entry (word 13) of the function: false when it has none.
bool ucode_entry_text(uint32_t file, int id, std::string& out);

// Scripting Vozova answer a user function before any library is called: plexa_call 1 when the
// function was a Plexa's (called, or its problem shown); plexa_arg_count 1 with the count the
// compiler wants when the function's entry names a Plexa. Empty until the bridge installs them:
// no function is a Plexa's.
struct UcodeHooks {
    int (*plexa_call)(uint32_t file, int id, int argc, ScriptValue* args, ScriptValue& result);
    int (*plexa_arg_count)(uint32_t file, int id, int* count);
};
inline constexpr HookEntry kUcodeHooksRows[] = {
    HOOK_ENTRY(UcodeHooks, plexa_call, installed), // plugins (scripting)
    HOOK_ENTRY(UcodeHooks, plexa_arg_count, installed), // plugins (scripting)
};
static_assert(hook_rows_cover(sizeof(UcodeHooks), std::size(kUcodeHooksRows)));
void ucode_set_hooks(const UcodeHooks& hooks);
const UcodeHooks& ucode_hooks();

// The send a library's attach table lends, filled at start-up by the outside-program messages
// (icons: extapi). Empty, a library's send answers 0 and reaches no window.
using UcodeSend
    = intptr_t (*)(uint32_t window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void ucode_set_send(UcodeSend send);
UcodeSend ucode_send();

// The engine's hook entries: the interpreter's calls (ids 1-0x2FFF here, the others to the
// system functions), and the compiler's names, in the file last asked by name (else the piece).
[[nodiscard]] int ucode_call_hook(
    uint32_t context_icon, int id, int argc, ScriptValue* args, ScriptValue& result);
int ucode_hook_find_function(int file_slot, const char* name, int* id);
const char* ucode_hook_signature(int id);
int ucode_hook_function_name(int id, char* out, size_t size);
int ucode_hook_library_located(int id);
// 1 with the argument count when the function is a Plexa's (it has no signature).
int ucode_hook_plexa_arg_count(int id, int* count);
