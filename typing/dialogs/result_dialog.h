// The result dialog every practice screen ends with: the title of the practice and five rows
// of figures taken from its statistics block.
#pragma once
#include "platform/window/message_types.h"
#include "typing/practice/practice_stats.h"

#include <cstdint>
#include <string>
#include <string_view>

// The figures the dialog shows.
struct ResultFigures {
    int32_t keystrokes = 0; // practice_keystrokes
    int32_t characters = 0; // characters typed
    int32_t speed = 0; // strokes per minute
    int32_t accuracy = 0; // percent
    int32_t seconds = 0; // practice time, whole seconds
};
ResultFigures result_figures(const PracticeStats& stats);

// "1 시간2 분5 초" for 3725: days, hours and minutes only when not 0, seconds always, joined
// without separators. UTF-8.
std::string result_time_text(int32_t seconds);

// Shows the dialog over parent until a click, the space bar or a closing command; the title is
// CP949. Logs `result "TITLE" keystrokes=K characters=C speed=S accuracy=A time="T"` as it
// opens. Always 0.
int result_dialog_run(
    plat::WindowHandle parent, const PracticeStats& stats, std::string_view title_cp949);
// The same with a Johab title, which keeps 3-beolsik's lone finals (they have no CP949 form);
// the log shows a lone final as its compatibility jamo.
int result_dialog_run_johab(
    plat::WindowHandle parent, const PracticeStats& stats, std::string_view title_johab);

// The title (Johab) as the dialog of that width shows it: whole when it fits the width less six
// half-width characters, else cut at its last blank that fits, so a lesson loses whole keys.
std::string result_title_fit(std::string_view title_johab, int32_t width);

// Where the title and the five rows go in a dialog of that height: inside the frame of the
// picture (its edge and the blue bands above and below), spaced evenly.
struct ResultRowsPlace {
    int32_t top = 0; // of the title
    int32_t pitch = 0; // from one line's top to the next
};
ResultRowsPlace result_rows_place(int32_t height);
