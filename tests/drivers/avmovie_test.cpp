// avmovie.xmo driven through its entry, as the runtime drives it, over code movies the movie
// maker makes: frame n is one flat colour of the code table, so the picture tells the frame.
// The host's clock is the test's own, moved by hand.
#include "tools/moviemaker/moviemaker.h"
#include "xmo_abi.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

uint32_t s_clock = 0;
// The hosts' DIBs, each followed by a guard zone of known bytes that nothing may write.
std::map<uint32_t, std::vector<uint8_t>> s_dibs;
constexpr size_t kDibGuardBytes = 4096;
constexpr uint8_t kDibGuardByte = 0x5A;
int s_trampled_dibs = 0; // freed with their guard zone written

bool dib_guard_intact(const std::vector<uint8_t>& dib)
{
    return std::all_of(
        dib.end() - kDibGuardBytes, dib.end(), [](uint8_t b) { return b == kDibGuardByte; });
}

// Whether every DIB's guard zone is as the host left it, the freed ones' too.
bool dib_guards_intact()
{
    return s_trampled_dibs == 0 && std::all_of(s_dibs.begin(), s_dibs.end(), [](const auto& dib) {
        return dib_guard_intact(dib.second);
    });
}
uint32_t s_next_dib = 1;
int s_invalidated = 0;

// What making a DIB costs the call that asks for it: nothing, a wait as long as the longest
// deadline, or as much work on the call's own thread.
enum class DibCost { none, wait, work };
DibCost s_dib_cost = DibCost::none;
int32_t s_dib_most_rows = INT32_MAX; // a host that lends no taller DIB
constexpr auto kDibCostTime = std::chrono::milliseconds(5500);

void pay_dib_cost()
{
    if (s_dib_cost == DibCost::wait)
        std::this_thread::sleep_for(kDibCostTime);
    auto cpu = [] {
        timespec t {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    for (auto until = cpu() + kDibCostTime; s_dib_cost == DibCost::work && cpu() < until;) { }
}
int s_draws = 0;

// The voice the driver opens: what it was opened with, the sound written (in frames of its
// rate), its pauses, and whether it was closed. It drains on the test's clock while not paused.
struct TestVoice {
    int32_t rate = 0, channels = 0;
    std::string title;
    int64_t written = 0;
    uint64_t sum = 0; // of the samples written, each by its place
    uint32_t started = 0; // the clock when the first sound came
    uint32_t paused_ms = 0; // time spent paused
    uint32_t paused_at = 0;
    bool paused = false;
    int pauses = 0;
    bool closed = false;
};
std::vector<TestVoice> s_voices;

XmoHost voice_host(XmoHost host)
{
    host.voice_open = [](int32_t rate, int32_t channels, const char* title) -> uint32_t {
        TestVoice v;
        v.rate = rate;
        v.channels = channels;
        v.title = title;
        s_voices.push_back(v);
        return uint32_t(s_voices.size());
    };
    host.voice_write = [](uint32_t voice, const int16_t* samples, int32_t count) -> int32_t {
        TestVoice& v = s_voices.at(voice - 1);
        if (v.written == 0)
            v.started = s_clock;
        for (int32_t i = 0; i < count * v.channels; i++)
            v.sum = v.sum * 31 + uint16_t(samples[i]);
        v.written += count;
        return count;
    };
    host.voice_queued_ms = [](uint32_t voice) -> int32_t {
        TestVoice& v = s_voices.at(voice - 1);
        int64_t played = v.written == 0 ? 0
                                        : int64_t(s_clock - v.started)
                - (v.paused ? int64_t(s_clock - v.paused_at) : 0) - v.paused_ms;
        return int32_t(std::max<int64_t>(0, v.written * 1000 / v.rate - played));
    };
    host.voice_pause = [](uint32_t voice, int32_t paused) {
        TestVoice& v = s_voices.at(voice - 1);
        if (paused && !v.paused) {
            v.paused_at = s_clock;
            v.pauses++;
        } else if (!paused && v.paused) {
            v.paused_ms += s_clock - v.paused_at;
        }
        v.paused = paused != 0;
    };
    host.voice_flush = [](uint32_t) {};
    host.voice_close = [](uint32_t voice) { s_voices.at(voice - 1).closed = true; };
    return host;
}

XmoHost test_host()
{
    XmoHost host {};
    host.size = sizeof host;
    host.version = XMO_VERSION;
    host.clock_ms = [] { return s_clock; };
    host.dib_create = [](int32_t w, int32_t h, void** bits, int32_t* stride) -> uint32_t {
        pay_dib_cost();
        if (h > s_dib_most_rows)
            return 0;
        std::vector<uint8_t>& dib = s_dibs[s_next_dib];
        dib.assign(size_t(w) * size_t(h) * 4 + kDibGuardBytes, kDibGuardByte);
        std::fill(dib.begin(), dib.end() - kDibGuardBytes, 0);
        *bits = dib.data();
        *stride = w * 4;
        return s_next_dib++;
    };
    host.dib_free = [](uint32_t dib) {
        if (auto it = s_dibs.find(dib); it != s_dibs.end() && !dib_guard_intact(it->second))
            s_trampled_dibs++;
        s_dibs.erase(dib);
    };
    host.dib_draw = [](uint32_t, uint32_t dib, const XmoRect*, const XmoRect*) -> int32_t {
        s_draws++;
        return s_dibs.count(dib) ? 0 : 1;
    };
    host.invalidate = [](uint32_t, const XmoRect*) { s_invalidated++; };
    return host;
}

class AvMovieTest : public ::testing::Test {
protected:
    void* library = nullptr;
    XmoEntry entry = nullptr;
    const uint8_t* (*picture)(XmoInstance*, int32_t*, int32_t*, int32_t*) = nullptr;
    uint64_t (*overruns)() = nullptr;
    uint64_t overruns_before = 0;
    XmoHost host = test_host();
    std::filesystem::path folder;

    void SetUp() override
    {
        library = ::dlopen(AVMOVIE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        entry = reinterpret_cast<XmoEntry>(::dlsym(library, "xmo_entry"));
        picture = reinterpret_cast<decltype(picture)>(::dlsym(library, "avmovie_picture"));
        overruns = reinterpret_cast<decltype(overruns)>(::dlsym(library, "avmovie_overruns"));
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(overruns, nullptr);
        overruns_before = overruns();
        folder = std::filesystem::temp_directory_path()
            / ("avmovie-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        s_clock = 1000;
        s_trampled_dibs = 0;
    }
    void TearDown() override
    {
        EXPECT_TRUE(dib_guards_intact()) << "nothing written past a DIB";
        if (overruns) {
            EXPECT_EQ(overruns(), overruns_before) << "nothing written past the driver's buffers";
        }
        std::filesystem::remove_all(folder);
        if (library)
            ::dlclose(library);
        EXPECT_TRUE(s_dibs.empty()) << "every DIB freed";
    }
    std::string make(const std::string& name, int frames = 24, int key_every = 6,
        const char* scene = "code", int width = 64, int height = 48)
    {
        MovieMakerSpec settings;
        settings.output = (folder / name).string();
        settings.scene = scene;
        settings.width = width;
        settings.height = height;
        settings.frames = frames;
        settings.key_every = key_every;
        std::string error;
        EXPECT_TRUE(moviemaker_make(settings, error)) << name << ": " << error;
        return settings.output;
    }
    int16_t open(XmoInstance& instance, const std::string& path)
    {
        instance = XmoInstance {};
        XmoOpen o { &host, 0, 7, nullptr, 1, 0 };
        if (int16_t answer = entry(&instance, XMO_OPEN, intptr_t(&o)))
            return answer;
        XmoFileNames names { path.c_str(), path.c_str() };
        return entry(&instance, XMO_FILE_NAMES, intptr_t(&names));
    }
    void close(XmoInstance& instance)
    {
        EXPECT_EQ(entry(&instance, XMO_STOP, 0), 0);
        EXPECT_EQ(entry(&instance, XMO_CLOSE, 0), 0);
    }
    // The code-table entry nearest the picture's middle pixel.
    int code_shown(XmoInstance& instance)
    {
        int32_t w = 0, h = 0, stride = 0;
        const uint8_t* bits = picture(&instance, &w, &h, &stride);
        if (!bits)
            return -1;
        const uint8_t* px = bits + size_t(h / 2) * size_t(stride) + size_t(w / 2) * 4;
        int best = -1;
        long best_distance = 0;
        for (int i = 0; i < 16; i++) {
            uint32_t c = kMovieCodeColours[i];
            long dr = long(c >> 16 & 0xFF) - px[2], dg = long(c >> 8 & 0xFF) - px[1],
                 db = long(c & 0xFF) - px[0];
            long distance = dr * dr + dg * dg + db * db;
            if (best < 0 || distance < best_distance) {
                best = i;
                best_distance = distance;
            }
        }
        return best;
    }
    // How far the picture's farthest pixel lies from a colour, in levels of one component.
    int farthest_from(XmoInstance& instance, uint32_t colour)
    {
        int32_t w = 0, h = 0, stride = 0;
        const uint8_t* bits = picture(&instance, &w, &h, &stride);
        if (!bits)
            return 256;
        int farthest = 0;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                for (int c = 0; c < 3; c++) {
                    int want = int(colour >> (8 * c) & 0xFF); // B, G, R as the picture stores
                    farthest = std::max(farthest,
                        std::abs(int(bits[size_t(y) * size_t(stride) + size_t(x) * 4 + size_t(c)])
                            - want));
                }
        return farthest;
    }
    int32_t frame(XmoInstance& instance)
    {
        int32_t n = -1;
        EXPECT_EQ(entry(&instance, XMO_CURRENT_FRAME, intptr_t(&n)), 0);
        return n;
    }
    void play(XmoInstance& instance, int32_t from, int32_t to, double rate)
    {
        ASSERT_EQ(entry(&instance, XMO_RATE, intptr_t(&rate)), 0);
        ASSERT_EQ(entry(&instance, XMO_GO_TO, from), 0);
        XmoRange range { to, from < to ? 1 : 0 };
        ASSERT_EQ(entry(&instance, XMO_PLAY_RANGE, intptr_t(&range)), 0);
    }
};

TEST_F(AvMovieTest, TheDriverOffersItsFourTypesAndVersion3)
{
    XmoDriverInfo info {};
    ASSERT_EQ(entry(nullptr, XMO_DRIVER_INFO, intptr_t(&info)), 0);
    EXPECT_EQ(info.version, 3);
    ASSERT_EQ(info.type_count, 4);
    std::vector<std::string> types;
    for (int16_t i = 1; i <= 4; i++) {
        XmoTypeInfo type {};
        type.index = i;
        ASSERT_EQ(entry(nullptr, XMO_TYPE_INFO, intptr_t(&type)), 0);
        XmoTypeFilter filter {};
        ASSERT_EQ(entry(nullptr, XMO_TYPE_FILTER, intptr_t(&filter)), 0);
        types.push_back(std::string(type.name) + " " + filter.filter);
    }
    EXPECT_EQ(types,
        (std::vector<std::string> { "AVI avi movies|*.avi|",
            "MPEG-4 mpeg-4 movies|*.mp4;*.m4v;*.mov|", "MPEG mpeg movies|*.mpg;*.mpeg;*.m1v;*.vob|",
            "Other other movies|*.mkv;*.webm;*.ogv;*.flv;*.wmv;*.3gp|" }));
}

// Every container the movie maker writes: the count, rate and size, go-tos forward and back,
// playing on the clock to the end answer.
TEST_F(AvMovieTest, EveryContainerPlaysItsFramesWhereTheClockSays)
{
    for (const char* name : { "m.mp4", "m.m4v", "m.mov", "m.avi", "m.mpg", "m.mpeg", "m.mkv" }) {
        SCOPED_TRACE(name);
        std::string path = make(name);
        XmoInstance instance;
        ASSERT_EQ(open(instance, path), 0);
        XmoMovieInfo info {};
        ASSERT_EQ(entry(&instance, XMO_MOVIE_INFO, intptr_t(&info)), 0);
        EXPECT_EQ(info.frames, 24);
        EXPECT_DOUBLE_EQ(info.rate, 12);
        EXPECT_EQ(info.bounds.right - info.bounds.left, 64);
        EXPECT_EQ(info.bounds.bottom - info.bounds.top, 48);
        XmoCapabilities caps {};
        ASSERT_EQ(entry(&instance, XMO_CAPABILITIES, intptr_t(&caps)), 0);
        EXPECT_EQ(caps.word[XMO_CAP_MIDDLE_PLANE], 1);
        EXPECT_EQ(
            caps.word[XMO_CAP_MOUSE] + caps.word[XMO_CAP_KEYS] + caps.word[XMO_CAP_KEY_COLOUR], 0);
        EXPECT_EQ(code_shown(instance), 0);
        // Go-tos: forward past a key frame, back before it, one step each way.
        for (int32_t n : { 13, 14, 4, 3, 23, 0, 11 }) {
            ASSERT_EQ(entry(&instance, XMO_GO_TO, n), 0);
            EXPECT_EQ(frame(instance), n);
            EXPECT_EQ(code_shown(instance), n % 16) << n;
        }
        play(instance, 0, 23, 12);
        s_clock += 540;
        EXPECT_EQ(entry(&instance, XMO_AT_END, 0), 0);
        EXPECT_EQ(frame(instance), 6);
        EXPECT_EQ(code_shown(instance), 6);
        s_clock += 1000;
        EXPECT_EQ(entry(&instance, XMO_AT_END, 0), 0);
        EXPECT_EQ(code_shown(instance), 18 % 16);
        s_clock += 1919 - 1540; // frame 23 is due at 1917 and has its time until 2000
        EXPECT_EQ(entry(&instance, XMO_AT_END, 0), 0);
        EXPECT_EQ(code_shown(instance), 23 % 16);
        s_clock += 2000 - 1919;
        EXPECT_NE(entry(&instance, XMO_AT_END, 0), 0);
        EXPECT_EQ(frame(instance), 23);
        close(instance);
    }
}

// The codecs of the driver's types, each in a container the movie maker writes it in, and the
// sizes its encoder takes: every width from 1 to 64 (each a little over a multiple of 16 in
// bytes, or under it), then the sizes that once wrote past their picture.
struct SizedCodec {
    const char* name; // the file the movie maker writes, its extension choosing the codec
    int first_width; // 0 for the named sizes alone
    int width_step; // 2 for a codec of even widths only
    std::vector<std::pair<int, int>> named;
};

void PrintTo(const SizedCodec& codec, std::ostream* out) { *out << codec.name; }

const std::vector<std::pair<int, int>> kNamedSizes
    = { { 120, 90 }, { 200, 150 }, { 360, 240 }, { 424, 240 }, { 640, 360 } };

const SizedCodec kSizedCodecs[] = {
    { "mpeg4.mp4", 1, 1, kNamedSizes }, { "mpeg1.mpg", 1, 1, kNamedSizes },
    { "mpeg2.vob", 1, 1, kNamedSizes }, { "vp8.webm", 1, 1, kNamedSizes },
    { "theora.ogv", 18, 1, kNamedSizes }, // FFmpeg decodes no narrower picture of a wider frame
    { "flv1.flv", 1, 1, kNamedSizes }, { "wmv2.wmv", 2, 2, kNamedSizes },
    { "h263.3gp", 0, 1, { { 128, 96 }, { 176, 144 } } }, // its picture sizes are fixed
};

class AvMovieSizeTest : public AvMovieTest, public ::testing::WithParamInterface<SizedCodec> {
protected:
    std::vector<std::pair<int, int>> sizes() const
    {
        std::vector<std::pair<int, int>> all;
        for (int w = GetParam().first_width; w >= 1 && w <= 64; w += GetParam().width_step)
            all.push_back({ w, 2 + w % 3 }); // odd heights too: rows go in pairs
        all.insert(all.end(), GetParam().named.begin(), GetParam().named.end());
        return all;
    }
    // Shows frames 0, 1 (after a key frame), 2 and 0 again; after each, nothing past the DIB or
    // the driver's own buffers was written and every pixel to the last column and row shows the
    // one colour of a frame (a part left unconverted keeps the colour of another).
    void play_checked(const std::string& path)
    {
        s_trampled_dibs = 0; // each play for itself
        overruns_before = overruns();
        XmoInstance instance;
        ASSERT_EQ(open(instance, path), 0);
        EXPECT_EQ(s_dibs.size(), host.dib_create ? 1u : 0u) << "the host's DIB when it lends one";
        for (int32_t n : { -1, 1, 2, 0 }) {
            if (n >= 0 && entry(&instance, XMO_GO_TO, n) != 0) {
                ADD_FAILURE() << "go to " << n;
                break;
            }
            bool kept = dib_guards_intact() && overruns() == overruns_before;
            EXPECT_TRUE(kept) << "written past the picture at frame " << n;
            int code = code_shown(instance);
            EXPECT_LE(farthest_from(instance, kMovieCodeColours[std::max(code, 0)]), 40)
                << "frame " << n;
            if (!kept)
                break;
        }
        close(instance);
    }
};

TEST_P(AvMovieSizeTest, NoFrameWritesPastItsPictureAndEveryPixelShows)
{
    for (auto [w, h] : sizes()) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        std::string path = make(GetParam().name, 3, 2, "code", w, h);
        ASSERT_TRUE(std::filesystem::exists(path));
        play_checked(path);
        if (w > 64) { // the driver's own picture, and a DIB of the picture's rows alone
            host.dib_create = nullptr;
            play_checked(path);
            host = test_host();
            s_dib_most_rows = h;
            play_checked(path);
            s_dib_most_rows = INT32_MAX;
        }
        std::filesystem::remove(path);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, AvMovieSizeTest, ::testing::ValuesIn(kSizedCodecs),
    [](const ::testing::TestParamInfo<SizedCodec>& info) {
        std::string name = info.param.name;
        return name.substr(0, name.find('.'));
    });

// A backwards range, another rate, and a pause that holds the frame until the resume.
TEST_F(AvMovieTest, BackwardsRangesOtherRatesAndPausesKeepToTheClock)
{
    std::string path = make("m.mp4");
    XmoInstance instance;
    ASSERT_EQ(open(instance, path), 0);
    play(instance, 20, 10, 12);
    s_clock += 250; // three frames
    EXPECT_EQ(entry(&instance, XMO_AT_END, 0), 0);
    EXPECT_EQ(frame(instance), 17);
    EXPECT_EQ(code_shown(instance), 17 % 16);
    s_clock += 10000;
    EXPECT_NE(entry(&instance, XMO_AT_END, 0), 0);
    EXPECT_EQ(frame(instance), 10);

    play(instance, 0, 23, 24); // twice the movie's rate
    s_clock += 250;
    EXPECT_EQ(entry(&instance, XMO_AT_END, 0), 0);
    EXPECT_EQ(frame(instance), 6);
    ASSERT_EQ(entry(&instance, XMO_ENGINE_STATE, 1), 0);
    s_clock += 5000;
    EXPECT_EQ(entry(&instance, XMO_AT_END, 0), 0);
    EXPECT_EQ(frame(instance), 6) << "paused";
    ASSERT_EQ(entry(&instance, XMO_ENGINE_STATE, 0), 0);
    s_clock += 125;
    EXPECT_EQ(entry(&instance, XMO_AT_END, 0), 0);
    EXPECT_EQ(frame(instance), 9);
    EXPECT_EQ(code_shown(instance), 9);
    close(instance);
}

// Files it cannot play answer nonzero at the file names or the movie info, and leave nothing.
TEST_F(AvMovieTest, FilesItCannotPlayAreRefused)
{
    std::string good = make("good.mp4");
    std::vector<char> bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream((folder / "text.mp4").string()) << "these are not the bytes of a movie\n";
    std::ofstream((folder / "half.mp4").string(), std::ios::binary)
        .write(bytes.data(), std::streamsize(bytes.size() / 8));
    for (const std::string& path : { (folder / "text.mp4").string(), (folder / "half.mp4").string(),
             (folder / "missing.mp4").string(), std::string("") }) {
        SCOPED_TRACE(path);
        XmoInstance instance;
        int16_t names = open(instance, path);
        XmoMovieInfo info {};
        int16_t described = names == 0 ? entry(&instance, XMO_MOVIE_INFO, intptr_t(&info)) : 1;
        EXPECT_TRUE(names != 0 || described != 0);
        EXPECT_EQ(entry(&instance, XMO_CLOSE, 0), 0);
    }
}

TEST_F(AvMovieTest, TheMovieMakerWritesTheSameBytesForTheSameSettings)
{
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const char* name : { "a.mkv", "a.webm", "a.ogv", "a.flv", "a.wmv", "a.vob" }) {
        SCOPED_TRACE(name);
        std::string first = read(make(name, 8, 4, "orbits"));
        EXPECT_FALSE(first.empty());
        EXPECT_EQ(read(make(name, 8, 4, "orbits")), first);
    }
    static const struct {
        const char* arguments;
        int code;
        const char* error;
    } kCases[] = {
        { "x.qqq", 1, "moviemaker: unknown extension 'qqq'\n" },
        { "/nonexistent-folder/x.mp4", 1, "moviemaker: cannot write /nonexistent-folder/x.mp4\n" },
        { "x.mp4 --scene stars", 2, nullptr },
        { "x.mp4 --size 20", 2, nullptr },
        { "", 2, nullptr },
        { "x.mp4 --frames", 2, nullptr },
        { "o.mkv --scene orbits --size 32x24 --frames 4", 0, "" },
        { "n.mp4 --tone none --size 32x24 --frames 4 --rate 8 --key-every 2", 0, "" },
        { "n.mp4 --tone 0", 2, nullptr },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.arguments);
        std::string err = (folder / "err.txt").string();
        std::string command = "cd '" + folder.string() + "' && " MOVIEMAKER_PATH " " + c.arguments
            + " 2>'" + err + "'";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        if (c.error) {
            EXPECT_EQ(read(err), c.error);
        }
    }
}

// The sound through a voice at the stream's own rate: the range's sound while it plays forwards
// at the movie's rate, half as much at twice the rate, none backwards; paused and resumed with
// the clock; closed by the stop.
TEST_F(AvMovieTest, TheSoundPlaysThroughAVoiceInStepWithTheClock)
{
    host = voice_host(host);
    static const struct {
        const char* name;
        int32_t from, to;
        double rate;
        int64_t low_ms, high_ms; // the sound written, at the voice's rate
    } kCases[] = {
        { "m.mp4", 0, 23, 12, 1900, 2100 }, { "m.mkv", 0, 23, 12, 1900, 2100 },
        { "m.avi", 0, 23, 12, 1900, 2100 },
        { "m.mp4", 12, 23, 12, 900, 1100 }, // from the go-to's frame
        { "m.mp4", 0, 23, 24, 900, 1100 }, // twice as fast: resampled to half
        { "m.mp4", 23, 0, 12, 0, 0 }, // backwards: silent
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(
            std::string(c.name) + " " + std::to_string(c.from) + " " + std::to_string(c.rate));
        s_voices.clear();
        std::string path = make(c.name);
        XmoInstance instance;
        ASSERT_EQ(open(instance, path), 0);
        play(instance, c.from, c.to, c.rate);
        for (int t = 0; t < 30; t++) {
            s_clock += 100;
            (void)entry(&instance, XMO_AT_END, 0);
        }
        if (c.high_ms == 0) {
            EXPECT_TRUE(s_voices.empty() || s_voices[0].written == 0);
            close(instance);
            continue;
        }
        ASSERT_EQ(s_voices.size(), 1u);
        const TestVoice& v = s_voices[0];
        EXPECT_EQ(v.rate, 22050);
        EXPECT_EQ(v.channels, 1);
        EXPECT_EQ(v.title, c.name);
        int64_t ms = v.written * 1000 / v.rate;
        EXPECT_GE(ms, c.low_ms);
        EXPECT_LE(ms, c.high_ms);
        close(instance);
        EXPECT_TRUE(s_voices[0].closed);
    }
    // A pause holds the voice with the clock: nothing more is written until the resume.
    s_voices.clear();
    XmoInstance instance;
    ASSERT_EQ(open(instance, make("p.mp4")), 0);
    play(instance, 0, 23, 12);
    s_clock += 500;
    (void)entry(&instance, XMO_AT_END, 0);
    ASSERT_EQ(s_voices.size(), 1u);
    ASSERT_EQ(entry(&instance, XMO_ENGINE_STATE, 1), 0);
    int64_t held = s_voices[0].written;
    s_clock += 3000;
    (void)entry(&instance, XMO_AT_END, 0);
    EXPECT_EQ(s_voices[0].written, held);
    EXPECT_TRUE(s_voices[0].paused);
    ASSERT_EQ(entry(&instance, XMO_ENGINE_STATE, 0), 0);
    EXPECT_FALSE(s_voices[0].paused);
    for (int t = 0; t < 20; t++) {
        s_clock += 100;
        (void)entry(&instance, XMO_AT_END, 0);
    }
    EXPECT_EQ(s_voices[0].pauses, 1);
    EXPECT_GE(s_voices[0].written * 1000 / 22050, 1900);
    close(instance);
}

// A sound stream that changes its channels or rate between frames (two sounds joined): the voice
// keeps the layout and rate of the open, and every frame is made into it at its own rate, so
// the whole range's sound arrives, at twice the rate half of it.
TEST_F(AvMovieTest, ASoundThatChangesItsLayoutOrRateMidStreamPlaysWhole)
{
    host = voice_host(host);
    static const struct {
        const char* name; // 2 s of picture; 1 s of a sound, then 1 s of another
        int32_t rate, channels; // the voice's
        double speed;
        int64_t low_ms, high_ms;
    } kCases[] = {
        { "stereo-to-mono.mkv", 44100, 2, 5, 1850, 2050 },
        { "rate-halves.mkv", 44100, 1, 5, 1850, 2050 },
        { "mono-to-stereo.mkv", 22050, 1, 5, 1850, 2050 },
        { "stereo-to-mono.mkv", 44100, 2, 10, 900, 1050 },
        { "rate-halves.mkv", 44100, 1, 10, 900, 1050 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.speed));
        s_voices.clear();
        XmoInstance instance;
        ASSERT_EQ(
            open(instance, STORVEL_SOURCE_DIR "/fuzz/seeds/moviefile/" + std::string(c.name)), 0);
        XmoMovieInfo info {};
        ASSERT_EQ(entry(&instance, XMO_MOVIE_INFO, intptr_t(&info)), 0);
        ASSERT_EQ(info.frames, 10);
        play(instance, 0, 9, c.speed);
        for (int t = 0; t < 30; t++) {
            s_clock += 100;
            (void)entry(&instance, XMO_AT_END, 0);
        }
        ASSERT_EQ(s_voices.size(), 1u);
        const TestVoice& v = s_voices[0];
        EXPECT_EQ(v.rate, c.rate);
        EXPECT_EQ(v.channels, c.channels);
        int64_t ms = v.written * 1000 / v.rate;
        EXPECT_GE(ms, c.low_ms);
        EXPECT_LE(ms, c.high_ms);
        close(instance);
    }
}

// The clock stands while the engine pauses it (19) or the runtime is suspended (42), each kept
// whatever the other does (a save suspends and resumes every movie), and what it had run of a
// frame counts on after it: saves at any rate leave the picture in time with the sound. A script
// of the clock moved ("+ms") and the commands sent ("p1": 19 with 1, "a0": 42 with 0), run
// `times` over from the start of a 12 fps play, and the frame and voice after it.
TEST_F(AvMovieTest, PausesAndSuspensionsEachHoldTheClockAndLoseNothing)
{
    host = voice_host(host);
    static const struct {
        const char* name;
        const char* script;
        int times;
        int32_t frame;
        bool voice_paused;
    } kCases[] = {
        { "a save keeps the engine's pause", "+250 p1 a1 a0 +1000", 1, 3, true },
        { "a pause ended inside a suspension", "+250 a1 p1 p0 +1000", 1, 3, true },
        { "each ends its own", "+250 p1 a1 +500 a0 +500 p0 +250", 1, 6, false },
        { "saves every 50 ms", "+50 a1 a0", 30, 18, false },
        { "saves every 100 ms", "+100 a1 +5 a0", 15, 18, false },
        { "parts of a frame add up over pauses", "+50 p1 +1000 p0 +50", 1, 1, false },
    };
    std::string path = make("m.mp4");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        s_voices.clear();
        XmoInstance instance;
        ASSERT_EQ(open(instance, path), 0);
        play(instance, 0, 23, 12);
        (void)entry(&instance, XMO_AT_END, 0);
        for (int round = 0; round < c.times; round++) {
            std::istringstream words(c.script);
            for (std::string word; words >> word;) {
                if (word[0] == '+') {
                    s_clock += uint32_t(std::stoul(word.substr(1)));
                    continue;
                }
                int16_t command = word[0] == 'p' ? XMO_ENGINE_STATE : XMO_ACTIVATION;
                ASSERT_EQ(entry(&instance, command, word[1] - '0'), 0) << word;
            }
        }
        EXPECT_EQ(entry(&instance, XMO_AT_END, 0), 0);
        EXPECT_EQ(frame(instance), c.frame);
        EXPECT_EQ(code_shown(instance), c.frame % 16);
        ASSERT_EQ(s_voices.size(), 1u);
        EXPECT_EQ(s_voices[0].paused, c.voice_paused);
        close(instance);
    }
}

// Names that are no movie file the driver may read are refused at once, and the runtime goes
// on: a FIFO without a writer (an open would wait for one), a live playlist (reloaded for
// ever), one whose segment is a FIFO, a list (of itself: opened again and again; or of a
// movie), a folder.
TEST_F(AvMovieTest, NamesThatAreNoMovieFileAreRefusedAtOnce)
{
    std::string movie = make("good.mp4", 4);
    const std::string live = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                             "#EXTINF:2.0,\n";
    static const struct {
        const char* what;
        const char* text; // the file's, or null
        const char* fifo; // a FIFO made beside it, or the name itself when the text is null
    } kCases[] = {
        { "a FIFO", nullptr, "m.mp4" },
        { "a live playlist", "seg.ts\n", nullptr },
        { "a live playlist of a FIFO segment", "s.ts\n", "s.ts" },
        { "a list of itself", "ffconcat version 1.0\nfile m.mp4\n", nullptr },
        { "a list of a movie", "ffconcat version 1.0\nfile good.mp4\n", nullptr },
        { "a folder", nullptr, nullptr },
    };
    ::alarm(60); // a refusal that waits ends the run instead of holding it
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::filesystem::path m = folder / "m.mp4";
        std::filesystem::remove_all(m);
        std::filesystem::remove(folder / "s.ts");
        if (c.fifo) {
            ASSERT_EQ(::mkfifo((folder / c.fifo).c_str(), 0600), 0);
        }
        if (c.text) {
            std::ofstream(m) << (std::string(c.text).starts_with("ffconcat") ? "" : live) << c.text;
        } else if (!c.fifo) {
            std::filesystem::create_directory(m);
        }
        auto started = std::chrono::steady_clock::now();
        XmoInstance instance;
        int16_t names = open(instance, m.string());
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started)
                      .count();
        EXPECT_NE(names, 0);
        EXPECT_LT(ms, 1000);
        EXPECT_EQ(entry(&instance, XMO_CLOSE, 0), 0);
    }
    ::alarm(0);
    XmoInstance instance;
    ASSERT_EQ(open(instance, movie), 0) << "and a movie plays after";
    close(instance);
}

// A deadline guards against a decoder that loops, not against a busy machine: an open that the
// machine holds up for longer than its deadline (5 s) opens the movie, one that works as long
// on its thread is given up. The host's DIB, made inside the open before the first frame is
// read (from the start of a movie larger than the reader's buffer), stands in for both.
TEST_F(AvMovieTest, TheDeadlineCountsTheCallsWorkNotTheTimeThatPasses)
{
    static const struct {
        const char* what;
        DibCost cost;
        int16_t answer;
    } kCases[] = {
        { "held up", DibCost::wait, 0 },
        { "working", DibCost::work, XMO_REFUSED },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string path = make(std::string(c.what) + ".mp4", 24, 6, "orbits", 320, 240);
        s_dib_cost = c.cost;
        XmoInstance instance;
        EXPECT_EQ(open(instance, path), c.answer);
        s_dib_cost = DibCost::none;
        EXPECT_EQ(entry(&instance, XMO_CLOSE, 0), 0);
    }
}

// A frame is converted straight into the host's DIB, and a refusal for want of memory says so
// (the runtime reports error 8 for it, not that the driver cannot play the file). FFmpeg's
// allocations, the driver's own included, are capped: below one picture a movie plays into the
// host's DIB, but not without one (the picture is then the driver's own).
TEST_F(AvMovieTest, FramesGoStraightIntoTheDibAndARefusalForWantOfMemorySaysSo)
{
    auto* max_alloc = reinterpret_cast<void (*)(size_t)>(::dlsym(library, "av_max_alloc"));
    ASSERT_NE(max_alloc, nullptr);
    struct Uncapped {
        void (*max_alloc)(size_t);
        ~Uncapped() { max_alloc(INT_MAX); }
    } uncapped { max_alloc };
    constexpr size_t kPicture = 320 * 240 * 4;
    static const struct {
        const char* what;
        bool dib;
        bool movie;
        size_t cap;
        int16_t answer;
    } kCases[] = {
        { "under a picture, with a DIB", true, true, kPicture - 1, 0 },
        { "under a picture, without a DIB", false, true, kPicture - 1, XMO_NO_MEMORY },
        { "under the reader's buffer", true, true, 16 * 1024, XMO_NO_MEMORY },
        { "no movie", true, false, INT_MAX, XMO_REFUSED },
    };
    std::string movie = make("m.mp4", 4, 2, "code", 320, 240);
    std::string text = (folder / "text.mp4").string();
    std::ofstream(text) << "these are not the bytes of a movie\n";
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        if (!c.dib)
            host.dib_create = nullptr;
        max_alloc(c.cap);
        XmoInstance instance;
        EXPECT_EQ(open(instance, c.movie ? movie : text), c.answer);
        if (c.answer == 0) {
            EXPECT_EQ(entry(&instance, XMO_GO_TO, 3), 0);
            EXPECT_EQ(code_shown(instance), 3);
        }
        max_alloc(INT_MAX);
        EXPECT_EQ(entry(&instance, XMO_CLOSE, 0), 0);
        host = test_host();
    }
}

// A movie opened again after its close plays the same pictures at the same times with the same
// sound, whether the driver kept its file or opens it afresh (another movie of it still open,
// or more files closed since than it keeps).
TEST_F(AvMovieTest, AMovieOpenedAgainPlaysAsTheFirstTime)
{
    host = voice_host(host);
    struct Played {
        std::vector<std::vector<uint8_t>> pictures;
        std::vector<int32_t> frames;
        int64_t written = 0;
        uint64_t sum = 0;
    };
    // From a go-to of frame 3 to the end, then from the start, looked at every 40 ms.
    auto run = [&](XmoInstance& instance) {
        Played p;
        play(instance, 3, 23, 12);
        for (int t = 0; t < 80; t++) {
            if (t == 40)
                play(instance, 0, 23, 12);
            s_clock += 40;
            (void)entry(&instance, XMO_AT_END, 0);
            int32_t w = 0, h = 0, stride = 0;
            const uint8_t* bits = picture(&instance, &w, &h, &stride);
            p.pictures.emplace_back(bits, bits + size_t(h) * size_t(stride));
            p.frames.push_back(frame(instance));
        }
        if (!s_voices.empty()) {
            p.written = s_voices.back().written;
            p.sum = s_voices.back().sum;
        }
        return p;
    };
    for (const char* name : { "o.mp4", "o.avi", "o.mkv" }) {
        SCOPED_TRACE(name);
        std::string path = make(name, 24, 6, "orbits");
        s_voices.clear();
        XmoInstance first;
        ASSERT_EQ(open(first, path), 0);
        Played fresh = run(first);
        ASSERT_GT(fresh.written, 0);
        close(first);
        static const struct {
            const char* way;
            int others_closed; // files closed between
            bool another_open; // a movie of the same file open meanwhile
        } kWays[] = {
            { "kept", 0, false },
            { "kept behind another file", 1, false },
            { "while another movie has it", 0, true },
            { "after more files than are kept", 6, false },
        };
        for (const auto& way : kWays) {
            SCOPED_TRACE(way.way);
            for (int n = 0; n < way.others_closed; n++) {
                XmoInstance other;
                ASSERT_EQ(open(other, make("other" + std::to_string(n) + ".mp4", 4)), 0);
                close(other);
            }
            XmoInstance holder;
            if (way.another_open) {
                ASSERT_EQ(open(holder, path), 0);
            }
            s_voices.clear();
            XmoInstance again;
            ASSERT_EQ(open(again, path), 0);
            XmoMovieInfo info {};
            ASSERT_EQ(entry(&again, XMO_MOVIE_INFO, intptr_t(&info)), 0);
            EXPECT_EQ(info.frames, 24);
            Played replay = run(again);
            EXPECT_EQ(replay.frames, fresh.frames);
            EXPECT_TRUE(replay.pictures == fresh.pictures);
            EXPECT_EQ(replay.written, fresh.written);
            EXPECT_EQ(replay.sum, fresh.sum);
            close(again);
            if (way.another_open)
                close(holder);
        }
    }
}

// A file changed since its movie closed is not played from what the driver kept: replaced by
// another movie, rewritten in place at once with other bytes of the same size (the same inode
// and size, and times that may not move within a tick), or removed. It answers as a driver
// that kept nothing does.
TEST_F(AvMovieTest, AFileChangedSinceItsCloseIsReadAgain)
{
    struct Answer {
        int16_t named = 1, described = 1;
        int32_t frames = 0;
        int code = -1;
        bool operator==(const Answer&) const = default;
    };
    auto answer = [&](const std::string& path) {
        Answer a;
        XmoInstance instance;
        a.named = open(instance, path);
        XmoMovieInfo info {};
        if (a.named == 0
            && (a.described = entry(&instance, XMO_MOVIE_INFO, intptr_t(&info))) == 0) {
            a.frames = info.frames;
            a.code = code_shown(instance);
        }
        EXPECT_EQ(entry(&instance, XMO_CLOSE, 0), 0);
        return a;
    };
    auto overwrite = [](const std::string& path, bool at_end) {
        auto written = std::filesystem::last_write_time(path);
        {
            std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
            out.seekg(0, std::ios::end);
            auto size = std::streamoff(out.tellg());
            std::string junk(size_t(size / 2), 'x');
            out.seekp(at_end ? size - size / 2 : 0)
                .write(junk.data(), std::streamsize(junk.size()));
        }
        std::filesystem::last_write_time(path, written); // as a write within the same tick
    };
    static const char* const kChanges[]
        = { "replaced", "same size in place", "same size in place, the end", "removed" };
    int copies = 0;
    for (const std::string change : kChanges) {
        SCOPED_TRACE(change);
        std::string path = make("m.mp4");
        Answer before = answer(path);
        ASSERT_EQ(before, (Answer { 0, 0, 24, 0 }));
        if (change == "replaced")
            std::filesystem::rename(make("n.mp4", 12), path);
        else if (change == "removed")
            std::filesystem::remove(path);
        else
            overwrite(path, change == "same size in place, the end");
        Answer after = answer(path);
        EXPECT_NE(after, before);
        // The same bytes under a name never opened: what a driver that kept nothing answers.
        std::string copy = (folder / ("copy" + std::to_string(copies++) + ".mp4")).string();
        if (std::filesystem::exists(path))
            std::filesystem::copy_file(path, copy);
        EXPECT_EQ(after, answer(copy));
    }
}

// The driver stays loaded once loaded (loading FFmpeg again at every page would cost far more
// than the page), and what it keeps of closed movies stays within a few files.
TEST_F(AvMovieTest, TheDriverStaysLoadedAndKeepsAFewFiles)
{
    auto open_files = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
            std::filesystem::directory_iterator {});
    };
    auto before = open_files();
    for (int n = 0; n < 8; n++) {
        XmoInstance instance;
        ASSERT_EQ(open(instance, make("m" + std::to_string(n) + ".mp4", 4)), 0);
        close(instance);
    }
    EXPECT_LE(open_files(), before + 4 * 2) << "four files, each through two demuxers";
    ::dlclose(library);
    library = ::dlopen(AVMOVIE_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(library, nullptr) << "unloaded";
}

} // namespace
