// The platform's media classes as a second built-in class library, registered after the
// runtime's own (no file): the viewer service (Start, Stop, the registrations of an interface)
// and the importers registered under IQovImporter with their "FileExts" and "Format".
// The importer class {F3C0E046-...} reads streams into media holders (reader) and names and
// identifies formats (format table).
// The file-access class {AC721BD9-...} opens native files for reading and hands out their
// bytes as streams.
// The viewer also makes a media object (a holder) for a file's native form (slot 8) and an
// asset from a holder (slot 17; assets.h).
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/media/classes/importers.h"

struct QovSession;

namespace media_classes {

// The platform's viewer service: its own class, started when no plug-in offers the viewer
// class, so that a plug-in's viewer is taken first and is no duplicate.
extern const QovGuid kClassPlatformViewer;

// The library's classes and interfaces.
const QovBuiltinTable& media_class_table();
// Registers the library in an open registry, as qov_register_builtin does the runtime's own.
[[nodiscard]] QovResult media_classes_register(QovSession* session);
// What a media holder of this library holds; null for anything else (no reference kept).
MediaHolder* media_holder_of(IQovUnknown* object);

} // namespace media_classes
