// State-variable reads: a piece plays in this process (svrun32's spine on the headless backend's
// virtual clock) in which a sound plays, a motion runs along a path and an interaction's time
// limit counts. Once the interaction has waited 1.5 seconds, while the program waits for input,
// the expression SoundPlaying + SoundAvailable + MediaPosition@"Snd" + TimeRemaining@"TL" +
// Moving@"Square" + PathPosition@"Square" + ResponseTop@"Spot" + PreviousMatch is evaluated
// 100,000 times in the context of the interaction's response, against the same expression over
// eight user variables given the same values just before. The two take turns for nine rounds
// and each keeps its fastest by this thread's CPU time (the clock stands still meanwhile). The
// last line is "ratio: X", the system variables' time over the user variables'.
#include "bench/bench_folder.h"
#include "bench/bench_ratio.h"
#include "bench/bench_script_backend.h"
#include "platform/backend/headless.h"
#include "platform/backend/script.h"
#include "platform/kernel/clock.h"
#include "platform/window/winpos.h"
#include "runtime/app/app.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/kernel/idle.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/nodes/node_title.h"
#include "runtime/pieces/piece_current.h"
#include "tests/app/wave_file.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 9;
constexpr int kReads = 100000;
constexpr uint32_t kMeasureAt = 2500; // ms after the start: the interaction has waited 1.5 s

constexpr const char* kPiece = R"P(kind PCRS
var a 0
var b 0
var c 0
var d 0
var e2 0
var f 0
var g 0
var h 0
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
            calc "a := SoundPlaying\r\nb := SoundAvailable\r\nc := MediaPosition@\"Snd\"\r\nd := TimeRemaining@\"TL\"\r\ne2 := Moving@\"Square\"\r\nf := PathPosition@\"Square\"\r\ng := ResponseTop@\"Spot\"\r\nh := PreviousMatch"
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
    = "SoundPlaying + SoundAvailable + MediaPosition@\"Snd\" + TimeRemaining@\"TL\" + "
      "Moving@\"Square\" + PathPosition@\"Square\" + ResponseTop@\"Spot\" + PreviousMatch";
constexpr const char* kUserExpression = "a + b + c + d + e2 + f + g + h";
constexpr const char* kCopies = "a := SoundPlaying\r\nb := SoundAvailable\r\n"
                                "c := MediaPosition@\"Snd\"\r\nd := TimeRemaining@\"TL\"\r\n"
                                "e2 := Moving@\"Square\"\r\nf := PathPosition@\"Square\"\r\n"
                                "g := ResponseTop@\"Spot\"\r\nh := PreviousMatch";

// Writes the piece into the folder: its path, empty on failure.
std::string write_piece(const std::string& folder)
{
    PieceDescription description;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!pm_parse(kPiece, folder, description, error) || !pm_make(description, bytes, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return "";
    }
    std::string piece = folder + "/state.v5r";
    std::ofstream(piece, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return piece;
}

// This thread's CPU time: a busy machine's other work does not count in it.
double cpu_now()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Reads {
    double system_s = -1, user_s = -1; // the fastest round's
    std::vector<double> ratios; // each round's, for the spread
    double system_value = -1, user_value = -2;
    std::string error;
};

// The expression's value as a number; -1 when the run failed.
double evaluate(IconId context, const std::vector<uint8_t>& block)
{
    ScriptValue out;
    val_init(out);
    if (eval_code(context, block.data(), block.size(), out, 0) != 0)
        return -1;
    double value = val_real(out);
    val_free(out);
    return value;
}

// Seconds of CPU time kReads evaluations take.
double time_reads(IconId context, const std::vector<uint8_t>& block)
{
    double sum = 0, start = cpu_now();
    for (int i = 0; i < kReads; i++)
        sum += evaluate(context, block);
    double seconds = cpu_now() - start;
    return sum < -kReads / 2 ? -1 : seconds; // most runs failed
}

// The reads, in the running piece, in the context of its condition response.
void measure(Reads& reads)
{
    int unique = 0;
    IconId context = node_find_by_title(piece_slot(), "Late", 0, &unique);
    std::vector<uint8_t> copies, system, user;
    int offset = 0, length = 0;
    if (!context
        || code_compile(context, kCopies, copies, kCompileStatements, '.', ',', &offset, &length)
        || code_compile(
            context, kSystemExpression, system, kCompileExpression, '.', ',', &offset, &length)
        || code_compile(
            context, kUserExpression, user, kCompileExpression, '.', ',', &offset, &length)) {
        reads.error = "the expressions did not compile";
        return;
    }
    ScriptValue ignored;
    val_init(ignored);
    (void)eval_code(context, copies.data(), copies.size(), ignored, 1);
    val_free(ignored);
    reads.system_value = evaluate(context, system);
    reads.user_value = evaluate(context, user);
    for (int round = 0; round < kRounds; round++) {
        double system_s = time_reads(context, system), user_s = time_reads(context, user);
        if (system_s < 0 || user_s < 0) {
            reads.error = "the reads failed";
            return;
        }
        if (user_s > 0)
            reads.ratios.push_back(system_s / user_s);
        reads.system_s = round == 0 ? system_s : std::min(reads.system_s, system_s);
        reads.user_s = round == 0 ? user_s : std::min(reads.user_s, user_s);
    }
}

// The headless backend's script on the virtual clock (time moves only while the program
// waits); the reads are measured at the first look or wait, kMeasureAt ms in, that finds the
// program between passes with its flow at rest.
class ReadsBackend final : public BenchScriptBackend {
public:
    explicit ReadsBackend(Reads& reads)
        : reads_(reads)
        , start_(plat::get_tick_count())
    {
    }
    bool wait(uint32_t max_ms) override
    {
        look();
        return wait_on_script(max_ms);
    }
    void poll() override
    {
        look();
        poll_script();
    }

    bool measured = false;

private:
    void look()
    {
        if (!measured && plat::get_tick_count() - start_ >= kMeasureAt && !exec_in_idle_pass()
            && !exec_is_busy()) {
            measured = true;
            measure(reads_);
        }
    }
    Reads& reads_;
    uint32_t start_;
};

// Plays the piece in this process and measures the reads inside it; false when it could not.
bool play_in_process(const std::string& folder, const std::string& piece, Reads& reads)
{
    // The learner's records go to a folder of this run's, whatever the environment says.
    std::filesystem::create_directories(folder + "/windows");
    setenv("STORVEL_WINDOWS_DIR", (folder + "/windows").c_str(), 1);
    setenv("STORVEL_RUNTIME_DIR", (folder + "/runtime").c_str(), 1);
    std::vector<plat::ScriptCommand> commands;
    std::string error;
    plat::HeadlessOptions options;
    if (!plat::script_parse("wait 4000\nquit\n", commands, error)
        || !plat::headless_start_with(options, std::move(commands), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    auto owned = std::make_unique<ReadsBackend>(reads);
    ReadsBackend* backend = owned.get();
    plat::backend_set(std::move(owned));
    app_main(piece.c_str(), plat::SW_SHOWNORMAL);
    bool ok = !backend->failed && backend->measured;
    plat::backend_set(nullptr);
    return ok;
}

} // namespace

int main()
{
    std::string folder = bench_subfolder("statevars");
    if (folder.empty())
        return 1;
    wintest::write_wave(folder + "/tone.wav", 3000);
    std::string piece = write_piece(folder);
    Reads reads;
    int result = 1;
    if (piece.empty() || !play_in_process(folder, piece, reads))
        std::fprintf(stderr, "the piece could not be played to its reads\n");
    else if (!reads.error.empty())
        std::fprintf(stderr, "%s\n", reads.error.c_str());
    else if (reads.system_value != reads.user_value)
        std::fprintf(stderr, "the expressions did not agree: %g against %g\n", reads.system_value,
            reads.user_value);
    else if (reads.user_s <= 0)
        std::fprintf(stderr, "the user variables' reads took no measurable time\n");
    else {
        std::printf("system variables: %.3f ms for %d reads (value %g)\n", reads.system_s * 1000,
            kReads, reads.system_value);
        std::printf("user variables: %.3f ms\n", reads.user_s * 1000);
        bench_print_spread_of(reads.ratios);
        std::printf("ratio: %.2f\n", reads.system_s / reads.user_s);
        result = 0;
    }
    return result;
}
