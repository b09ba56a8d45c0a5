// The viewer service: an optional plug-in class offering IQovViewerService, held from the
// plug-in system's start to its stop in one runtime-wide reference (null without a viewer).
// Its start and stop are steps of the plug-in manager's start and stop.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"

// Finds the first registration of the viewer class and takes its shared instance, else makes
// one of the viewer class, else of the platform's own (media_classes); no viewer class is no
// error. Calls Start. 0, or the error that stops the start.
[[nodiscard]] QovResult qov_viewer_start();
// Stop, release, forget.
void qov_viewer_stop();
// The viewer, not referenced; null when there is none.
IQovViewerService* qov_viewer();
