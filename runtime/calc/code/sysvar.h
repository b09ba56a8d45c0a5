// The system-variable table: one descriptor per built-in variable, in id order (id = 8193 +
// index; compiled code and the learner's records hold ids, so the order is a stored format),
// the name index, the compile-time queries, and the reads and assignments that give the
// variables meaning. Names are string entries 9840 + index; index 181 has none, and indices 70
// and 72 are no variable at all (never found by name, read as integer 0).
//
// Each variable's reader and writer are bound by index by the module that owns its state (the
// lowest library holding it); an unbound variable reads as the empty value of its type and an
// assignment to it does nothing. Stored variables keep their value in the variable store of the
// running piece's root context, reached through SysVarHooks.
#pragma once
#include "runtime/base/hook_table.h"

#include <cstddef>
#include <cstdint>

struct ScriptValue;

constexpr uint16_t kSysVarFirstId = 8193;
constexpr int kSysVarCount = 243;
constexpr int kSysVarNameEntry = 9840;

// The context byte: the "@" kind in bits 0-4, assignable in calculations in bit 6.
enum : uint8_t {
    kSysVarKindMask = 0x1F,
    kSysVarAssignableBit = 0x40,
};
// The flags word.
enum : uint32_t {
    kSysVarFlagCalcOnly = 1, // only in the code of a calculation icon
};

// What an "@" part names, and which icon a variable works on without one.
enum SysVarAtKind : int {
    kAtNone = 0, // no "@"; no icon
    kAtIcon = 1, // the icon; else the icon whose code runs
    kAtInteraction = 2, // an Interaction; else the one the kernel is in
    kAtDecision = 3, // a Decision; else the one the kernel is in
    kAtResponse = 4, // a response, or an Interaction's last matched one
    kAtPath = 5, // a path, or a Decision's selected one
    kAtExecuting = 6, // the icon; else the icon being executed
    kAtFramework = 7, // a Framework; else the one the kernel is in
    kAtFile = 8, // the icon; else none, and the reader still runs
    kAtGuidepack = 16, // a Guidepack; else the icon whose code runs when it is one
};

enum SysVarCategory : uint8_t {
    kSvCatInteraction = 1,
    kSvCatDecision = 2,
    kSvCatTime = 3,
    kSvCatGeneral = 4,
    kSvCatVideo = 5,
    kSvCatGraphics = 6,
    kSvCatFile = 7,
    kSvCatFramework = 8,
    kSvCatIcons = 9,
    kSvCatNetwork = 10,
    kSvCatCourse = 11,
    kSvCatHidden = 99,
};

struct SysVariableDesc {
    uint8_t type; // ScriptValueType; kValLogical reads and assigns as an integer
    uint8_t category; // SysVarCategory; 0 for an index that is no variable
    uint8_t context; // "@" kind and the assignable bit
    uint32_t flags;
};

// Indices of the variables.
enum SysVarIndex : int {
    kSvNumEntry = 0,
    kSvRepCount = 1,
    kSvRandom = 2,
    kSvPrecision = 3,
    kSvMaxRand = 4,
    kSvMinRand = 5,
    kSvNumEntry2 = 6,
    kSvNumEntry3 = 7,
    kSvEntryText = 8,
    kSvNumCount = 9,
    kSvTimeInInteraction = 10,
    kSvTries = 11,
    kSvChoiceNumber = 12,
    kSvChoiceCount = 13,
    kSvResponseStatus = 14,
    kSvCorrect = 15,
    kSvWindowLeft = 16,
    kSvCorrectChoice = 17,
    kSvChoicesMatched = 18,
    kSvWordCount = 19,
    kSvCharCount = 20,
    kSvTimesMatched = 21,
    kSvMatchedEver = 22,
    kSvBranchPath = 23,
    kSvJudgeString = 24,
    kSvPresetEntry = 25,
    kSvJudgedInteractions = 26,
    kSvJudgedResponses = 27,
    kSvTotalCorrect = 28,
    kSvTotalWrong = 29,
    kSvFirstTryCorrect = 30,
    kSvFirstTryWrong = 31,
    kSvPercentCorrect = 32,
    kSvPercentWrong = 33,
    kSvPathSelected = 34,
    kSvTimesSelected = 35,
    kSvSelectedEver = 36,
    kSvFileTitle = 37,
    kSvFileName = 38,
    kSvUserName = 39,
    kSvFirstName = 40,
    kSvSessions = 41,
    kSvWindowWidth = 42,
    kSvWindowHeight = 43,
    kSvClickX = 44,
    kSvClickY = 45,
    kSvCursorX = 46,
    kSvCursorY = 47,
    kSvFirstDate = 48,
    kSvStartTime = 49,
    kSvElapsedDays = 50,
    kSvTotalTime = 51,
    kSvTotalHours = 52,
    kSvSessionTime = 53,
    kSvSessionHours = 54,
    kSvSystemSeconds = 55,
    kSvClickSeconds = 56,
    kSvDate = 57,
    kSvTime = 58,
    kSvDayName = 59,
    kSvDay = 60,
    kSvMonthName = 61,
    kSvMonth = 62,
    kSvYear = 63,
    kSvFullDate = 64,
    kSvKey = 65,
    kSvKeyNum = 66,
    kSvExecutingIconID = 67,
    kSvPi = 68,
    kSve = 69,
    kSvVersion = 71,
    kSvFullTime = 73,
    kSvTimeRemaining = 74,
    kSvResponseTime = 75,
    kSvMachine = 76,
    kSvMachineName = 77,
    kSvOSNumber = 78,
    kSvOSName = 79,
    kSvShiftDown = 80,
    kSvCommandDown = 81,
    kSvAltDown = 82,
    kSvCapsLock = 83,
    kSvMouseDown = 84,
    kSvDisplayX = 85,
    kSvDisplayY = 86,
    kSvPathPosition = 87,
    kSvPositionX = 88,
    kSvPositionY = 89,
    kSvMoving = 90,
    kSvAnimating = 91,
    kSvDragging = 92,
    kSvMatchedIconTitle = 93,
    kSvResponseType = 94,
    kSvEvalStatus = 95,
    kSvEvalMessage = 96,
    kSvMovable = 97,
    kSvExecutingIconTitle = 98,
    kSvHour = 99,
    kSvMinute = 100,
    kSvSec = 101,
    kSvResume = 102,
    kSvVideoFrame = 103,
    kSvLastX = 104,
    kSvLastY = 105,
    kSvAllSelected = 106,
    kSvPathCount = 107,
    kSvDiskBytes = 108,
    kSvMemoryAvailable = 109,
    kSvFileSize = 110,
    kSvWithin = 111,
    kSvRecordsLocation = 112,
    kSvDirectorySize = 113,
    kSvWindowTop = 114,
    kSvFileLocation = 115,
    kSvCreatorProgram = 116,
    kSvButtonTime = 117,
    kSvMenuTime = 118,
    kSvVideoDone = 119,
    kSvVideoResponding = 120,
    kSvControlDown = 121,
    kSvDoubleClick = 122,
    kSvIOStatus = 123,
    kSvIOMessage = 124,
    kSvPreviousMatch = 125,
    kSvMaxBackground = 126,
    kSvTriggerCount = 127,
    kSvSoundPlaying = 128,
    kSvScreenDepth = 129,
    kSvLastObjectClicked = 130,
    kSvTab = 131,
    kSvReturn = 132,
    kSvWindowHandle = 133,
    kSvObjectMoved = 134,
    kSvObjectMatched = 135,
    kSvTimeOutLimit = 136,
    kSvResponseTop = 137,
    kSvResponseLeft = 138,
    kSvResponseHeight = 139,
    kSvResponseWidth = 140,
    kSvForceCaps = 141,
    kSvCustomBanner = 142,
    kSvCorrectChoicesMatched = 143,
    kSvWrongChoicesMatched = 144,
    kSvAllCorrectMatched = 145,
    kSvVideoUsesPrinterPort = 146,
    kSvMotionTrails = 147,
    kSvCaseSensitive = 148,
    kSvPathsReplaced = 149,
    kSvTotalPathsSelected = 150,
    kSvWordClicked = 151,
    kSvLineClicked = 152,
    kSvResumeIcon = 153,
    kSvLayer = 154,
    kSvIconLog = 155,
    kSvMoviePlaying = 156,
    kSvObjectClicked = 157,
    kSvLastWordClicked = 158,
    kSvLastLineClicked = 159,
    kSvSearchPath = 160,
    kSvRightMouseDown = 161,
    kSvMiddleMouseDown = 162,
    kSvPageCount = 163,
    kSvCurrentPageID = 164,
    kSvCurrentPageNum = 165,
    kSvMatchCount = 166,
    kSvNavigating = 167,
    kSvNavTo = 168,
    kSvNavFrom = 169,
    kSvRootIcon = 170,
    kSvCallStackText = 171,
    kSvCalledFrom = 172,
    kSvHotTextClicked = 173,
    kSvMediaPosition = 174,
    kSvMediaPlaying = 175,
    kSvMediaLength = 176,
    kSvDisplayTop = 177,
    kSvDisplayLeft = 178,
    kSvDisplayWidth = 179,
    kSvDisplayHeight = 180,
    kSvIconOfTitle = 181,
    kSvTimeExpired = 182,
    kSvOrigWorkingDirectory = 183,
    kSvSearchPercentComplete = 184,
    kSvLastSearchString = 185,
    kSvChecked = 186,
    kSvIconID = 187,
    kSvIconTitle = 188,
    kSvScreenWidth = 189,
    kSvScreenHeight = 190,
    kSvOSVersion = 191,
    kSvAppType = 192,
    kSvAppTypeName = 193,
    kSvPathType = 194,
    kSvFileNameType = 195,
    kSvNetConnected = 196,
    kSvNetLocation = 197,
    kSvTimeOutRemaining = 198,
    kSvGlobalTempo = 199,
    kSvMediaRate = 200,
    kSvKeyboardFocus = 201,
    kSvDirectToScreen = 202,
    kSvEventQueue = 203,
    kSvEventLastMatched = 204,
    kSvEventsSuspended = 205,
    kSvPreroll = 206,
    kSvNetBrowserName = 207,
    kSvNetBrowserVersion = 208,
    kSvNetBrowserVendor = 209,
    kSvGlobalPreroll = 210,
    kSvSoundAvailable = 211,
    kSvCalcText = 212,
    kSvDisplayText = 213,
    kSvSoundBytes = 214,
    kSvTargetIcon = 215,
    kSvTotalScore = 216,
    kSvCMITrackAllInteractions = 217,
    kSvCMITrackInteraction = 218,
    kSvCMIAttemptCount = 219,
    kSvCMICompleted = 220,
    kSvCMIConfig = 221,
    kSvCMICourseID = 222,
    kSvCMIData = 223,
    kSvCMIFailed = 224,
    kSvCMILoggedOut = 225,
    kSvCMIMasteryScore = 226,
    kSvCMIObjCount = 227,
    kSvCMIPassed = 228,
    kSvCMIPath = 229,
    kSvCMIReadComplete = 230,
    kSvCMIScore = 231,
    kSvCMIStarted = 232,
    kSvCMIStatus = 233,
    kSvCMITime = 234,
    kSvCMITimedOut = 235,
    kSvCMIUserID = 236,
    kSvCMIUserName = 237,
    kSvCMIAttempts = 238,
    kSvCMIObjectives = 239,
    kSvGuidepackID = 240,
    kSvParagraphClicked = 241,
    kSvLastParagraphClicked = 242,
};

// A reader gets the resolved icon (0 only for kAtFile and kind 0) and writes the value (out
// holds the type's empty value on entry). A writer gets the value converted to the type.
using SysVarReader = void (*)(uint16_t id, uint32_t icon, ScriptValue& out);
using SysVarWriter = void (*)(uint16_t id, uint32_t icon, ScriptValue& value);

// What calc needs of the engine for system variables, provided by the engine (engine_sysvar,
// with file_locations' start-up folder); calcrun provides its own store. Without a provider: no
// kernel icons (a kind without "@" resolves to none), stored variables read empty and keep
// nothing, the start-up folder is not recorded.
struct SysVarHooks {
    // The icon a kind stands for without "@": kAtInteraction, kAtDecision, kAtFramework the
    // container the kernel is in, kAtExecuting the icon being executed; 0 none.
    virtual uint32_t kernel_icon(int /*kind*/) { return 0; }
    // An Interaction's last matched response, a Decision's selected path; 0 none.
    virtual uint32_t chosen_child(uint32_t /*container*/) { return 0; }
    // The stored value in the running piece's root context: 1 found.
    virtual int store_get(uint16_t /*id*/, ScriptValue& /*out*/) { return 0; }
    // 1 stored.
    virtual int store_set(uint16_t /*id*/, const ScriptValue&) { return 0; }
    virtual void store_remove(uint16_t /*id*/) { }
    // Records the working directory of start-up.
    virtual void save_orig_directory() { }
};

// Start-up: fills the table, binds the variables calc holds, records the start-up folder.
void sysvar_build_table();
// Forgets the name index and every binding (tests).
void sysvar_reset_table();
// Discards the name index as memory pressure does between lookups (tests).
void sysvar_discard_name_index();
// Frees the name index (release chain); the next lookup by name builds it again.
void sysvar_free_name_index();
inline bool sysvar_is_id(uint32_t id)
{
    return id >= kSysVarFirstId && id < kSysVarFirstId + kSysVarCount;
}
// True when id is in the table and names a variable (not 70 or 72).
bool sysvar_is_variable(uint32_t id);
// The descriptor of an id (all zero outside the table).
SysVariableDesc sysvar_get_desc(uint32_t id);
// Binds the reader and writer of the variable with this index (null leaves one unbound): false
// for an index outside the table or one that is no variable. The program binds its own rows
// by their fixed indexes, which cannot miss: only tests look.
bool sysvar_bind(int index, SysVarReader reader, SysVarWriter writer);
// One library's bindings: each row bound in turn (its binding entry at start-up and in calcrun).
struct SysVarBinding {
    int index;
    SysVarReader reader;
    SysVarWriter writer;
};
void sysvar_bind_all(const SysVarBinding* rows, size_t count);
// True when the index has a reader (and, when assignable, a writer).
bool sysvar_is_bound(int index);
// The reader and writer of the stored path, for binders that keep a variable in the store.
void sysvar_read_stored(uint16_t id, uint32_t icon, ScriptValue& out);
void sysvar_write_stored(uint16_t id, uint32_t icon, ScriptValue& value);

// The id of the variable with that name, ignoring case; 0 when none.
uint16_t sysvar_find(const char* name);
// The name into out: its length, 0 for an id outside the table or without a name.
int sysvar_name(uint16_t id, char* out, size_t size);
bool sysvar_is_assignable(uint32_t id);
// True when the id is in the table and its flags share a bit with mask.
bool sysvar_has_flag(uint32_t id, uint32_t mask);
// The compiler's traits (kSysVarReserved, kSysVarAtAllowed, kSysVarAssignable, kSysVarCalcOnly).
uint32_t sysvar_traits(uint16_t id);

// The icon a variable of this kind works on: context is the icon whose code runs, at the icon
// named with "@" (0 none). 0 when none.
uint32_t sysvar_resolve_icon(int kind, uint32_t context, uint32_t at, int index);
// The value (always set: the type's empty value when unbound or unresolved). at is the icon
// named with "@"; 0 or a file's node 0 names none.
void sysvar_read(uint32_t context, uint16_t id, uint32_t at, ScriptValue& out);
// Converts value in place to the variable's type and applies the assignment: true when it
// acted.
bool sysvar_assign(uint32_t context, uint16_t id, uint32_t at, ScriptValue& value);
// The text of SearchPath into buffer (cut to size - 1 bytes): its length, 0 for none.
int sysvar_search_path(char* buffer, size_t size);
// Resets a stored variable: variables with an effect of their own are left alone, a score
// counter takes the empty value, any other stored value is removed. False when nothing was
// reset (an id outside the table, or a variable left alone).
bool sysvar_reset_stored(uint16_t id);
// The initial value shown for a variable: the piece's resume option for Resume, else 0.
void sysvar_read_file_flag(uint32_t context, uint16_t id, ScriptValue& out);
