// State-variable reads: svrun32 plays a piece headless (virtual clock) in which a sound plays, a
// motion runs along a path and an interaction's time limit counts; once the interaction has
// waited two seconds a Calc icon reads SoundPlaying, SoundAvailable, MediaPosition@"Snd",
// TimeRemaining@"TL", Moving@"Square", PathPosition@"Square", ResponseTop@"Spot" and
// PreviousMatch in one expression 100,000 times, against a run whose loop reads the same
// expression over eight user variables holding the same values, and a run without a loop. The
// runs are timed by the processor time svrun32 takes; the three take turns for nine rounds and
// each keeps its fastest; the loops' times are the runs' times less the run without a loop. The
// last line is "ratio: X", the system variables' time over the user variables'.
#include "tests/app/wave_file.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"
#include "tools/piecemaker/pm_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kRounds = 9;
constexpr const char* kReads = "100000";

// LOOP is replaced by the reads of the run.
constexpr const char* kPiece = R"P(kind PCRS
var a 0
var b 0
var c 0
var d 0
var e2 0
var f 0
var g 0
var h 0
var s 0
var i 0
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "State"
    icon display "Square" {
        content 100
        positioning 1
        point 100 200
    }
    icon sound "Snd" {
        sound "tone.wav"
        play concurrent
    }
    icon motion "Glide" {
        reference "Square" 0 0 0
        positioning 2
        path 120 220 520 220
        position x "100"
        position x-start "0"
        position x-end "100"
        motion go-on time "2"
    }
    icon wait "Pause" {
        wait time 1
    }
    icon interaction "Quiz" {
        icon calc "Spot" response hot-spot {
            area 100 120 200 160
        }
        icon calc "TL" response time {
            time-limit "30"
        }
        icon calc "Late" response condition {
            condition "TimeInInteraction > 2" auto 1
            calc "a := SoundPlaying\r\nb := SoundAvailable\r\nc := MediaPosition@\"Snd\"\r\nd := TimeRemaining@\"TL\"\r\ne2 := Moving@\"Square\"\r\nf := PathPosition@\"Square\"\r\ng := ResponseTop@\"Spot\"\r\nh := PreviousMatch\r\nLOOP"
            branch exit
        }
    }
    icon wait "Hold" {
        wait time 30
    }
}
record 100 52 zlib
    pic header 0 0 40 40
    pic fill-color 255 0 0
    pic rect 0 0 40 40
end
)P";

constexpr const char* kSystemExpression
    = "SoundPlaying + SoundAvailable + MediaPosition@\\\"Snd\\\" + TimeRemaining@\\\"TL\\\" + "
      "Moving@\\\"Square\\\" + PathPosition@\\\"Square\\\" + ResponseTop@\\\"Spot\\\" + "
      "PreviousMatch";
constexpr const char* kUserExpression = "a + b + c + d + e2 + f + g + h";

std::string loop_over(const char* expression)
{
    return std::string("repeat with i := 1 to ") + kReads + "\\r\\ns := " + expression
        + "\\r\\nend repeat";
}

// Writes the piece with the loop into the folder: its path, empty on failure.
std::string write_piece(const std::string& folder, const std::string& name, const std::string& loop)
{
    std::string text = kPiece;
    text.replace(text.find("LOOP"), 4, loop);
    PieceDescription description;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!pm_parse(text, folder, description, error) || !pm_make(description, bytes, error)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        return "";
    }
    std::string piece = folder + "/" + name + ".v5r";
    std::ofstream(piece, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return piece;
}

// The processor time the ended child processes took: a busy machine's other work does not
// count in it, as it would in the time on the clock.
double children_cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Seconds of processor time one run takes, -1 on failure; the value of s it leaves in `value`.
double play(const std::string& folder, const std::string& name, const std::string& piece,
    std::string& value)
{
    std::filesystem::remove_all(folder + "/windows");
    std::filesystem::create_directories(folder + "/windows");
    double start = children_cpu_seconds();
    wintest::HeadlessRun run = wintest::run_headless(SVRUN32_PATH, folder, "wait 4000\nquit\n",
        { piece }, { "STORVEL_WINDOWS_DIR=" + folder + "/windows" });
    double seconds = children_cpu_seconds() - start;
    if (run.exit_code != 0)
        return -1;
    std::string out;
    if (pm_dump_learner(folder + "/windows/V5W_DATA/" + name + ".rec", piece, out) != 0)
        return -1;
    size_t at = out.find("\nvar s ");
    value = at == std::string::npos ? "" : out.substr(at + 7, out.find('\n', at + 7) - at - 7);
    return seconds;
}

} // namespace

int main()
{
    char pattern[] = "/tmp/storvel_statevars_bench_XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    std::string folder = pattern;
    wintest::write_wave(folder + "/tone.wav", 3000);
    std::string system = write_piece(folder, "system", loop_over(kSystemExpression));
    std::string user = write_piece(folder, "user", loop_over(kUserExpression));
    std::string none = write_piece(folder, "none", "s := 0");
    int result = 1;
    std::string system_value, user_value, ignored;
    double system_s = -1, user_s = -1, none_s = -1;
    if (!system.empty() && !user.empty() && !none.empty()) {
        system_s = user_s = none_s = 1e9;
        for (int round = 0; round < kRounds && std::min({ system_s, user_s, none_s }) >= 0;
             round++) {
            double times[3] = { play(folder, "system", system, system_value),
                play(folder, "user", user, user_value), play(folder, "none", none, ignored) };
            double* best[3] = { &system_s, &user_s, &none_s };
            for (int i = 0; i < 3; i++)
                *best[i] = times[i] < 0 || *best[i] < 0 ? -1 : std::min(*best[i], times[i]);
        }
    }
    if (system_s < 0 || user_s < 0 || none_s < 0)
        std::fprintf(stderr, "svrun32 could not play the pieces\n");
    else if (system_value.empty() || system_value != user_value)
        std::fprintf(stderr, "the expressions did not agree: %s against %s\n", system_value.c_str(),
            user_value.c_str());
    else if (user_s <= none_s)
        std::fprintf(stderr, "the user variables' loop took no measurable time\n");
    else {
        std::printf("run without a loop: %.3f s\n", none_s);
        std::printf("system variables: %.3f s (s = %s)\n", system_s - none_s, system_value.c_str());
        std::printf("user variables: %.3f s\n", user_s - none_s);
        std::printf("ratio: %.2f\n", (system_s - none_s) / (user_s - none_s));
        result = 0;
    }
    std::filesystem::remove_all(folder);
    return result;
}
