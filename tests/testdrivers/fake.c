/* A video driver for the tests: the devices it lists (some hidden), a log of the commands it
 * gets, frames that advance 10 at each busy question while it plays, and a scripted answer
 * per command. The tests set it up through the fake_ exports of the same loaded library; a
 * program that only loads it gets one player "Fake Player" and one overlay "Fake Overlay",
 * and FAKE_VDR_LOG names a file the log is also appended to. */
#include "vdo_abi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Capacity of the device table; fake_add_device drops devices past this count without a word. */
#define FAKE_MAX_DEVICES 8
/* Size of the in-memory command log; log_line drops lines that would not fit but still appends
   them to the FAKE_VDR_LOG file. */
#define FAKE_LOG_ROOM 8192

/* One listed device: its kind, the hidden flag its details report, and a name copied whole into
   the caller's device record. */
typedef struct FakeDevice {
    int16_t kind;
    int16_t hidden;
    char name[32];
} FakeDevice;

static FakeDevice s_devices[FAKE_MAX_DEVICES];
static int s_device_count = -1; /* -1: the defaults are not set yet */
static int16_t s_version = VDO_VERSION;
/* Scripted answers indexed by command number 0 to 31; only commands marked in s_answer_set
   override the answer the switch computed. */
static int16_t s_answers[32];
static int s_answer_set[32];
/* s_frame is the current frame and s_target is where playback heads; VDO_BUSY moves s_frame toward
   s_target, so the two differ only while playing. */
static int32_t s_frame = 1;
static int32_t s_target = 1;
/* Reported by VDO_LAST_FRAME; fake_reset restores 54000. */
static int32_t s_last = 54000;
static int32_t s_key_colour = 1;
static char s_log[FAKE_LOG_ROOM];
static size_t s_log_used;
/* VDO_SEND hands back a pointer into this buffer, so each send overwrites the previous answer. */
static char s_answer[300];

/* Runs at every entry call, but only installs the player and overlay while the count is still -1;
   fake_reset sets it to 0, so after a reset the list stays empty until devices are added. */
static void defaults(void)
{
    if (s_device_count >= 0)
        return;
    s_device_count = 2;
    s_devices[0].kind = VDO_KIND_PLAYER;
    strcpy(s_devices[0].name, "Fake Player");
    s_devices[1].kind = VDO_KIND_OVERLAY;
    strcpy(s_devices[1].name, "Fake Overlay");
}

static void log_line(const char* line)
{
    size_t length = strlen(line);
    const char* path = getenv("FAKE_VDR_LOG");
    /* A line is kept only if its text, newline and terminator fit with a byte to spare; with 8180
       bytes used, a 10-character line gives 8192, which is not below 8192, so it is dropped. */
    if (s_log_used + length + 2 < FAKE_LOG_ROOM) {
        memcpy(s_log + s_log_used, line, length);
        s_log_used += length;
        s_log[s_log_used++] = '\n';
        s_log[s_log_used] = 0;
    }
    /* The file is opened in append mode for each line, so it collects lines across loads of the
       driver; an unset or empty FAKE_VDR_LOG skips it. */
    if (path && *path) {
        FILE* file = fopen(path, "a");
        if (file) {
            fprintf(file, "%s\n", line);
            fclose(file);
        }
    }
}

/* The n-th device (1-based) of a kind, or 0. */
static FakeDevice* device_of(int kind, int index)
{
    int i, seen = 0;
    /* Counts only devices of the asked kind; seen is incremented before the compare, so an index
       of 0 or below never matches. */
    for (i = 0; i < s_device_count; ++i)
        if (s_devices[i].kind == kind && ++seen == index)
            return &s_devices[i];
    return 0;
}

static int16_t count_of(int kind)
{
    int i;
    int16_t count = 0;
    for (i = 0; i < s_device_count; ++i)
        count += s_devices[i].kind == kind;
    return count;
}

int16_t vdo_entry(VdoInstance* instance, int16_t command, intptr_t argument)
{
    char line[400];
    int16_t answer = 0;
    /* Installing the defaults here means a program that never calls the fake_ controls still sees
       two devices. */
    defaults();
    (void)instance;
    line[0] = 0;
    switch (command) {
    case VDO_DEVICE: {
        VdoDevice* device = (VdoDevice*)argument;
        /* With no device of that kind at the index, the answer is 1 and the name is left
           untouched; the request is logged either way. */
        FakeDevice* found = device_of(device->kind, device->index);
        if (!found)
            answer = 1;
        else
            memcpy(device->name, found->name, sizeof device->name);
        sprintf(line, "0 %d %d", device->index, device->kind);
        break;
    }
    /* The port name is logged cut to 20 characters. */
    case VDO_OPEN_PORT: sprintf(line, "1 %.20s", (const char*)argument); break;
    case VDO_DETAILS: {
        VdoDetails* details = (VdoDetails*)argument;
        FakeDevice* found = device_of(details->kind, details->index);
        /* An unknown device reports not hidden. */
        details->hidden = found ? found->hidden : 0;
        sprintf(line, "3 %d %d", details->index, details->kind);
        break;
    }
    case VDO_PLAY: {
        const VdoPlay* play = (const VdoPlay*)argument;
        /* Playing only sets the target; the frame then advances through VDO_BUSY. */
        s_target = play->target;
        sprintf(line, "4 %ld %ld %ld", (long)play->target, (long)play->normal_speed,
            (long)play->backwards);
        break;
    }
    case VDO_SEEK:
        /* A seek jumps at once: frame and target both take the argument, so the next busy question
           answers 0. */
        s_frame = s_target = (int32_t)argument;
        sprintf(line, "5 %ld", (long)argument);
        break;
    /* Steps move the frame by one and keep the target on it, so nothing plays on afterwards. */
    case VDO_STEP_FORWARD: s_target = ++s_frame; break;
    case VDO_STEP_BACKWARD: s_target = --s_frame; break;
    /* Stopping pulls the target to the current frame, freezing playback where it is. */
    case VDO_STOP: s_target = s_frame; break;
    case VDO_STATUS:
        /* A zero argument is ignored; otherwise the status written is always 1. */
        if (argument)
            *(int32_t*)argument = 1;
        break;
    case VDO_FRAME: *(int32_t*)argument = s_frame; break;
    case VDO_BUSY:
        /* From frame 1 with target 25, the calls answer 1 and move the frame to 11, then 21, then
           to 25 (distance 4 snaps to the target), and the fourth call answers 0. */
        if (s_frame != s_target) {
            int32_t step = s_target > s_frame ? 10 : -10;
            s_frame = abs(s_target - s_frame) <= 10 ? s_target : s_frame + step;
            answer = 1;
        }
        break;
    case VDO_LAST_FRAME: *(int32_t*)argument = s_last; break;
    case VDO_DRIVER_INFO: {
        VdoDriverInfo* info = (VdoDriverInfo*)argument;
        info->version = s_version;
        info->players = count_of(VDO_KIND_PLAYER);
        info->overlays = count_of(VDO_KIND_OVERLAY);
        break;
    }
    case VDO_TEXT: {
        const VdoText* text = (const VdoText*)argument;
        /* The text is logged cut to 100 characters. */
        sprintf(line, "18 %.100s %d %d", text->text, text->value, text->option);
        break;
    }
    case VDO_SEND: {
        VdoSend* send = (VdoSend*)argument;
        sprintf(s_answer, "pong %ld", (long)send->value);
        send->answer = s_answer;
        sprintf(line, "20 %.100s %ld", send->text, (long)send->value);
        break;
    }
    case VDO_OVERLAY_CAPS: {
        VdoOverlayCaps* caps = (VdoOverlayCaps*)argument;
        FakeDevice* found = device_of(VDO_KIND_OVERLAY, caps->index);
        caps->key_colour = s_key_colour;
        caps->hidden = found ? found->hidden : 0;
        break;
    }
    case VDO_KEY_COLOUR: {
        const VdoKeyColour* key = (const VdoKeyColour*)argument;
        sprintf(line, "28 %d %lu", key->index, (unsigned long)key->colour);
        break;
    }
    case VDO_WINDOW: {
        const VdoWindow* window = (const VdoWindow*)argument;
        sprintf(line, "29 %ld %ld %ld %ld", (long)window->rect.left, (long)window->rect.top,
            (long)window->rect.right, (long)window->rect.bottom);
        break;
    }
    default: break;
    }
    /* A scripted answer replaces whatever the command computed, such as the 1 for an unknown
       device or a busy frame, but the state changes above still happen. */
    if (command >= 0 && command < 32 && s_answer_set[command])
        answer = s_answers[command];
    /* Value commands log their value; the record commands wrote their own line above. */
    if (!line[0])
        sprintf(line, "%d %ld", command, (long)argument);
    /* Query commands are left out of the log, so it holds only the commands that set or change
       something. */
    if (command != VDO_FRAME && command != VDO_BUSY && command != VDO_DRIVER_INFO
        && command != VDO_STATUS && command != VDO_LAST_FRAME && command != VDO_OVERLAY_CAPS)
        log_line(line);
    return answer;
}

/* --- the tests' controls ------------------------------------------------------------------ */

void fake_reset(void)
{
    /* The device count becomes 0, not -1, so the default pair is not restored. Scripted answers
       are unmarked but their values stay, and the frames, last frame, version, key colour and log
       return to their starting values. */
    memset(s_devices, 0, sizeof s_devices);
    memset(s_answer_set, 0, sizeof s_answer_set);
    s_device_count = 0;
    s_version = VDO_VERSION;
    s_frame = s_target = 1;
    s_last = 54000;
    s_key_colour = 1;
    s_log_used = 0;
    s_log[0] = 0;
}

void fake_add_device(int kind, const char* name, int hidden)
{
    /* Adding a device before any entry call starts from an empty list, so the default pair is
       never mixed with added devices. */
    if (s_device_count < 0)
        s_device_count = 0;
    if (s_device_count >= FAKE_MAX_DEVICES)
        return;
    s_devices[s_device_count].kind = (int16_t)kind;
    s_devices[s_device_count].hidden = (int16_t)hidden;
    /* The last byte of the name is never written and the table starts zeroed, so names stay
       terminated; longer names are cut at 31 characters. */
    strncpy(s_devices[s_device_count].name, name, sizeof s_devices[0].name - 1);
    ++s_device_count;
}

void fake_set_version(int version) { s_version = (int16_t)version; }
void fake_set_key_colour(int on) { s_key_colour = on; }
void fake_set_frames(int32_t frame, int32_t last)
{
    /* Frame and target are set together, so setting the frames does not start playback. */
    s_frame = s_target = frame;
    s_last = last;
}
int32_t fake_frame(void) { return s_frame; }

/* Every later call of the command answers `answer`. */
void fake_answer(int command, int answer)
{
    /* Commands outside 0 to 31 are ignored. */
    if (command >= 0 && command < 32) {
        s_answers[command] = (int16_t)answer;
        s_answer_set[command] = 1;
    }
}

/* The commands logged so far, one line each, and forgets them. */
const char* fake_take_log(void)
{
    static char taken[FAKE_LOG_ROOM];
    /* The log and its terminator are copied to a static buffer, so the returned text survives the
       clearing below until the next take. */
    memcpy(taken, s_log, s_log_used + 1);
    s_log_used = 0;
    s_log[0] = 0;
    return taken;
}
