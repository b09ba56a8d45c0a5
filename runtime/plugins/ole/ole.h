// The OLE container on a system without OLE. There is no OLE runtime here, so the support
// library is never bound and OLE is never available: stored OLE objects are shown from the
// picture kept with them, and every operation on them answers what it answers without OLE
// (0 without an object). The calculation language reaches them through the OLE functions.
//
// Empty on purpose: the interfaces and storage of a real container (application, document,
// items with their sites, verbs, links, in-place activation); nothing here can run an OLE
// server, so only the answers without OLE are built.
#pragma once
#include <cstddef>
#include <cstdint>

struct ScriptValue;

// Start-up and every piece opening while OLE is not running: 1 without a current piece or
// when its node table names no OLE objects (directory word 1 is 0). Otherwise the support
// library is looked for, which fails here: message 203 names it, and Browse lets the learner
// name another file, which fails in turn; Continue Without OLE or a cancelled dialog answers 0.
int ole_start();
// Nonzero when the support library is bound and the application object exists: never here.
int ole_available();
// Without OLE the document object of a piece is nothing to build or destroy: both answer 1.
int ole_on_piece_open();
int ole_on_piece_close();
// Only stops what started: nothing here.
void ole_stop();

// The runtime operations on an OLE display object (the member found by dobj_find_ole_object).
// Each answers 0 for a null object and its value without OLE otherwise.
int ole_object_verb_count(uint8_t* object); // 0
// Verb n's text into buffer (empty): 0.
int ole_object_verb_name(uint8_t* object, int n, char* buffer, size_t size, int strip);
int ole_object_do_verb_by_name(uint8_t* object, const char* name); // 1: no verb runs
int ole_object_iconize(uint8_t* object, int on); // 1, the display stays the picture
int ole_object_set_auto_update(uint8_t* object, int on); // 1
// The object is drawn again from its picture: 1.
int ole_object_update_now(uint8_t* object);
int ole_object_set_trigger(uint8_t* object, int trigger); // 1, the stored trigger stays
int ole_object_trigger(uint8_t* object); // 0
int ole_object_set_trigger_verb(uint8_t* object, const char* name); // 1, the verb stays
int ole_object_trigger_verb(uint8_t* object, char* buffer, size_t size); // 0, buffer empty

// In-place activation: no object is ever active here.
int ole_inplace_deactivate(); // 1
// 0: nothing took the focus, so the caller gives it to its own window.
int ole_inplace_focus();
int ole_inplace_active(uint8_t* object); // 0
void ole_inplace_resize();
// Whether WM_PALETTECHANGED went on to an active object's window: 0.
int ole_forward_palette_changed(uint32_t message, uintptr_t wparam, intptr_t lparam);

// The on argument of OLEIconize and OLESetAutoUpdate: on unless a second argument is present,
// an integer and 0 (a text "0" is on).
int ole_on_argument(int argc, const ScriptValue* args);

// Start-up (on): binds the nine OLE system functions, lends the picture converter the
// conversion of stored OLE records and registers the OLE member kind; off takes both back.
void ole_install(bool on);
// Binds the nine OLE system functions (ole_install, and the plug-ins' binding entry).
void ole_bind_calculations();
