#include "runtime/calc/code/sysvar.h"

#include "platform/kernel/codepage.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/resource.h"
#include "runtime/base/hash.h"
#include "runtime/base/str.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/calc/values/calc_place.h"
#include "runtime/calc/values/value.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"

#include <cstring>

namespace {

constexpr uint8_t kNoVariable = 0xFF;
constexpr uint8_t kAssignable = kSysVarAssignableBit;

struct SysVarRow {
    int16_t index;
    uint8_t type;
    uint8_t category;
    uint8_t context;
    uint8_t calc_only;
    uint8_t stored; // the value lives in the variable store
};

// index, type, category, context ("@" kind | kAssignable), calc icons only, stored; the name
// (string entry 9840 + index) in the comment.
const SysVarRow kRows[kSysVarCount] = {
    { 0, kValString, 1, 2, 0, 0 }, // NumEntry
    { 1, kValInteger, 2, 3, 0, 0 }, // RepCount
    { 2, kValInteger, 99, 0, 0, 1 }, // Random
    { 3, kValInteger, 99, 0 | kAssignable, 0, 1 }, // Precision
    { 4, kValInteger, 99, 0 | kAssignable, 0, 1 }, // MaxRand
    { 5, kValInteger, 99, 0 | kAssignable, 0, 1 }, // MinRand
    { 6, kValString, 1, 2, 0, 0 }, // NumEntry2
    { 7, kValString, 1, 2, 0, 0 }, // NumEntry3
    { 8, kValString, 1, 2 | kAssignable, 0, 0 }, // EntryText
    { 9, kValInteger, 1, 2, 0, 0 }, // NumCount
    { 10, kValReal, 1, 2, 0, 0 }, // TimeInInteraction
    { 11, kValInteger, 1, 2, 0, 0 }, // Tries
    { 12, kValInteger, 1, 4, 0, 0 }, // ChoiceNumber
    { 13, kValInteger, 1, 2, 0, 0 }, // ChoiceCount
    { 14, kValInteger, 1, 2, 0, 0 }, // ResponseStatus
    { 15, kValString, 1, 2, 0, 0 }, // Correct
    { 16, kValInteger, 4, 0, 0, 0 }, // WindowLeft
    { 17, kValInteger, 1, 2, 0, 0 }, // CorrectChoice
    { 18, kValInteger, 1, 2, 0, 0 }, // ChoicesMatched
    { 19, kValInteger, 1, 2, 0, 0 }, // WordCount
    { 20, kValInteger, 1, 2, 0, 0 }, // CharCount
    { 21, kValInteger, 1, 4, 0, 0 }, // TimesMatched
    { 22, kValLogical, 1, 4, 0, 0 }, // MatchedEver
    { 23, kValInteger, 1, 4 | kAssignable, 0, 0 }, // BranchPath
    { 24, kValString, 1, 0 | kAssignable, 0, 1 }, // JudgeString
    { 25, kValString, 1, 0 | kAssignable, 0, 1 }, // PresetEntry
    { 26, kValInteger, 1, 0 | kAssignable, 0, 0 }, // JudgedInteractions
    { 27, kValInteger, 1, 0 | kAssignable, 0, 0 }, // JudgedResponses
    { 28, kValInteger, 1, 0 | kAssignable, 0, 0 }, // TotalCorrect
    { 29, kValInteger, 1, 0 | kAssignable, 0, 0 }, // TotalWrong
    { 30, kValInteger, 1, 0 | kAssignable, 0, 0 }, // FirstTryCorrect
    { 31, kValInteger, 1, 0 | kAssignable, 0, 0 }, // FirstTryWrong
    { 32, kValInteger, 1, 0, 0, 0 }, // PercentCorrect
    { 33, kValInteger, 1, 0, 0, 0 }, // PercentWrong
    { 34, kValInteger, 2, 5, 0, 0 }, // PathSelected
    { 35, kValInteger, 2, 5, 0, 0 }, // TimesSelected
    { 36, kValLogical, 2, 5, 0, 0 }, // SelectedEver
    { 37, kValString, 4, 0, 0, 0 }, // FileTitle
    { 38, kValString, 7, 0, 0, 0 }, // FileName
    { 39, kValString, 4, 0 | kAssignable, 0, 1 }, // UserName
    { 40, kValString, 4, 0 | kAssignable, 0, 1 }, // FirstName
    { 41, kValInteger, 4, 0, 0, 0 }, // Sessions
    { 42, kValInteger, 4, 0, 0, 0 }, // WindowWidth
    { 43, kValInteger, 4, 0, 0, 0 }, // WindowHeight
    { 44, kValInteger, 4, 0, 0, 0 }, // ClickX
    { 45, kValInteger, 4, 0, 0, 0 }, // ClickY
    { 46, kValInteger, 4, 0, 0, 0 }, // CursorX
    { 47, kValInteger, 4, 0, 0, 0 }, // CursorY
    { 48, kValString, 3, 0, 0, 0 }, // FirstDate
    { 49, kValString, 3, 0, 0, 0 }, // StartTime
    { 50, kValReal, 3, 0, 0, 0 }, // ElapsedDays
    { 51, kValString, 3, 0, 0, 0 }, // TotalTime
    { 52, kValReal, 3, 0, 0, 0 }, // TotalHours
    { 53, kValString, 3, 0, 0, 0 }, // SessionTime
    { 54, kValReal, 3, 0, 0, 0 }, // SessionHours
    { 55, kValReal, 3, 0, 0, 0 }, // SystemSeconds
    { 56, kValReal, 3, 0, 0, 0 }, // ClickSeconds
    { 57, kValString, 3, 0, 0, 0 }, // Date
    { 58, kValString, 3, 0, 0, 0 }, // Time
    { 59, kValString, 3, 0, 0, 0 }, // DayName
    { 60, kValInteger, 3, 0, 0, 0 }, // Day
    { 61, kValString, 3, 0, 0, 0 }, // MonthName
    { 62, kValInteger, 3, 0, 0, 0 }, // Month
    { 63, kValInteger, 3, 0, 0, 0 }, // Year
    { 64, kValString, 3, 0, 0, 0 }, // FullDate
    { 65, kValString, 4, 0, 0, 0 }, // Key
    { 66, kValInteger, 4, 0, 0, 0 }, // KeyNum
    { 67, kValInteger, 9, 6, 0, 0 }, // ExecutingIconID
    { 68, kValReal, 4, 0, 0, 0 }, // Pi
    { 69, kValReal, 4, 0, 0, 0 }, // e
    { 70, kNoVariable, 0, 0, 0, 0 }, // no variable
    { 71, kValString, 4, 0, 0, 0 }, // Version
    { 72, kNoVariable, 0, 0, 0, 0 }, // no variable
    { 73, kValString, 3, 0, 0, 0 }, // FullTime
    { 74, kValReal, 1, 1, 0, 0 }, // TimeRemaining
    { 75, kValReal, 1, 2, 0, 0 }, // ResponseTime
    { 76, kValInteger, 4, 0, 0, 0 }, // Machine
    { 77, kValString, 4, 0, 0, 0 }, // MachineName
    { 78, kValInteger, 4, 0, 0, 0 }, // OSNumber
    { 79, kValString, 4, 0, 0, 0 }, // OSName
    { 80, kValLogical, 4, 0, 0, 0 }, // ShiftDown
    { 81, kValLogical, 4, 0, 0, 0 }, // CommandDown
    { 82, kValLogical, 4, 0, 0, 0 }, // AltDown
    { 83, kValLogical, 4, 0, 0, 0 }, // CapsLock
    { 84, kValLogical, 4, 0, 0, 0 }, // MouseDown
    { 85, kValInteger, 9, 1, 0, 0 }, // DisplayX
    { 86, kValInteger, 9, 1, 0, 0 }, // DisplayY
    { 87, kValReal, 9, 1, 0, 0 }, // PathPosition
    { 88, kValReal, 9, 1, 0, 0 }, // PositionX
    { 89, kValReal, 9, 1, 0, 0 }, // PositionY
    { 90, kValLogical, 9, 1, 0, 0 }, // Moving
    { 91, kValLogical, 9, 1, 0, 0 }, // Animating
    { 92, kValLogical, 9, 1, 0, 0 }, // Dragging
    { 93, kValString, 1, 4, 0, 0 }, // MatchedIconTitle
    { 94, kValInteger, 1, 4, 0, 0 }, // ResponseType
    { 95, kValInteger, 4, 0 | kAssignable, 0, 1 }, // EvalStatus
    { 96, kValString, 4, 0 | kAssignable, 0, 1 }, // EvalMessage
    { 97, kValLogical, 9, 1 | kAssignable, 0, 0 }, // Movable
    { 98, kValString, 9, 6, 0, 0 }, // ExecutingIconTitle
    { 99, kValInteger, 3, 0, 0, 0 }, // Hour
    { 100, kValInteger, 3, 0, 0, 0 }, // Minute
    { 101, kValInteger, 3, 0, 0, 0 }, // Sec
    { 102, kValLogical, 4, 0 | kAssignable, 0, 0 }, // Resume
    { 103, kValInteger, 5, 1, 0, 0 }, // VideoFrame
    { 104, kValInteger, 6, 0 | kAssignable, 0, 1 }, // LastX
    { 105, kValInteger, 6, 0 | kAssignable, 0, 1 }, // LastY
    { 106, kValLogical, 2, 3, 0, 0 }, // AllSelected
    { 107, kValInteger, 2, 3, 0, 0 }, // PathCount
    { 108, kValInteger, 7, 0, 0, 0 }, // DiskBytes
    { 109, kValInteger, 4, 0, 0, 0 }, // MemoryAvailable
    { 110, kValInteger, 7, 0, 0, 0 }, // FileSize
    { 111, kValLogical, 9, 1, 0, 0 }, // Within
    { 112, kValString, 7, 0, 0, 0 }, // RecordsLocation
    { 113, kValInteger, 99, 0, 0, 1 }, // DirectorySize
    { 114, kValInteger, 4, 0, 0, 0 }, // WindowTop
    { 115, kValString, 7, 0, 0, 0 }, // FileLocation
    { 116, kValString, 99, 0, 0, 0 }, // CreatorProgram
    { 117, kValInteger, 99, 0 | kAssignable, 0, 1 }, // ButtonTime
    { 118, kValInteger, 99, 0 | kAssignable, 0, 1 }, // MenuTime
    { 119, kValLogical, 5, 1, 0, 0 }, // VideoDone
    { 120, kValLogical, 5, 1, 0, 0 }, // VideoResponding
    { 121, kValLogical, 4, 0, 0, 0 }, // ControlDown
    { 122, kValLogical, 4, 0, 0, 0 }, // DoubleClick
    { 123, kValInteger, 7, 0, 0, 1 }, // IOStatus
    { 124, kValString, 7, 0, 0, 0 }, // IOMessage
    { 125, kValInteger, 1, 4, 0, 0 }, // PreviousMatch
    { 126, kValInteger, 99, 0 | kAssignable, 0, 1 }, // MaxBackground
    { 127, kValInteger, 99, 0, 0, 1 }, // TriggerCount
    { 128, kValLogical, 4, 0, 0, 0 }, // SoundPlaying
    { 129, kValInteger, 4, 0, 0, 0 }, // ScreenDepth
    { 130, kValString, 1, 0, 0, 1 }, // LastObjectClicked
    { 131, kValString, 4, 0, 0, 0 }, // Tab
    { 132, kValString, 4, 0, 0, 0 }, // Return
    { 133, kValInteger, 4, 0, 0, 0 }, // WindowHandle
    { 134, kValString, 1, 0, 0, 1 }, // ObjectMoved
    { 135, kValString, 1, 2, 0, 0 }, // ObjectMatched
    { 136, kValReal, 4, 0 | kAssignable, 0, 0 }, // TimeOutLimit
    { 137, kValInteger, 1, 1, 0, 0 }, // ResponseTop
    { 138, kValInteger, 1, 1, 0, 0 }, // ResponseLeft
    { 139, kValInteger, 1, 1, 0, 0 }, // ResponseHeight
    { 140, kValInteger, 1, 1, 0, 0 }, // ResponseWidth
    { 141, kValLogical, 1, 2 | kAssignable, 0, 0 }, // ForceCaps
    { 142, kValString, 99, 0, 0, 1 }, // CustomBanner
    { 143, kValInteger, 1, 2, 0, 0 }, // CorrectChoicesMatched
    { 144, kValInteger, 1, 2, 0, 0 }, // WrongChoicesMatched
    { 145, kValLogical, 1, 2, 0, 0 }, // AllCorrectMatched
    { 146, kValString, 99, 0, 0, 1 }, // VideoUsesPrinterPort
    { 147, kValString, 99, 0, 0, 1 }, // MotionTrails
    { 148, kValString, 99, 0, 0, 1 }, // CaseSensitive
    { 149, kValString, 99, 0, 0, 1 }, // PathsReplaced
    { 150, kValString, 99, 0, 0, 1 }, // TotalPathsSelected
    { 151, kValString, 1, 0, 0, 1 }, // WordClicked
    { 152, kValInteger, 1, 0, 0, 1 }, // LineClicked
    { 153, kValInteger, 4, 0 | kAssignable, 0, 0 }, // ResumeIcon
    { 154, kValInteger, 6, 1, 0, 0 }, // Layer
    { 155, kValInteger, 9, 0 | kAssignable, 0, 0 }, // IconLog
    { 156, kValLogical, 4, 0, 0, 0 }, // MoviePlaying
    { 157, kValString, 1, 0, 0, 1 }, // ObjectClicked
    { 158, kValString, 1, 0, 0, 1 }, // LastWordClicked
    { 159, kValInteger, 1, 0, 0, 1 }, // LastLineClicked
    { 160, kValString, 7, 0 | kAssignable, 0, 0 }, // SearchPath
    { 161, kValLogical, 4, 0, 0, 0 }, // RightMouseDown
    { 162, kValLogical, 4, 0, 0, 0 }, // MiddleMouseDown
    { 163, kValInteger, 8, 7, 0, 0 }, // PageCount
    { 164, kValInteger, 8, 7, 0, 0 }, // CurrentPageID
    { 165, kValInteger, 8, 7, 0, 0 }, // CurrentPageNum
    { 166, kValInteger, 8, 1, 0, 0 }, // MatchCount
    { 167, kValInteger, 8, 0, 0, 0 }, // Navigating
    { 168, kValInteger, 8, 0, 0, 0 }, // NavTo
    { 169, kValInteger, 8, 0, 0, 0 }, // NavFrom
    { 170, kValInteger, 9, 0, 0, 0 }, // RootIcon
    { 171, kValString, 9, 0, 0, 0 }, // CallStackText
    { 172, kValInteger, 9, 1, 0, 0 }, // CalledFrom
    { 173, kValString, 8, 0 | kAssignable, 0, 1 }, // HotTextClicked
    { 174, kValInteger, 4, 1, 0, 0 }, // MediaPosition
    { 175, kValLogical, 4, 1, 0, 0 }, // MediaPlaying
    { 176, kValInteger, 4, 1, 0, 0 }, // MediaLength
    { 177, kValInteger, 9, 1, 0, 0 }, // DisplayTop
    { 178, kValInteger, 9, 1, 0, 0 }, // DisplayLeft
    { 179, kValInteger, 9, 1, 0, 0 }, // DisplayWidth
    { 180, kValInteger, 9, 1, 0, 0 }, // DisplayHeight
    { 181, kValInteger, 99, 1, 0, 0 }, // (an "@" title alone)
    { 182, kValLogical, 2, 3, 0, 0 }, // TimeExpired
    { 183, kValString, 7, 0, 0, 0 }, // OrigWorkingDirectory
    { 184, kValInteger, 8, 1, 0, 0 }, // SearchPercentComplete
    { 185, kValString, 8, 0 | kAssignable, 0, 1 }, // LastSearchString
    { 186, kValLogical, 1, 1 | kAssignable, 0, 0 }, // Checked
    { 187, kValInteger, 9, 1, 0, 0 }, // IconID
    { 188, kValString, 9, 1, 0, 0 }, // IconTitle
    { 189, kValInteger, 4, 0, 0, 0 }, // ScreenWidth
    { 190, kValInteger, 4, 0, 0, 0 }, // ScreenHeight
    { 191, kValString, 4, 0, 0, 0 }, // OSVersion
    { 192, kValInteger, 4, 0, 0, 0 }, // AppType
    { 193, kValString, 4, 0, 0, 0 }, // AppTypeName
    { 194, kValInteger, 7, 0 | kAssignable, 0, 0 }, // PathType
    { 195, kValInteger, 7, 0 | kAssignable, 0, 0 }, // FileNameType
    { 196, kValInteger, 10, 0, 0, 0 }, // NetConnected
    { 197, kValString, 10, 0, 0, 0 }, // NetLocation
    { 198, kValReal, 4, 0, 0, 0 }, // TimeOutRemaining
    { 199, kValReal, 4, 0 | kAssignable, 0, 1 }, // GlobalTempo
    { 200, kValInteger, 4, 1, 0, 0 }, // MediaRate
    { 201, kValInteger, 4, 0, 0, 0 }, // KeyboardFocus
    { 202, kValLogical, 6, 1 | kAssignable, 0, 0 }, // DirectToScreen
    { 203, kValLinearList, 4, 0, 0, 0 }, // EventQueue
    { 204, kValEventList, 4, 8, 0, 0 }, // EventLastMatched
    { 205, kValInteger, 4, 0 | kAssignable, 0, 1 }, // EventsSuspended
    { 206, kValInteger, 10, 1 | kAssignable, 0, 0 }, // Preroll
    { 207, kValString, 10, 0, 0, 0 }, // NetBrowserName
    { 208, kValString, 10, 0, 0, 0 }, // NetBrowserVersion
    { 209, kValString, 10, 0, 0, 0 }, // NetBrowserVendor
    { 210, kValInteger, 10, 0 | kAssignable, 0, 1 }, // GlobalPreroll
    { 211, kValInteger, 4, 0, 0, 0 }, // SoundAvailable
    { 212, kValString, 99, 1, 0, 0 }, // CalcText
    { 213, kValString, 99, 1, 0, 0 }, // DisplayText
    { 214, kValInteger, 4, 1, 0, 0 }, // SoundBytes
    { 215, kValInteger, 9, 0, 0, 0 }, // TargetIcon
    { 216, kValReal, 1, 0, 0, 0 }, // TotalScore
    { 217, kValLogical, 11, 0 | kAssignable, 1, 0 }, // CMITrackAllInteractions
    { 218, kValLogical, 11, 2 | kAssignable, 1, 0 }, // CMITrackInteraction
    { 219, kValInteger, 11, 0, 1, 0 }, // CMIAttemptCount
    { 220, kValLogical, 11, 0 | kAssignable, 1, 0 }, // CMICompleted
    { 221, kValString, 11, 0, 1, 0 }, // CMIConfig
    { 222, kValString, 11, 0, 1, 0 }, // CMICourseID
    { 223, kValString, 11, 0 | kAssignable, 1, 0 }, // CMIData
    { 224, kValLogical, 11, 0 | kAssignable, 1, 0 }, // CMIFailed
    { 225, kValLogical, 11, 0 | kAssignable, 1, 1 }, // CMILoggedOut
    { 226, kValInteger, 11, 0, 1, 0 }, // CMIMasteryScore
    { 227, kValInteger, 11, 0, 1, 0 }, // CMIObjCount
    { 228, kValLogical, 11, 0 | kAssignable, 1, 0 }, // CMIPassed
    { 229, kValString, 11, 0, 1, 0 }, // CMIPath
    { 230, kValLogical, 11, 0 | kAssignable, 1, 1 }, // CMIReadComplete
    { 231, kValInteger, 11, 0 | kAssignable, 1, 0 }, // CMIScore
    { 232, kValLogical, 11, 0 | kAssignable, 1, 0 }, // CMIStarted
    { 233, kValString, 11, 0 | kAssignable, 1, 0 }, // CMIStatus
    { 234, kValInteger, 11, 0 | kAssignable, 1, 0 }, // CMITime
    { 235, kValLogical, 11, 0 | kAssignable, 1, 1 }, // CMITimedOut
    { 236, kValString, 11, 0, 1, 0 }, // CMIUserID
    { 237, kValString, 11, 0, 1, 0 }, // CMIUserName
    { 238, kValLinearList, 11, 0, 1, 0 }, // CMIAttempts
    { 239, kValLinearList, 11, 0, 1, 0 }, // CMIObjectives
    { 240, kValString, 4, 16, 0, 0 }, // GuidepackID
    { 241, kValInteger, 1, 0, 0, 1 }, // ParagraphClicked
    { 242, kValInteger, 1, 0, 0, 1 }, // LastParagraphClicked
};

struct SysVarState {
    SysVariableDesc table[kSysVarCount] = {};
    SysVarReader readers[kSysVarCount] = {};
    SysVarWriter writers[kSysVarCount] = {};
    char names[kSysVarCount][kVarNameMax + 1] = {};
    uint16_t count = 0;
    HashTable index;
    bool index_built = false;
};

SysVarState s_sv;

int index_of(uint32_t id) { return sysvar_is_id(id) ? int(id - kSysVarFirstId) : -1; }

void lower_name(const char* name, char* out)
{
    str_copy_bounded(out, name, kVarNameMax + 1);
    plat::char_lower(out);
}

int name_matches(const char* key, uint16_t value, void*)
{
    int i = index_of(value);
    return i >= 0 && plat::lstrcmpi(s_sv.names[i], key) == 0;
}

// The name index, built on first use and again when memory pressure discarded it.
bool index_ready()
{
    if (s_sv.index_built && hash_is_purged(s_sv.index)) {
        hash_free(s_sv.index);
        s_sv.index_built = false;
    }
    if (s_sv.index_built)
        return true;
    if (!hash_create(s_sv.index, kSysVarCount))
        return false;
    char key[kVarNameMax + 1];
    for (int i = 0; i < kSysVarCount; ++i) {
        if (!s_sv.names[i][0])
            continue;
        lower_name(s_sv.names[i], key);
        (void)hash_insert(s_sv.index, key, uint16_t(kSysVarFirstId + i));
    }
    s_sv.index_built = true;
    return true;
}

uint32_t kernel_icon(int kind) { return provider<SysVarHooks>().kernel_icon(kind); }

uint32_t chosen_child(uint32_t container)
{
    return container ? provider<SysVarHooks>().chosen_child(container) : 0;
}

// An icon of a library's tree stands for the icon a trigger or an embedded text is evaluated for.
uint32_t outside_library(uint32_t icon)
{
    // Only a library file has a library's tree: the walk up is saved for every other icon.
    if (!icon || !node_file_is_library(int(icon >> 16)) || !eval_in_library(icon)
        || !calc_hooks().var_get_eval_context)
        return icon;
    uint32_t context = calc_hooks().var_get_eval_context();
    return context ? context : icon;
}

// The interpreter names a variable without "@" by node 0 of the code's file: no icon.
uint32_t named_icon(uint32_t at) { return node_icon_number(at) ? at : 0; }

void set_empty(int type, ScriptValue& out)
{
    if (type == kValString)
        val_set_empty_string(out);
    else if (type == kValReal)
        val_set_real(0.0, out);
    else
        val_set_integer(0, out);
}

int value_type(int type) { return type == kValLogical ? kValInteger : type; }

// Variables whose state is their own, not the store's: a reset leaves them as they are.
bool keeps_on_reset(int index)
{
    switch (index) {
    case kSvEntryText:
    case kSvBranchPath:
    case kSvUserName:
    case kSvMovable:
    case kSvResume:
    case kSvObjectMatched:
    case kSvTimeOutLimit:
    case kSvForceCaps:
    case kSvResumeIcon:
    case kSvLayer:
    case kSvIconLog:
    case kSvChecked:
    case kSvDirectToScreen:
    case kSvCMITrackAllInteractions:
    case kSvCMITrackInteraction: return true;
    default: return false;
    }
}

bool is_score_counter(int index)
{
    return (index >= kSvJudgedInteractions && index <= kSvPercentWrong) || index == kSvTotalScore;
}

} // namespace

void sysvar_bind_calc_variables(); // sysvar_calc.cpp

void sysvar_build_table()
{
    for (int i = 0; i < kSysVarCount; ++i) {
        const SysVarRow& row = kRows[i];
        if (row.type == kNoVariable) {
            s_sv.table[i] = SysVariableDesc {};
            continue;
        }
        s_sv.table[i] = SysVariableDesc { row.type, row.category, row.context,
            row.calc_only ? kSysVarFlagCalcOnly : 0u };
        plat::load_string(
            plat::ModuleHandle {}, uint32_t(kSysVarNameEntry + i), s_sv.names[i], kVarNameMax + 1);
        if (row.stored && !s_sv.readers[i])
            sysvar_bind(
                i, sysvar_read_stored, sysvar_write_stored); // reports store even read-only ones
    }
    s_sv.count = kSysVarCount;
    sysvar_bind_calc_variables();
    provider<SysVarHooks>().save_orig_directory();
}

void sysvar_free_name_index()
{
    if (s_sv.index_built)
        hash_free(s_sv.index);
    s_sv.index_built = false;
}

void sysvar_reset_table()
{
    sysvar_free_name_index();
    s_sv = SysVarState {};
}

void sysvar_discard_name_index()
{
    if (s_sv.index_built)
        plat::global_discard(s_sv.index.slots);
}

bool sysvar_is_variable(uint32_t id)
{
    int i = index_of(id);
    return i >= 0 && s_sv.table[i].category != 0;
}

SysVariableDesc sysvar_get_desc(uint32_t id)
{
    int i = index_of(id);
    return i >= 0 ? s_sv.table[i] : SysVariableDesc {};
}

bool sysvar_bind(int index, SysVarReader reader, SysVarWriter writer)
{
    if (index < 0 || index >= kSysVarCount || kRows[index].type == kNoVariable)
        return false;
    s_sv.readers[index] = reader;
    s_sv.writers[index] = writer;
    return true;
}

void sysvar_bind_all(const SysVarBinding* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        (void)sysvar_bind(rows[i].index, rows[i].reader, rows[i].writer);
}

bool sysvar_is_bound(int index)
{
    if (index < 0 || index >= kSysVarCount || !s_sv.readers[index])
        return false;
    return !(kRows[index].context & kAssignable) || s_sv.writers[index];
}

uint16_t sysvar_find(const char* name)
{
    if (!name || !name[0] || s_sv.count == 0 || str_char_count(name) > kVarNameMax)
        return 0;
    char key[kVarNameMax + 1];
    lower_name(name, key);
    if (index_ready()) {
        hash_set_purgeable(s_sv.index, 0);
        int id = hash_find(s_sv.index, key, name_matches, nullptr);
        hash_set_purgeable(s_sv.index, 1);
        return uint16_t(id);
    }
    for (int i = 0; i < kSysVarCount; ++i)
        if (s_sv.names[i][0] && plat::lstrcmpi(s_sv.names[i], key) == 0)
            return uint16_t(kSysVarFirstId + i);
    return 0;
}

int sysvar_name(uint16_t id, char* out, size_t size)
{
    if (size)
        out[0] = 0;
    int i = index_of(id);
    if (i < 0 || size == 0)
        return 0;
    str_copy_bounded(out, s_sv.names[i], int(size));
    return int(std::strlen(out));
}

bool sysvar_is_assignable(uint32_t id)
{
    return (sysvar_get_desc(id).context & kSysVarAssignableBit) != 0;
}

bool sysvar_has_flag(uint32_t id, uint32_t mask) { return (sysvar_get_desc(id).flags & mask) != 0; }

uint32_t sysvar_traits(uint16_t id)
{
    if (!sysvar_is_variable(id))
        return kSysVarReserved;
    SysVariableDesc d = sysvar_get_desc(id);
    uint32_t traits = 0;
    if (d.context & kSysVarKindMask)
        traits |= kSysVarAtAllowed;
    if (d.context & kSysVarAssignableBit)
        traits |= kSysVarAssignable;
    if (d.flags & kSysVarFlagCalcOnly)
        traits |= kSysVarCalcOnly;
    return traits;
}

// The icon a variable works on, its kind and its parent, read from its header once and only
// when asked: a free kind is no valid icon (node_is_valid reads the same header).
namespace {
struct KindOnce {
    uint32_t icon;
    int kind = -1;
    uint16_t parent = 0;
    int get()
    {
        if (kind < 0) {
            NodeHeaderRef header = node_header_ref(icon);
            kind = header.bytes[3] >> 4;
            parent = plat::load_u16le(header.bytes + 4);
        }
        return kind;
    }
    bool is(int wanted) { return get() == wanted; }
    bool valid() { return get() != kKindFree; }
    // As node_parent_is_interaction and node_parent_is_decision, without reading it again.
    bool parent_is(int wanted)
    {
        get();
        return parent != 0 && node_kind(node_make_icon(node_icon_slot(icon), parent)) == wanted;
    }
};
} // namespace

uint32_t sysvar_resolve_icon(int kind, uint32_t context, uint32_t at, int index)
{
    KindOnce named { at };
    if (at && !named.valid())
        return 0;
    KindOnce icon { outside_library(at ? at : context) };
    if (icon.icon == at)
        icon = named;
    switch (kind) {
    case kAtIcon:
    case kAtFile: return icon.icon;
    case kAtExecuting: return at ? icon.icon : kernel_icon(kAtExecuting);
    case kAtInteraction:
        return at ? (icon.is(kKindInteraction) ? icon.icon : 0) : kernel_icon(kAtInteraction);
    case kAtDecision:
        return at ? (icon.is(kKindDecision) ? icon.icon : 0) : kernel_icon(kAtDecision);
    case kAtFramework:
        return at ? (icon.is(kKindFramework) ? icon.icon : 0) : kernel_icon(kAtFramework);
    case kAtResponse:
        if (at) {
            if (icon.is(kKindInteraction))
                return chosen_child(icon.icon);
            return icon.valid() && icon.parent_is(kKindInteraction) ? icon.icon : 0;
        }
        if (index != kSvChoiceNumber && index != kSvMatchedIconTitle && icon.valid()
            && icon.parent_is(kKindInteraction))
            return icon.icon;
        return chosen_child(kernel_icon(kAtInteraction));
    case kAtPath:
        if (at) {
            if (icon.is(kKindDecision))
                return chosen_child(icon.icon);
            return icon.valid() && icon.parent_is(kKindDecision) ? icon.icon : 0;
        }
        return chosen_child(kernel_icon(kAtDecision));
    case kAtGuidepack: return icon.is(kKindGuidepack) ? icon.icon : 0;
    default: return 0;
    }
}

namespace {
// A variable that works on an icon: its reader runs on the icon resolved; without one the empty
// value stands, but for the File kind, whose reader runs on none.
[[gnu::noinline]] void read_on_icon(
    int i, int kind, uint32_t context, uint16_t id, uint32_t at, ScriptValue& out)
{
    at = named_icon(at);
    // The commonest kind, without "@", is the icon whose code runs: no header to read.
    uint32_t icon = kind == kAtIcon && !at ? outside_library(context)
                                           : sysvar_resolve_icon(kind, context, at, i);
    if ((icon || kind == kAtFile) && s_sv.readers[i])
        s_sv.readers[i](id, icon, out);
}
} // namespace

// Kept apart from the icon's resolution so that a variable of no icon reaches its reader
// without a frame of its own: most reads are of those.
void sysvar_read(uint32_t context, uint16_t id, uint32_t at, ScriptValue& out)
{
    int i = index_of(id);
    if (i < 0 || s_sv.table[i].category == 0) {
        val_set_integer(0, out);
        return;
    }
    const SysVariableDesc& d = s_sv.table[i];
    set_empty(d.type, out);
    int kind = d.context & kSysVarKindMask;
    if (kind != kAtNone)
        read_on_icon(i, kind, context, id, at, out);
    else if (SysVarReader reader = s_sv.readers[i])
        reader(id, 0, out);
}

bool sysvar_assign(uint32_t context, uint16_t id, uint32_t at, ScriptValue& value)
{
    int i = index_of(id);
    if (i < 0 || s_sv.table[i].category == 0)
        return false;
    const SysVariableDesc& d = s_sv.table[i];
    int kind = d.context & kSysVarKindMask;
    uint32_t icon = 0;
    if (kind != kAtNone) {
        icon = sysvar_resolve_icon(kind, context, named_icon(at), i);
        if (!icon && kind != kAtFile)
            return false;
    }
    int type = value_type(d.type);
    if (val_type(value) != type)
        val_convert(value, type);
    if (!s_sv.writers[i])
        return false;
    s_sv.writers[i](id, icon, value);
    return true;
}

bool sysvar_reset_stored(uint16_t id)
{
    int i = index_of(id);
    if (i < 0 || s_sv.table[i].category == 0 || keeps_on_reset(i))
        return false;
    if (is_score_counter(i)) {
        if (s_sv.writers[i]) {
            ScriptValue empty;
            set_empty(value_type(s_sv.table[i].type), empty);
            s_sv.writers[i](id, 0, empty);
            val_free(empty);
        }
        return true;
    }
    provider<SysVarHooks>().store_remove(id);
    return true;
}

void sysvar_read_stored(uint16_t id, uint32_t, ScriptValue& out)
{
    int i = index_of(id);
    if (i < 0)
        return;
    int type = value_type(s_sv.table[i].type);
    // A number of the variable's own type is read where the piece's store keeps it.
    const ScriptValue* held
        = calc_place_entry(node_make_icon(uint32_t(piece_slot()), 0), id, 0).value;
    if (held && calc_place_is_number(*held) && val_type(*held) == type) {
        out = *held;
        return;
    }
    ScriptValue stored;
    val_init(stored);
    if (!provider<SysVarHooks>().store_get(id, stored))
        return;
    if (val_type(stored) != type && type != kValLinearList && type != kValEventList)
        val_convert(stored, type);
    val_free(out);
    out = stored;
}

void sysvar_write_stored(uint16_t id, uint32_t, ScriptValue& value)
{
    provider<SysVarHooks>().store_set(id, value);
}

void sysvar_read_file_flag(uint32_t, uint16_t id, ScriptValue& out)
{
    val_set_integer(0, out);
    IconId top = piece_top_icon();
    if (index_of(id) == kSvResume && top)
        val_set_integer(node_get_attr(top, kAttrResume) ? 1 : 0, out);
}
