/* The contract between the runtime and a movie driver: a shared object NAME.xmo in the
 * program's folder that exports xmo_entry. A driver offers file types (a name and a filter of
 * patterns each); the runtime opens a movie file through the driver of the first type whose
 * filter accepts it and then drives the movie by numbered commands. A driver author compiles
 * against this header alone (C99 or C++, <stdint.h> only).
 *
 * Every command answers 0 for success. The argument is a value, or a pointer to the record
 * named beside the command. Commands 1 to 3 pass a null instance. The runtime calls the entry
 * on one thread only; the host's services may be called only from inside such a call. */
#ifndef XMO_ABI_H
#define XMO_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define XMO_VERSION 3

enum XmoCommand {
    XMO_DRIVER_INFO = 1, /* XmoDriverInfo */
    XMO_TYPE_INFO = 2, /* XmoTypeInfo: index in, the type out */
    XMO_TYPE_FILTER = 3, /* XmoTypeFilter: the filter of the type asked last */
    XMO_OPEN = 4, /* XmoOpen */
    XMO_STOP = 5,
    XMO_CLOSE = 6,
    XMO_MOVIE_INFO = 7, /* XmoMovieInfo */
    XMO_CONTROLLER = 8, /* XmoController */
    XMO_ICON_OPTION = 9, /* the Movie icon's option word */
    XMO_FILE_NAMES = 10, /* XmoFileNames */
    XMO_CAPABILITIES = 11, /* XmoCapabilities */
    XMO_SHOW = 12, /* 1 show, 0 hide */
    XMO_RUN = 13, /* run flags: 3 with the icon's run option, else 0 */
    XMO_CURRENT_FRAME = 14, /* int32_t*: the current frame, 0-based */
    XMO_RATE = 15, /* const double*: frames per second, negative backwards */
    XMO_PLAY_RANGE = 16, /* XmoRange */
    XMO_GO_TO = 17, /* the frame, 0-based */
    XMO_ENGINE_STATE = 19, /* 1 while the runtime is suspended */
    XMO_AT_END = 20, /* 0 while playing, nonzero once the range's last frame had its time */
    XMO_PLACE = 22, /* XmoPlace: an empty rectangle and window 0 hide the movie */
    XMO_DRAW = 23, /* XmoDraw */
    XMO_KEY_COLOUR = 24, /* XmoKeyColour */
    XMO_PALETTE = 25, /* 1 when the movie's palette is in front */
    XMO_INSTANCE = 26, /* int32_t*: the driver's serial number of the movie */
    XMO_MOUSE_DOWN = 27, /* XmoPoint, for 27 to 36 */
    XMO_MOUSE_UP = 28,
    XMO_RIGHT_DOWN = 29,
    XMO_RIGHT_UP = 30,
    XMO_MIDDLE_DOWN = 31,
    XMO_MIDDLE_UP = 32,
    XMO_DOUBLE_CLICK = 33,
    XMO_RIGHT_DOUBLE = 34,
    XMO_MIDDLE_DOUBLE = 35,
    XMO_MOUSE_MOVE = 36,
    XMO_KEY_DOWN = 37, /* int32_t*: the icon */
    XMO_FOCUS = 38, /* int32_t*: the focus message's data */
    XMO_KEY_UP = 39, /* int32_t*: the icon */
    XMO_CHARACTER = 40, /* int32_t*: the left edge of the named object */
    XMO_HEADER_FLAG = 41, /* sent once at open when the movie header's flag bit 0 is set */
    XMO_ACTIVATION = 42, /* 1 while the runtime is suspended */
    XMO_INPUT_METHOD = 43 /* XmoIme */
};

/* The runtime's data for one open movie, zero-filled before XMO_OPEN: the driver's own. */
typedef struct XmoInstance {
    uintptr_t words[2];
} XmoInstance;

typedef struct XmoRect {
    int32_t left, top, right, bottom;
} XmoRect;

/* Code 0 asks the keyboard focus for the icon's movie; other codes are ignored. */
typedef int16_t (*XmoNotify)(int16_t code, uint32_t icon);

typedef struct XmoDriverInfo {
    int16_t version; /* XMO_VERSION */
    int16_t spare;
    int16_t type_count; /* 1 to 256 */
    char spare_bytes[22];
} XmoDriverInfo;

typedef struct XmoTypeInfo {
    int16_t index; /* in: 1 to the type count; what stands here after the call is kept */
    char name[22];
    int32_t value;
} XmoTypeInfo;

typedef struct XmoTypeFilter {
    int32_t spare;
    char filter[80]; /* "description|*.a;*.b|", lower case */
} XmoTypeFilter;

/* What the runtime lends a driver. Windows, DCs and DIBs are the runtime's 32-bit ids. */
typedef struct XmoHost {
    uint32_t size; /* sizeof (XmoHost) */
    uint32_t version; /* XMO_VERSION */
    /* The runtime's millisecond clock. */
    uint32_t (*clock_ms)(void);
    /* A 32-bit top-down DIB section (BGRX): its id, 0 on failure. */
    uint32_t (*dib_create)(int32_t width, int32_t height, void** bits, int32_t* stride);
    void (*dib_free)(uint32_t dib);
    /* Draws src of the DIB into dst of the DC (stretched when the sizes differ), under the DC's
     * clip and origin: 0 on success. */
    int32_t (*dib_draw)(uint32_t dc, uint32_t dib, const XmoRect* dst, const XmoRect* src);
    /* The rectangle of the window's client area is redrawn at the next idle pass. */
    void (*invalidate)(uint32_t window, const XmoRect* rect);
    /* A voice of the runtime's mixer: 16-bit interleaved samples; 0 when none opens. */
    uint32_t (*voice_open)(int32_t rate, int32_t channels, const char* title);
    int32_t (*voice_write)(uint32_t voice, const int16_t* frames, int32_t count);
    int32_t (*voice_queued_ms)(uint32_t voice);
    void (*voice_pause)(uint32_t voice, int32_t paused);
    void (*voice_flush)(uint32_t voice);
    void (*voice_close)(uint32_t voice);
} XmoHost;

typedef struct XmoOpen {
    const XmoHost* host;
    uint32_t window; /* the top-level window */
    uint32_t icon; /* the Movie icon */
    XmoNotify notify;
    int32_t one; /* 1 */
    int32_t zero; /* 0 */
} XmoOpen;

typedef struct XmoMovieInfo {
    XmoRect bounds; /* the natural size */
    int32_t frames;
    double rate; /* frames per second */
    int32_t flags; /* bit 0: the movie has a palette of its own */
} XmoMovieInfo;

typedef struct XmoController {
    int16_t style; /* in: 0 none, 1 for controller style 5, 2 for the others */
    int16_t height; /* out */
} XmoController;

typedef struct XmoFileNames {
    const char* full; /* the file's path, UTF-8, at most 4095 bytes */
    const char* short_name; /* the same text */
} XmoFileNames;

/* Why XMO_FILE_NAMES did not open the file: the runtime tells the learner accordingly. */
enum XmoOpenAnswer {
    XMO_REFUSED = 1, /* not a movie the driver plays: damaged, or more work than it allows */
    XMO_NO_MEMORY = 8 /* not enough memory for it */
};

enum XmoCapability {
    XMO_CAP_KEY_COLOUR = 2, /* nonzero: send XMO_KEY_COLOUR at open */
    XMO_CAP_WORD_A = 4,
    XMO_CAP_CONTROLLER = 5, /* nonzero: the movie has a controller */
    XMO_CAP_WORD_C = 7, /* nonzero: send XMO_ICON_OPTION */
    XMO_CAP_MOUSE = 8, /* nonzero: the movie wants the mouse */
    XMO_CAP_KEYS = 9, /* nonzero: the movie wants keys */
    XMO_CAP_MIDDLE_PLANE = 10, /* nonzero: objects in front of the movie draw over it */
    XMO_CAP_WORDS = 11
};

typedef struct XmoCapabilities {
    int32_t word[XMO_CAP_WORDS];
} XmoCapabilities;

typedef struct XmoRange {
    int32_t end_frame;
    int32_t forward; /* 1 when the start frame is below the end frame */
} XmoRange;

typedef struct XmoPlace {
    XmoRect rect; /* window client coordinates */
    uint32_t window;
} XmoPlace;

typedef struct XmoDraw {
    uint32_t dc;
    XmoRect bounds; /* stage coordinates */
} XmoDraw;

typedef struct XmoKeyColour {
    int16_t index; /* -1 */
    uint32_t colour; /* COLORREF */
} XmoKeyColour;

typedef struct XmoPoint {
    int32_t x, y; /* stage coordinates */
} XmoPoint;

typedef struct XmoIme {
    int32_t sub_code;
    int32_t icon;
    int32_t data;
} XmoIme;

typedef int16_t (*XmoEntry)(XmoInstance* instance, int16_t command, intptr_t argument);

#ifdef __cplusplus
}
#endif

#endif
