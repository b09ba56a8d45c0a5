/* The contract between the runtime and a video driver: a shared object NAME.vdr in the
 * program's folder that exports vdo_entry. One library may serve players, overlays or both. A
 * driver author compiles against this header alone (C99 or C++, <stdint.h> only).
 *
 * Every command answers 0 for success; any other value is an error. Commands 0 to 20 are the
 * player's (0 and 17 also the overlay's), 25 to 29 the overlay's. The argument is a value, or a
 * pointer to the record named beside the command. */
#ifndef VDO_ABI_H
#define VDO_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VDO_VERSION 2

enum VdoCommand {
    VDO_DEVICE = 0, /* VdoDevice: the name of device `index` of `kind` */
    VDO_OPEN_PORT = 1, /* const char*: the port's name, "Com1" to "Com4" */
    VDO_CLOSE_PORT = 2,
    VDO_DETAILS = 3, /* VdoDetails */
    VDO_PLAY = 4, /* VdoPlay */
    VDO_SEEK = 5, /* the frame, at least 1 */
    VDO_STEP_FORWARD = 6,
    VDO_STEP_BACKWARD = 7,
    VDO_STOP = 8,
    VDO_SPEED = 9, /* 1 to 5, 3 normal */
    VDO_OUTPUT = 10, /* 1 on, 0 off */
    VDO_PLAYER_OPTION = 11, /* the Video icon's player option */
    VDO_CHANNELS = 12, /* bit 0 channel 1, bit 1 channel 2 */
    VDO_STATUS = 13, /* int32_t* or 0: answers 0 when the player answers */
    VDO_FRAME = 14, /* int32_t*: the current frame */
    VDO_BUSY = 15, /* answers 0 when not busy */
    VDO_LAST_FRAME = 16, /* int32_t*: the last frame */
    VDO_DRIVER_INFO = 17, /* VdoDriverInfo */
    VDO_TEXT = 18, /* VdoText */
    VDO_DELETING = 19,
    VDO_SEND = 20, /* VdoSend */
    VDO_OVERLAY_OPEN = 25,
    VDO_OVERLAY_CLOSE = 26,
    VDO_OVERLAY_CAPS = 27, /* VdoOverlayCaps */
    VDO_KEY_COLOUR = 28, /* VdoKeyColour */
    VDO_WINDOW = 29 /* VdoWindow; an empty rectangle hides the overlay */
};

enum VdoDeviceKind { VDO_KIND_PLAYER = 1, VDO_KIND_OVERLAY = 2 };

/* The runtime's data for one device; the driver may keep its own in `driver`. The setup's
 * scan passes no instance (a null pointer). */
typedef struct VdoInstance {
    uint32_t reserved;
    int16_t device; /* the device's index, 1 to the driver's count */
    int16_t spare;
    uintptr_t driver;
} VdoInstance;

typedef struct VdoDevice {
    int16_t index;
    int16_t kind; /* VdoDeviceKind */
    char name[22]; /* filled by the driver */
} VdoDevice;

typedef struct VdoDetails {
    int16_t index;
    int16_t kind;
    int16_t hidden; /* nonzero: not offered to the learner */
    int16_t spare[5];
} VdoDetails;

typedef struct VdoPlay {
    int32_t target; /* 1 to 65535 */
    int32_t normal_speed; /* 1 at speed 3 */
    int32_t backwards; /* 1 when playing backwards */
} VdoPlay;

typedef struct VdoDriverInfo {
    int16_t version; /* VDO_VERSION */
    int16_t spare;
    int16_t players;
    int16_t overlays;
} VdoDriverInfo;

typedef struct VdoText {
    const char* text;
    int16_t value;
    int16_t option; /* the current Video icon's player option, 0 without one */
} VdoText;

typedef struct VdoSend {
    const char* text;
    int32_t value;
    char* answer; /* 256 bytes; the driver may point it at its own text */
} VdoSend;

typedef struct VdoOverlayCaps {
    int16_t index;
    int32_t key_colour; /* 0 when the overlay takes no key colour */
    int16_t hidden;
} VdoOverlayCaps;

typedef struct VdoKeyColour {
    int16_t index; /* the nearest index of the system palette */
    uint32_t colour; /* 0x00BBGGRR */
} VdoKeyColour;

typedef struct VdoRect {
    int32_t left, top, right, bottom; /* screen coordinates */
} VdoRect;

typedef struct VdoWindow {
    VdoRect rect;
    uint32_t window; /* the presentation window */
    uintptr_t reserved; /* 0 */
} VdoWindow;

typedef int16_t (*VdoEntry)(VdoInstance* instance, int16_t command, intptr_t argument);

/* The one export every driver has. */
int16_t vdo_entry(VdoInstance* instance, int16_t command, intptr_t argument);

#ifdef __cplusplus
}
#endif

#endif
