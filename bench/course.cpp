// The sample course's page changes: build/bin/course.v5r plays in this process (svrun32's spine
// on the headless backend's virtual clock, the movie driver linked in) and turns between two
// neighbouring pages by the Go menu's keys, 100 times each way. A change is timed from its key
// until the new page is up: the end of the pass that flushed the window's pixels after which
// the piece's flow first rests, waiting for the learner. That covers the erase of the old page,
// the new page's text and pictures, its transition's frames and the start of what it plays (the
// Sun's movie opened and brought to the frame its clock reached while the page was revealed, the
// quiz's clock drawn); virtual waits cost nothing. A pair's figure is the mean of the medians of
// its two ways, in real and in this thread's CPU time. The reference is one full refresh of the
// course's 640 x 452 stage showing its first page (its text objects in the course's styles and a
// picture-sized rectangle), through the planes onto the window, the fastest of five repetitions;
// for the pair whose page opens a movie, three such refreshes plus FFmpeg's reading, decoding
// and converting, from the open file's start, of the frames the movie has due by the end of the
// page's transition (bench_movie.h), the fastest of five. A line `PAGE -> PAGE: X` each (a
// change over a refresh, with the times before it), `pages that play nothing: X` the worst of
// those without a movie, then `the page with a movie: X` and `by CPU time: X`, the movie's pair
// over its reference, which `ratio:` repeats, after a `spread:` line: the reference and the page
// changes take turns in five rounds (each play in a child process, from the same state), each
// keeping its fastest round, and the line gives the rounds' ratios. Two earlier measures stay as
// lines of their own: `with what the page plays: X` (by CPU time, over a refresh) times each change
// to the last flush before the next key, 700 virtual ms later, so it adds the movie's and the
// clock's playing meanwhile (the Sun's movie decodes about ten frames in that time); `two runs
// subtracted: X` subtracts two whole svrun32 runs with and without the keys (its noise is the
// machine's).
#include "bench/bench_folder.h"
#include "bench/bench_movie.h"
#include "bench/bench_ratio.h"
#include "bench/bench_script_backend.h"
#include "bench/bench_window.h"
#include "platform/backend/backend.h"
#include "platform/backend/headless.h"
#include "platform/backend/script.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "platform/window/message_types.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "runtime/app/app.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/fonts/font.h"
#include "runtime/display/fonts/font_names.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/idle.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/plugins/media/xmo_driver.h"
#include "runtime/ui/edit/edit_field.h"
#include "runtime/ui/edit_stored.h"
#include "runtime/ui/text/text_obj.h"
#include "tests/wintest/wintest_support.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern "C" int16_t xmo_entry(XmoInstance* instance, int16_t command, intptr_t argument);

namespace {

constexpr int32_t kWidth = 640, kHeight = 452;
constexpr int kTurns = 100; // each way
constexpr int kRuns = 5;
constexpr const char* kSettle = "wait 700\n"; // past a page's 0.5 s transition
constexpr uint32_t kPictureKind = kDobjOtherKinds + 15;
constexpr int16_t kSlot = 1;
constexpr uint32_t kRevealMs = 500; // the pages' transitions
constexpr int kRefreshesAChange = 3; // of the reference of a page that opens a movie

plat::GdiObject g_space;

// The picture: a flat 560 x 120 rectangle where the planets go.
int32_t picture_kind(uint8_t* object, int message, DisplayMsgArg* arg)
{
    if (message != kMsgDraw)
        return dobj_default_handler(object, message, arg);
    Rect bounds = dobj_rect(object, kDobjBounds);
    if (rlist_select_clip(dobj_list_word(object, kDobjUpdate), &bounds, arg->dc))
        plat::fill_rect(arg->dc, bounds, g_space);
    return 0;
}

// The course's styles: the heading, the body, the hot text and the banner.
void make_styles()
{
    struct Row {
        int16_t points;
        uint32_t color;
    };
    const Row rows[] = { { 28, 0x800000 }, { 16, 0x000000 }, { 16, 0xFF0000 }, { 12, 0x006000 } };
    std::vector<TextStyle> styles;
    for (const Row& row : rows) {
        FontDesc desc;
        font_desc_clear(&desc);
        font_desc_set_face(&desc, "Arial");
        font_desc_set_size(&desc, row.points);
        TextStyle style;
        style.mask = kStyleBitsMask | kStyleFont | kStyleSize | kStyleColor;
        style.slot_flags = kStyleInUse;
        style.font_name = uint16_t(font_name_add(kSlot, "Arial"));
        style.font = uint16_t(font_add(style.font_name, &desc));
        style.size = row.points;
        style.color = row.color;
        styles.push_back(style);
    }
    text_styles_replace(kSlot, std::move(styles), 0, 1);
}

// A transparent text object of the runs (style, text) on the stage.
void add_text(const Rect& area, const std::vector<std::pair<int16_t, std::string>>& runs)
{
    std::string text;
    std::vector<EditRun> styled;
    for (const auto& [style, words] : runs) {
        EditRun run;
        run.first = int16_t(text.size());
        run.style = style;
        styled.push_back(run);
        text += words;
    }
    EditHandle field = edit_create(
        Rect { area.left, area.top, area.right, kEditUnlimitedBottom }, area, kSlot, {});
    edit_replace_selection(field, text.data(), int32_t(text.size()));
    (void)edit_set_runs(field, styled.data(), int32_t(styled.size()));
    edit_set_appearance(field, 1, 0xFFFFFF, kEditSingleSpacing);
    size_t length = 0;
    MemHandle stored = edit_pack(field, 0, 0x7FFF, &length);
    edit_destroy(field);
    Rect bounds {};
    (void)text_obj_create(stored, 0, kSlot, 0, false, dlist_stage(), &bounds, 0);
    mem_free(stored);
}

// The reference: the first page's stage as the course shows it (the banner, the heading, three
// lines of text, the picture and the hot line) refreshed whole.
void BM_FullRefresh(benchmark::State& state)
{
    plat::WindowHandle window = bench_stage_window("BenchCourse", kWidth, kHeight);
    g_space = plat::create_solid_brush(0x280000);
    font_init();
    make_styles();
    text_obj_install();
    dlist_reset();
    screen_reset();
    screen_init();
    dobj_register_kind(kPictureKind, picture_kind);
    screen_set_window(window);
    add_text({ 40, 10, 600, 30 },
        { { 4, "Score: 0      Go menu: the arrow keys turn pages, Backspace goes back" } });
    add_text({ 40, 50, 600, 90 }, { { 1, "The Sun" } });
    add_text({ 40, 100, 600, 190 },
        { { 2,
            "The Sun is a star. It holds the planets in their paths around it and gives "
            "them light and warmth. Light from the Sun reaches the Earth in about eight "
            "minutes." } });
    uint8_t record[kDobjHeaderSize] = {};
    plat::store_u16le(record + kDobjLength, kDobjHeaderSize);
    dobj_set_kind(record, kPictureKind);
    dobj_set_flags(record, uint16_t(kDobjPlaneBottom | kDobjVisible));
    dobj_set_rect(record, kDobjBounds, Rect { 40, 200, 600, 320 });
    dlist_append(dlist_stage(), record);
    add_text({ 40, 340, 600, 380 },
        { { 3, "orbit" }, { 2, " - what is the path of a planet called?" } });
    screen_invalidate_all();
    screen_flush();
    for (auto _ : state) {
        screen_damage_rect(Rect { 0, 0, kWidth, kHeight }, kPlaneBottom);
        screen_flush();
    }
    dlist_reset();
    screen_reset();
    dobj_reset();
    text_obj_reset();
    text_styles_unload(kSlot);
    fonts_free();
    font_names_free();
    font_term();
    plat::delete_object(g_space);
    plat::destroy_window(window);
    plat::backend_set(nullptr);
}
BENCHMARK(BM_FullRefresh)->Repetitions(kRuns);

// FFmpeg's own work for the Sun's movie as its page opens it: from the start of the file,
// opened once, the frames due by the end of the page's transition.
void BM_MovieFramesDue(benchmark::State& state)
{
    BenchDecoder decoder;
    if (!decoder.open(std::filesystem::path(COURSE_PIECE_PATH).replace_filename("orbits.mp4"))) {
        state.SkipWithError("the course's movie did not open");
        return;
    }
    int due = int(kRevealMs * decoder.rate() / 1000) + 1; // frame 0 shows at once
    for (auto _ : state) {
        decoder.rewind();
        for (int frame = 0; frame < due; frame++)
            decoder.next_frame();
    }
    state.counters["frames"] = due;
}
BENCHMARK(BM_MovieFramesDue)->Repetitions(kRuns);

// Seconds of real time svrun32 takes to play the course under the script, -1 on failure.
double play(const std::string& folder, const std::string& script)
{
    // Each run starts from the title page: no records of an earlier run.
    std::filesystem::remove_all(folder + "/windows");
    std::filesystem::create_directories(folder + "/windows");
    auto start = std::chrono::steady_clock::now();
    wintest::HeadlessRun run = wintest::run_headless(SVRUN32_PATH, folder, script,
        { COURSE_PIECE_PATH }, { "STORVEL_WINDOWS_DIR=" + folder + "/windows" });
    double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run.exit_code == 0 ? seconds : -1;
}

double fastest(const std::string& folder, const std::string& script)
{
    double best = -1;
    for (int run = 0; run < kRuns; run++) {
        double seconds = play(folder, script);
        if (seconds < 0)
            return -1;
        best = best < 0 || seconds < best ? seconds : best;
    }
    return best;
}

struct Turn {
    const char* label;
    int rights; // Go menu Next presses from the first page to the first of the two
    bool movie; // one of the two pages opens a movie
};
const Turn kTurns_[] = {
    { "The Sun -> Rocky planets", 0, true },
    { "Rocky planets -> Giant planets", 1, false },
    { "Giant planets -> Glossary", 2, false },
    { "Glossary -> Quiz", 3, false },
};
constexpr int kPairs = int(std::size(kTurns_));
constexpr int kSeries = 2 * kPairs; // a pair's changes onwards (Page Down), then back (Page Up)

double wall_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// This thread's CPU time, as the benchmark library measures the reference's.
double cpu_now()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Change {
    double wall = 0, cpu = 0; // seconds
};

// The headless backend's script on the virtual clock (time moves only while the program waits),
// with a stopwatch: a timed key starts a change, the first look at the queue or wait between
// passes after a flush that finds the flow at rest marks the new page up, each pass that flushed
// marks the latest end, and the next command that is not a wait closes the change.
class CourseBackend final : public BenchScriptBackend {
public:
    explicit CourseBackend(std::vector<int> pair_of_command)
        : pair_of_command_(std::move(pair_of_command))
    {
    }
    // Pixels change many times a frame: the clocks are read once the program next waits for
    // input, at the end of the pass that flushed.
    void surface_changed(plat::WindowHandle, const plat::Rect&) override { changed_ = pair_ >= 0; }
    bool wait(uint32_t max_ms) override
    {
        stamp_flush(!pacing);
        return wait_on_script(max_ms);
    }
    // A look at the queue takes far less than a millisecond. Between passes, where the program
    // looks while its next task is nearly due, the clock moves 1 ms a look; inside a pass, where
    // a transition looks at each of its steps, 1 ms every kLooksPerMs looks, so that a loop that
    // only looks still sees time pass and a 0.5 s dissolve of some 700 cells takes 0.5 s.
    void poll() override
    {
        stamp_flush(false);
        if (exec_in_idle_pass() && ++looks_ % kLooksPerMs != 0)
            return;
        poll_script();
    }

    std::vector<Change> shown[kSeries]; // key to the new page up
    std::vector<Change> played[kSeries]; // key to the last flush before the next key
    // failed: also when a timed key brought no flush
    bool pacing = false; // a wait on the clock, within a pass (a transition's steps)

private:
    // A pass that flushed ends when the program next waits for input (or at the next key): a
    // transition flushes, looks at the queue and waits on the clock at every step, and the
    // clocks are not read at each. The page is up at the first look or wait between the
    // engine's passes (a playing movie keeps the program looking rather than waiting) that finds
    // the flow at rest after a flush: a transition reveals the page inside the pass that follows
    // the flow's rest.
    void stamp_flush(bool waiting)
    {
        if (changed_) {
            changed_ = false;
            flushed_ = stamp_due_ = true;
        }
        if (!up_ && flushed_ && pair_ >= 0 && !exec_in_idle_pass() && !exec_is_busy()) {
            up_ = true;
            page_up_ = { wall_now(), cpu_now() };
        }
        if (waiting && stamp_due_) {
            stamp_due_ = false;
            last_flush_ = { wall_now(), cpu_now() };
        }
    }
    void run_command() override
    {
        size_t index = next_++;
        int pair = index < pair_of_command_.size() ? pair_of_command_[index] : -1;
        bool waiting = pair == kWaitCommand;
        if (!waiting) {
            close_change();
            if (pair >= 0) {
                pair_ = pair;
                flushed_ = changed_ = stamp_due_ = up_ = false;
                key_ = { wall_now(), cpu_now() };
            }
        }
        run_script_command();
    }
    void close_change()
    {
        if (pair_ < 0)
            return;
        if (stamp_due_) {
            stamp_due_ = false;
            last_flush_ = { wall_now(), cpu_now() };
        }
        if (!flushed_ || !up_)
            failed = true; // no flush, or the flow never rested: nothing to tell the page by
        else {
            shown[pair_].push_back({ page_up_.wall - key_.wall, page_up_.cpu - key_.cpu });
            played[pair_].push_back({ last_flush_.wall - key_.wall, last_flush_.cpu - key_.cpu });
        }
        pair_ = -1;
    }

public:
    static constexpr int kWaitCommand = -2; // a wait; -1 marks other untimed commands

private:
    static constexpr uint32_t kLooksPerMs = 64;
    std::vector<int> pair_of_command_;
    size_t next_ = 0;
    uint32_t looks_ = 0; // inside passes
    int pair_ = -1; // the series whose change is being timed, -1 none
    bool flushed_ = false;
    bool changed_ = false; // pixels changed since the last look
    bool stamp_due_ = false; // pixels changed since the clocks were last read
    bool up_ = false; // the new page is up
    Change key_, page_up_, last_flush_;
};

CourseBackend* g_backend = nullptr;

// The program's waits on the clock go to the backend as the headless backend's do, marked.
void pacing_wait(uint32_t max_ms)
{
    g_backend->pacing = true;
    g_backend->wait(max_ms);
    g_backend->pacing = false;
}

// Plays the course in this process under a script that visits each pair of pages in turn; false
// when it could not. The learner's records go to a fresh folder, so the course starts at its title.
bool play_in_process(const std::string& folder, std::vector<Change> (&shown)[kSeries],
    std::vector<Change> (&played)[kSeries])
{
    std::filesystem::remove_all(folder + "/windows");
    std::filesystem::create_directories(folder + "/windows");
    setenv("STORVEL_WINDOWS_DIR", (folder + "/windows").c_str(), 1);
    setenv("STORVEL_RUNTIME_DIR", (folder + "/runtime").c_str(), 1);
    std::string script;
    std::vector<int> pair_of_command;
    auto add = [&](const std::string& line, int pair) {
        script += line + "\n";
        pair_of_command.push_back(pair);
    };
    const int wait = CourseBackend::kWaitCommand;
    add("wait 1500", wait);
    add("key Space", -1);
    add("wait 700", wait);
    for (int pair = 0; pair < kPairs; pair++) {
        if (pair > 0) {
            add("key PageDown", -1);
            add("wait 700", wait);
        }
        for (int n = 0; n < kTurns; n++) {
            add("key PageDown", 2 * pair);
            add("wait 700", wait);
            add("key PageUp", 2 * pair + 1);
            add("wait 700", wait);
        }
    }
    add("quit", -1);
    std::vector<plat::ScriptCommand> commands;
    std::string error;
    plat::HeadlessOptions options;
    if (!plat::script_parse(script, commands, error)
        || !plat::headless_start_with(options, std::move(commands), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    auto owned = std::make_unique<CourseBackend>(std::move(pair_of_command));
    CourseBackend* backend = owned.get();
    plat::backend_set(std::move(owned));
    g_backend = backend;
    plat::clock_set_wait_hook(pacing_wait);
    // The driver svrun32 finds beside it, linked in.
    (void)xmo_table_add_resident("avmovie.xmo", xmo_entry);
    app_main(COURSE_PIECE_PATH, plat::SW_SHOWNORMAL);
    bool ok = !backend->failed && !plat::script_has_next();
    for (int series = 0; series < kSeries; series++) {
        shown[series] = std::move(backend->shown[series]);
        played[series] = std::move(backend->played[series]);
        ok = ok && shown[series].size() == kTurns;
    }
    // The hook first: it leads to the backend.
    plat::clock_set_wait_hook(nullptr);
    plat::backend_set(nullptr);
    return ok;
}

// Moves all of size bytes through a pipe's end; false when it closed first.
template <class Move> bool move_all(Move move, int fd, uint8_t* bytes, size_t size)
{
    while (size > 0) {
        ssize_t moved = move(fd, bytes, size);
        if (moved <= 0)
            return false;
        bytes += moved;
        size -= size_t(moved);
    }
    return true;
}

// play_in_process in a child of this process: the program's state does not survive a second
// play in one process, and every round must start from the same one.
bool play_in_child(const std::string& folder, std::vector<Change> (&shown)[kSeries],
    std::vector<Change> (&played)[kSeries])
{
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0)
        return false;
    auto write_some = [](int fd, uint8_t* bytes, size_t size) { return write(fd, bytes, size); };
    auto read_some = [](int fd, uint8_t* bytes, size_t size) { return read(fd, bytes, size); };
    if (child == 0) {
        close(ends[0]);
        uint8_t ok = play_in_process(folder, shown, played);
        bool sent = move_all(write_some, ends[1], &ok, 1);
        for (int series = 0; sent && ok && series < kSeries; series++)
            for (auto* changes : { &shown[series], &played[series] }) {
                uint64_t count = changes->size();
                sent = sent
                    && move_all(
                        write_some, ends[1], reinterpret_cast<uint8_t*>(&count), sizeof count)
                    && move_all(write_some, ends[1], reinterpret_cast<uint8_t*>(changes->data()),
                        count * sizeof(Change));
            }
        _exit(sent ? 0 : 1);
    }
    close(ends[1]);
    uint8_t ok = 0;
    bool got = move_all(read_some, ends[0], &ok, 1) && ok;
    for (int series = 0; got && series < kSeries; series++)
        for (auto* changes : { &shown[series], &played[series] }) {
            uint64_t count = 0;
            got = move_all(read_some, ends[0], reinterpret_cast<uint8_t*>(&count), sizeof count)
                && count <= kTurns;
            if (got) {
                changes->resize(count);
                got = move_all(read_some, ends[0], reinterpret_cast<uint8_t*>(changes->data()),
                    count * sizeof(Change));
            }
        }
    close(ends[0]);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0
        && got;
}

// The median of the changes' wall and CPU times (each its own), in ms.
Change median_ms(std::vector<Change> changes)
{
    size_t middle = changes.size() / 2;
    Change out;
    std::nth_element(changes.begin(), changes.begin() + long(middle), changes.end(),
        [](const Change& a, const Change& b) { return a.wall < b.wall; });
    out.wall = changes[middle].wall * 1000;
    std::nth_element(changes.begin(), changes.begin() + long(middle), changes.end(),
        [](const Change& a, const Change& b) { return a.cpu < b.cpu; });
    out.cpu = changes[middle].cpu * 1000;
    return out;
}

// A change of the pair: the mean of the medians of its two ways.
Change pair_ms(const std::vector<Change> (&series)[kSeries], int pair)
{
    Change onwards = median_ms(series[2 * pair]), back = median_ms(series[2 * pair + 1]);
    return { (onwards.wall + back.wall) / 2, (onwards.cpu + back.cpu) / 2 };
}

// The reference's times of one round in ms (the reporter's are in ns).
struct Reference {
    Change refresh, decode;
    // A page that opens a movie: three refreshes and FFmpeg's work for its frames due.
    Change with_movie() const
    {
        return { kRefreshesAChange * refresh.wall + decode.wall,
            kRefreshesAChange * refresh.cpu + decode.cpu };
    }
};

// Runs the reference's benchmarks once into reference; false when one did not run.
bool measure_reference(BenchTimeReporter& reporter, Reference& reference)
{
    reporter.times.clear();
    reporter.cpu_times.clear();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ms_of = [&](const char* name, Change& out) {
        auto time = reporter.times.find(name);
        auto cpu_time = reporter.cpu_times.find(name);
        if (time == reporter.times.end() || time->second <= 0
            || cpu_time == reporter.cpu_times.end() || cpu_time->second <= 0)
            return false;
        out = { time->second / 1e6, cpu_time->second / 1e6 };
        return true;
    };
    return ms_of("BM_FullRefresh", reference.refresh)
        && ms_of("BM_MovieFramesDue", reference.decode);
}

// The faster of each time.
Change faster(const Change& a, const Change& b)
{
    return { std::min(a.wall, b.wall), std::min(a.cpu, b.cpu) };
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    std::string folder = bench_subfolder("course");
    if (folder.empty())
        return 1;
    // The reference and the page changes take turns, the order reversed every other round; each
    // keeps its fastest round, and the rounds' ratios give the spread.
    BenchTimeReporter reporter(BenchKeep::fastest);
    Reference best;
    Change change_of[kPairs], played_of[kPairs];
    std::vector<double> round_ratios;
    for (int round = 0; round < kBenchRounds; round++) {
        Reference reference;
        std::vector<Change> shown[kSeries], played[kSeries];
        bool reference_first = round % 2 == 0;
        if ((reference_first && !measure_reference(reporter, reference))
            || !play_in_child(folder, shown, played)
            || (!reference_first && !measure_reference(reporter, reference))) {
            std::fprintf(
                stderr, "the course did not play its page changes: %s\n", COURSE_PIECE_PATH);
            std::filesystem::remove_all(folder);
            return 1;
        }
        best = round == 0 ? reference
                          : Reference { faster(best.refresh, reference.refresh),
                                faster(best.decode, reference.decode) };
        double round_ratio = 0;
        for (int pair = 0; pair < kPairs; pair++) {
            Change change = pair_ms(shown, pair), with_play = pair_ms(played, pair);
            change_of[pair] = round == 0 ? change : faster(change_of[pair], change);
            played_of[pair] = round == 0 ? with_play : faster(played_of[pair], with_play);
            if (kTurns_[pair].movie)
                round_ratio = std::max(round_ratio, change.wall / reference.with_movie().wall);
        }
        round_ratios.push_back(round_ratio);
    }
    benchmark::Shutdown();
    double refresh_ms = best.refresh.wall, refresh_cpu_ms = best.refresh.cpu;
    double decode_ms = best.decode.wall, decode_cpu_ms = best.decode.cpu;
    Change with_movie = best.with_movie();
    double worst_still = 0, worst_movie = 0, worst_movie_cpu = 0, worst_played = 0;
    for (int pair = 0; pair < kPairs; pair++) {
        Change change = change_of[pair], with_play = played_of[pair];
        std::printf("%s: %.3f ms a change (CPU %.3f), %.3f ms a full refresh (CPU %.3f); "
                    "with what the page plays %.3f ms (CPU %.3f)\n",
            kTurns_[pair].label, change.wall, change.cpu, refresh_ms, refresh_cpu_ms,
            with_play.wall, with_play.cpu);
        bench_print(kTurns_[pair].label, change.wall / refresh_ms);
        if (kTurns_[pair].movie) {
            std::printf("%s, its reference: %d full refreshes and FFmpeg's %.3f ms (CPU %.3f) "
                        "for the movie's frames due, %.3f ms (CPU %.3f)\n",
                kTurns_[pair].label, kRefreshesAChange, decode_ms, decode_cpu_ms, with_movie.wall,
                with_movie.cpu);
            worst_movie = std::max(worst_movie, change.wall / with_movie.wall);
            worst_movie_cpu = std::max(worst_movie_cpu, change.cpu / with_movie.cpu);
        } else {
            worst_still = std::max(worst_still, change.wall / refresh_ms);
        }
        worst_played = std::max(worst_played, with_play.cpu / refresh_cpu_ms);
    }
    bench_print("with what the page plays", worst_played);
    bench_print("pages that play nothing", worst_still);
    bench_print("the page with a movie", worst_movie);
    bench_print("by CPU time", worst_movie_cpu);
    // The earlier measure: whole runs of svrun32, with the keys and without, subtracted.
    double worst_runs = 0;
    for (const Turn& turn : kTurns_) {
        std::string prefix = "wait 1500\nkey Space\n" + std::string(kSettle);
        for (int n = 0; n < turn.rights; n++)
            prefix += std::string("key PageDown\n") + kSettle;
        std::string turning = prefix, waiting = prefix;
        for (int n = 0; n < kTurns; n++) {
            turning += std::string("key PageDown\n") + kSettle + "key PageUp\n" + kSettle;
            waiting += std::string(kSettle) + kSettle;
        }
        double with_keys = fastest(folder, turning + "quit\n");
        double without = fastest(folder, waiting + "quit\n");
        if (with_keys < 0 || without < 0) {
            std::fprintf(stderr, "svrun32 could not play %s\n", COURSE_PIECE_PATH);
            std::filesystem::remove_all(folder);
            return 1;
        }
        double change_ms = (with_keys - without) * 1000 / (2 * kTurns);
        std::printf("%s, two runs subtracted: %.3f ms a change\n", turn.label, change_ms);
        worst_runs = std::max(worst_runs, change_ms / refresh_ms);
    }
    std::filesystem::remove_all(folder);
    bench_print("two runs subtracted", worst_runs);
    bench_print_spread_of(round_ratios);
    bench_print("ratio", worst_movie);
    return 0;
}
