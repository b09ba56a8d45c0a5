// The movie driver the project ships: movie files played with FFmpeg's libraries. It opens
// files only, indexes the video stream's frames once (presentation time and key flag) so that
// the count is exact and every go-to lands on its frame, and does its work only inside the
// runtime's calls on the runtime's thread: at the at-end question (and the frame and go-to
// commands) it decodes up to the frame its clock has reached, converts it into its DIB and
// asks the runtime to redraw its placement; drawing copies that DIB into the bounds. The sound
// stream, read through a demuxer of its own, goes to a voice of the runtime's mixer at the
// stream's own rate, kept fed ahead while the movie plays forwards; at another rate than the
// movie's own it is resampled by the same factor. A closed movie's opened file (demuxers,
// decoders, index) is kept for the next movie of the same unchanged file: a course that comes
// back to a page seeks it to its start instead of probing and indexing it again.
#include "xmo_abi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Type {
    const char* name;
    const char* filter;
    const char* demuxers; // FFmpeg's readers of the containers the filter names
};
constexpr Type kTypes[] = {
    { "AVI", "avi movies|*.avi|", "avi" },
    { "MPEG-4", "mpeg-4 movies|*.mp4;*.m4v;*.mov|", "mov,m4v" },
    { "MPEG", "mpeg movies|*.mpg;*.mpeg;*.m1v;*.vob|", "mpeg,mpegvideo" },
    { "Other", "other movies|*.mkv;*.webm;*.ogv;*.flv;*.wmv;*.3gp|", "matroska,ogg,flv,asf" },
};
constexpr int kTypeCount = int(sizeof kTypes / sizeof kTypes[0]);

int s_asked = 0; // the type asked last
int32_t s_serial = 0;

struct Frame {
    int64_t pts;
    bool key;
};

constexpr int32_t kSoundAheadMs = 300; // the voice is kept this far ahead of the clock

// --- memory FFmpeg fills -----------------------------------------------------------------------
// FFmpeg's converters store whole vectors, past the end of a row and of what they were asked
// for. What the driver hands them to fill is laid out as FFmpeg allocates its own pictures: the
// start and every row aligned to the widest vector any processor of theirs stores, and as much
// again after the end. Behind that lies a guard of known bytes, checked after every call: a call
// that wrote into it is counted (tests and the fuzz target ask) and its result left unused.

constexpr size_t kFillAlign = 64;
constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuardByte = 0xA5;

uint64_t s_overruns = 0;

size_t fill_aligned(size_t bytes) { return (bytes + kFillAlign - 1) / kFillAlign * kFillAlign; }

void guard_set(uint8_t* guard) { std::memset(guard, kGuardByte, kGuardBytes); }

// Whether the last call kept before the guard; one that did not is counted.
bool guard_kept(const uint8_t* guard)
{
    bool kept = std::all_of(guard, guard + kGuardBytes, [](uint8_t b) { return b == kGuardByte; });
    if (!kept)
        s_overruns++;
    return kept;
}

// A buffer of the driver's own for FFmpeg to fill.
struct FillBuffer {
    uint8_t* block = nullptr; // as allocated
    size_t capacity = 0;
    uint8_t* data = nullptr; // aligned, within block
    size_t asked = 0; // what the next call may fill

    FillBuffer() = default;
    FillBuffer(const FillBuffer&) = delete;
    FillBuffer& operator=(const FillBuffer&) = delete;
    ~FillBuffer() { av_free(block); }

    // Room for bytes, with the slack after them and the guard behind: false without memory.
    bool prepare(size_t bytes)
    {
        size_t whole = kFillAlign + fill_aligned(bytes) + kFillAlign + kGuardBytes;
        if (whole > capacity) {
            av_freep(&block);
            capacity = 0;
            block = static_cast<uint8_t*>(av_malloc(whole));
            if (!block)
                return false;
            capacity = whole;
        }
        data = block + (kFillAlign - reinterpret_cast<uintptr_t>(block) % kFillAlign) % kFillAlign;
        asked = bytes;
        guard_set(guard());
        return true;
    }
    uint8_t* guard() const { return data + fill_aligned(asked) + kFillAlign; }
    bool kept_within() const { return guard_kept(guard()); }
};

// Whether the call that is answering ran short of memory: its refusal then says so. Set by
// every allocation of the driver's that fails and every answer of FFmpeg's that says so.
bool s_short_of_memory = false;

int noted(int answer)
{
    if (answer == AVERROR(ENOMEM))
        s_short_of_memory = true;
    return answer;
}

template <typename T> T* noted(T* made)
{
    if (!made)
        s_short_of_memory = true;
    return made;
}

// --- input -------------------------------------------------------------------------------------
// Every byte FFmpeg reads comes through a file the driver opened itself: without waiting (a FIFO
// without a writer would hold the runtime's only thread for ever), only when it is a regular file
// (no pipe, device or folder, also for a file named inside a file), and before the deadline of
// the runtime's call that reads it. Only the containers the types name are read: no playlist,
// list or session reader, which would open other files or reload for ever.
//
// A deadline guards against a decoder or demuxer that loops: it counts the processor time of
// the thread that does the work (FFmpeg decodes on the caller's thread here), not the time that
// passes, which a busy machine stretches for a good movie as much as it likes.

constexpr int64_t kCallMs = 5000; // any call: a go-to, the frames up to the clock, the sound ahead
constexpr int64_t kOpenMs = 5000; // the open and the index, with a second more for every 50 MB
constexpr int64_t kOpenBytesPerSecond = int64_t(50) << 20;
constexpr int kInputBufferBytes = 32 * 1024;

int64_t clock_ms(clockid_t clock)
{
    timespec t {};
    ::clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A demuxer's deadline: FFmpeg asks it between its steps, the file at every read.
struct Deadline {
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID; // of the thread the call runs on
    int64_t at_ms = 0;

    // The time the calling thread may run from now on.
    void allow(int64_t ms)
    {
        if (::pthread_getcpuclockid(::pthread_self(), &clock) != 0)
            clock = CLOCK_THREAD_CPUTIME_ID;
        at_ms = clock_ms(clock) + ms;
    }
    bool passed() const { return clock_ms(clock) > at_ms; }
};

int deadline_passed(void* deadline) { return static_cast<const Deadline*>(deadline)->passed(); }

// The regular file at path, opened for reading: -1 when it cannot be or is something else.
int open_regular(const char* path, struct stat& st)
{
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

struct Input {
    int fd = -1;
    const Deadline* deadline = nullptr;
};

int read_input(void* opaque, uint8_t* buffer, int size)
{
    auto* in = static_cast<Input*>(opaque);
    if (in->deadline->passed())
        return AVERROR_EXIT;
    ssize_t got = ::read(in->fd, buffer, size_t(size));
    if (got < 0)
        return AVERROR(errno);
    return got == 0 ? AVERROR_EOF : int(got);
}

int64_t seek_input(void* opaque, int64_t offset, int whence)
{
    auto* in = static_cast<Input*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st { };
        return ::fstat(in->fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    off_t at = ::lseek(in->fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

// FFmpeg's reader of the regular file at path: null when it is none.
AVIOContext* open_input(const char* path, const Deadline* deadline)
{
    struct stat st { };
    int fd = open_regular(path, st);
    if (fd < 0)
        return nullptr;
    auto* in = noted(new (std::nothrow) Input { fd, deadline });
    // With the zeroed padding FFmpeg keeps after every input it parses: a reader may parse the
    // bytes in place.
    auto* buffer = noted(static_cast<unsigned char*>(
        av_mallocz(size_t(kInputBufferBytes) + AV_INPUT_BUFFER_PADDING_SIZE)));
    AVIOContext* io = in && buffer ? noted(avio_alloc_context(
                          buffer, kInputBufferBytes, 0, in, read_input, nullptr, seek_input))
                                   : nullptr;
    if (!io) {
        av_free(buffer);
        delete in;
        ::close(fd);
    }
    return io;
}

void close_input(AVIOContext*& io)
{
    if (!io)
        return;
    auto* in = static_cast<Input*>(io->opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
    ::close(in->fd);
    delete in;
}

// A file FFmpeg opens from inside the movie (an entry of a list, a reference): a plain file
// name, or one under the file protocol, read as the movie is.
int open_nested(AVFormatContext* format, AVIOContext** io, const char* url, int flags,
    AVDictionary** /*options*/)
{
    if (!url || (flags & AVIO_FLAG_WRITE))
        return AVERROR(EPERM);
    std::string_view path(url);
    size_t scheme = path.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
    if (path.starts_with("file:"))
        path.remove_prefix(5);
    else if (scheme != std::string_view::npos && scheme > 0 && path[scheme] == ':')
        return AVERROR(EPERM); // another protocol
    *io = open_input(
        std::string(path).c_str(), static_cast<const Deadline*>(format->interrupt_callback.opaque));
    return *io ? 0 : AVERROR(EPERM);
}

int close_nested(AVFormatContext*, AVIOContext* io)
{
    close_input(io);
    return 0;
}

// The readers of every container the types name, for FFmpeg's whitelist.
const char* demuxers()
{
    static const std::string list = [] {
        std::string all;
        for (const Type& type : kTypes)
            all += (all.empty() ? "" : ",") + std::string(type.demuxers);
        return all;
    }();
    return list.c_str();
}

// A demuxer with the decoder of one of its streams.
struct Stream {
    AVFormatContext* format = nullptr;
    AVIOContext* input = nullptr; // the file's reader, the demuxer's
    std::unique_ptr<Deadline> deadline; // the demuxer's, as FFmpeg's interrupt asks it
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;

    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    Stream& operator=(Stream&& other) noexcept
    {
        if (this != &other) {
            close();
            format = std::exchange(other.format, nullptr);
            input = std::exchange(other.input, nullptr);
            deadline = std::move(other.deadline);
            decoder = std::exchange(other.decoder, nullptr);
            packet = std::exchange(other.packet, nullptr);
            frame = std::exchange(other.frame, nullptr);
            stream = std::exchange(other.stream, -1);
        }
        return *this;
    }
    ~Stream() { close(); }
    void close()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        close_input(input); // the demuxer's own reader: FFmpeg leaves it to us
        deadline.reset();
        stream = -1;
    }
    // The time FFmpeg has from now for what it does next.
    void allow(int64_t ms)
    {
        if (deadline)
            deadline->allow(ms);
    }
    // The file at path under the demuxer of one of the types' containers; its streams found.
    bool open(const std::string& path)
    {
        close();
        deadline.reset(noted(new (std::nothrow) Deadline));
        input = deadline ? open_input(path.c_str(), deadline.get()) : nullptr;
        format = input ? noted(avformat_alloc_context()) : nullptr;
        if (!format)
            return false;
        allow(kOpenMs + std::max<int64_t>(0, avio_size(input)) * 1000 / kOpenBytesPerSecond);
        format->pb = input;
        format->interrupt_callback = AVIOInterruptCB { deadline_passed, deadline.get() };
        format->io_open = open_nested;
        format->io_close2 = close_nested;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "format_whitelist", demuxers(), 0);
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        int opened = noted(avformat_open_input(&format, path.c_str(), nullptr, &options));
        av_dict_free(&options);
        return opened >= 0 && noted(avformat_find_stream_info(format, nullptr)) >= 0;
    }
};

// The sound stream as opened: its rate and channels are 0 when it has none that decodes.
struct SoundStream : Stream {
    int32_t rate = 0; // the stream's
    int32_t channels = 0;
    // The stream's parameters as found at the open: the demuxer's change with the frames read
    // (a sound that changes its layout leaves its last one there).
    AVCodecParameters* parameters = nullptr;

    SoundStream() = default;
    SoundStream& operator=(SoundStream&& other) noexcept
    {
        if (this != &other) {
            Stream::operator=(std::move(other));
            rate = std::exchange(other.rate, 0);
            channels = std::exchange(other.channels, 0);
            avcodec_parameters_free(&parameters);
            parameters = std::exchange(other.parameters, nullptr);
        }
        return *this;
    }
    ~SoundStream() { avcodec_parameters_free(&parameters); }
};

// The movie's sound: its own demuxer and decoder, and the voice it plays through.
struct Sound : SoundStream {
    SwrContext* resample = nullptr;
    // What the resampler was made for: the decoded sound's layout, rate and sample format, and
    // the rate it makes (the voice's, stretched by the speed).
    AVChannelLayout in_layout {};
    int32_t in_rate = 0;
    int in_format = -1;
    int32_t out_rate = 0;
    bool stale = true; // the resampler must be made again (a new rate)
    bool at_eof = false;
    bool silent = false; // no voice could be opened
    uint32_t voice = 0;
    FillBuffer mixed; // the resampler's output, for the voice
    // Samples (at the stream's rate) from the movie's start: the next one decoded, the first
    // one wanted after a go-to, and the end of the range.
    int64_t position = 0;
    int64_t wanted = 0;
    int64_t end = 0;

    ~Sound()
    {
        swr_free(&resample);
        av_channel_layout_uninit(&in_layout);
    }
};

// What tells a file from the same file changed: its place, size and times, and its first and
// last bytes (times move in coarse steps, and a file rewritten in place keeps its inode).
struct Identity {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified {}, changed {};
    std::vector<uint8_t> sample;

    bool operator==(const Identity& o) const
    {
        return path == o.path && device == o.device && inode == o.inode && size == o.size
            && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
            && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec
            && sample.size() == o.sample.size()
            && std::memcmp(sample.data(), o.sample.data(), sample.size()) == 0;
    }
};

constexpr size_t kSampleBytes = 32 * 1024; // from each end

// The identity of the file at path now: false when it cannot be read.
bool identify(const std::string& path, Identity& out)
{
    struct stat st { };
    int fd = open_regular(path.c_str(), st);
    if (fd < 0)
        return false;
    out.path = path;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.size = st.st_size;
    out.modified = st.st_mtim;
    out.changed = st.st_ctim;
    size_t size = size_t(st.st_size);
    size_t head = std::min(size, kSampleBytes);
    size_t tail = std::min(size - head, kSampleBytes);
    out.sample.resize(head + tail);
    bool ok = ::pread(fd, out.sample.data(), head, 0) == ssize_t(head)
        && (tail == 0
            || ::pread(fd, out.sample.data() + head, tail, off_t(size - tail)) == ssize_t(tail));
    ::close(fd);
    return ok;
}

// The video stream as opened and indexed, with the scaler into the picture.
struct VideoStream : Stream {
    SwsContext* scale = nullptr;
    std::vector<Frame> frames; // in presentation order
    double native_rate = 0;
    int32_t width = 0, height = 0;

    VideoStream() = default;
    VideoStream& operator=(VideoStream&& other) noexcept
    {
        if (this != &other) {
            Stream::operator=(std::move(other));
            sws_freeContext(scale);
            scale = std::exchange(other.scale, nullptr);
            frames = std::move(other.frames);
            native_rate = other.native_rate;
            width = other.width;
            height = other.height;
        }
        return *this;
    }
    ~VideoStream() { sws_freeContext(scale); }
};

// A closed movie's opened file, kept for the next movie of the same unchanged file.
struct Kept {
    Identity file;
    VideoStream video;
    SoundStream sound;
};

constexpr size_t kKeptFiles = 4;

// The kept files, the latest closed first; closed at exit (the driver is never unloaded).
struct Shelf {
    std::vector<std::unique_ptr<Kept>> kept;
} s_shelf;

struct Movie : VideoStream {
    const XmoHost* host = nullptr;
    uint32_t icon = 0;
    int32_t serial = 0;
    bool draining = false; // every packet read: the decoder gives what it holds
    bool at_eof = false; // and has given it
    // The picture shown, into which each frame is converted: the host's DIB, or memory of our
    // own without one. Its rows are as wide as FFmpeg's converters store (see above); the slack
    // and the guard follow the last row where the host lends rows for them.
    uint32_t dib = 0;
    uint8_t* bits = nullptr;
    int32_t stride = 0;
    uint8_t* guard = nullptr; // null when the host's DIB had no room for one
    FillBuffer own_bits;
    int32_t shown = -1; // the frame in the picture
    int32_t decoded = -1; // the last frame the decoder gave
    // The clock: frame base_frame was due at base_ms; the rate runs it on. While it stands,
    // held_ms keeps what it had run since the base, so that a pause and its resume (a save
    // makes two) lose no part of a frame.
    double rate = 0;
    uint32_t base_ms = 0;
    uint32_t held_ms = 0;
    int32_t base_frame = 0;
    int32_t current = 0;
    int32_t end_frame = -1; // -1: the movie's last
    bool forward = true;
    bool started = false;
    // Two reasons to stand, each kept whatever the other does: the engine's pause (command 19)
    // and the runtime's suspension (command 42).
    bool paused = false;
    bool inactive = false;
    XmoRect place {};
    uint32_t window = 0;
    std::string title; // the file's name: the voice's title
    Identity file; // with a path once the file opened whole: it may be kept at the close
    Sound sound;

    ~Movie()
    {
        if (sound.voice && host && host->voice_close)
            host->voice_close(sound.voice);
        if (dib && host && host->dib_free)
            host->dib_free(dib);
    }
};

// Hands a closed movie's opened file to the shelf, in place of an earlier one of its path.
void keep(Movie& m)
{
    if (m.file.path.empty())
        return;
    auto kept = std::unique_ptr<Kept>(new (std::nothrow) Kept);
    if (!kept)
        return;
    kept->file = std::move(m.file);
    kept->video = std::move(static_cast<VideoStream&>(m));
    kept->sound = std::move(static_cast<SoundStream&>(m.sound));
    auto& shelf = s_shelf.kept;
    std::erase_if(
        shelf, [&](const std::unique_ptr<Kept>& k) { return k->file.path == kept->file.path; });
    shelf.insert(shelf.begin(), std::move(kept));
    if (shelf.size() > kKeptFiles)
        shelf.pop_back();
}

// The kept file of this identity, taken off the shelf; one of its path that changed since is
// let go.
std::unique_ptr<Kept> take_kept(const Identity& file)
{
    auto& shelf = s_shelf.kept;
    for (auto it = shelf.begin(); it != shelf.end(); ++it) {
        if ((*it)->file.path != file.path)
            continue;
        std::unique_ptr<Kept> kept = std::move(*it);
        shelf.erase(it);
        if (kept->file == file)
            return kept;
        return nullptr;
    }
    return nullptr;
}

uint32_t now(const Movie& m) { return m.host && m.host->clock_ms ? m.host->clock_ms() : 0; }

int32_t last_frame(const Movie& m) { return int32_t(m.frames.size()) - 1; }

int32_t range_end(const Movie& m)
{
    if (m.end_frame >= 0 && m.end_frame <= last_frame(m))
        return m.end_frame;
    return m.forward ? last_frame(m) : 0;
}

// The index of the frame whose presentation time is pts (the last before it when none is).
int32_t index_of(const Movie& m, int64_t pts)
{
    auto it = std::upper_bound(
        m.frames.begin(), m.frames.end(), pts, [](int64_t p, const Frame& f) { return p < f.pts; });
    return int32_t(it - m.frames.begin()) - 1;
}

bool read_index(Movie& m)
{
    AVPacket* p = m.packet;
    AVStream* s = m.format->streams[m.stream];
    // A packet without times (several frames in one stored packet) follows the one before.
    int64_t step = std::max<int64_t>(
        1, av_rescale_q(1, av_inv_q(av_d2q(m.native_rate, 100000)), s->time_base));
    int64_t last = AV_NOPTS_VALUE;
    int answer = 0;
    while ((answer = noted(av_read_frame(m.format, p))) >= 0) {
        if (p->stream_index == m.stream && !(p->flags & AV_PKT_FLAG_DISCARD)) {
            int64_t pts = p->pts;
            if (pts == AV_NOPTS_VALUE)
                pts = last != AV_NOPTS_VALUE ? last + (p->duration > 0 ? p->duration : step)
                                             : p->dts;
            if (pts != AV_NOPTS_VALUE) {
                m.frames.push_back({ pts, (p->flags & AV_PKT_FLAG_KEY) != 0 });
                last = pts;
            }
        }
        av_packet_unref(p);
    }
    if (answer == AVERROR(ENOMEM) || (m.deadline && m.deadline->passed()))
        return false; // not the whole index: refused, not played short
    std::sort(m.frames.begin(), m.frames.end(),
        [](const Frame& a, const Frame& b) { return a.pts < b.pts; });
    m.frames.erase(std::unique(m.frames.begin(), m.frames.end(),
                       [](const Frame& a, const Frame& b) { return a.pts == b.pts; }),
        m.frames.end());
    return !m.frames.empty();
}

// Starts decoding again at the key frame at or before frame n.
bool rewind_to(Movie& m, int32_t n)
{
    int32_t key = n;
    while (key > 0 && !m.frames[size_t(key)].key)
        key--;
    if (av_seek_frame(m.format, m.stream, m.frames[size_t(key)].pts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(m.decoder);
    m.decoded = key - 1;
    m.draining = m.at_eof = false;
    return true;
}

// The decoded frame into the picture.
bool convert(Movie& m)
{
    AVFrame* f = m.frame;
    if (f->width != m.width || f->height != m.height)
        return false;
    m.scale = sws_getCachedContext(m.scale, f->width, f->height, AVPixelFormat(f->format), m.width,
        m.height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!m.scale)
        return false;
    // The scaler reads four planes' pointers and strides, also for a picture of one plane.
    uint8_t* out[4] = { m.bits, nullptr, nullptr, nullptr };
    int stride[4] = { m.stride, 0, 0, 0 };
    if (m.guard)
        guard_set(m.guard);
    bool made = sws_scale(m.scale, f->data, f->linesize, 0, f->height, out, stride) == m.height;
    return (!m.guard || guard_kept(m.guard)) && made;
}

// The next frame from the decoder into m.frame: its index, -1 at the end or on failure.
int32_t next_decoded(Movie& m)
{
    for (;;) {
        if (m.at_eof)
            return -1;
        int answer = noted(avcodec_receive_frame(m.decoder, m.frame));
        if (answer == 0) {
            int64_t pts = m.frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE)
                pts = m.frame->pts;
            // A frame without a time is the one after the frame before it.
            int32_t n = pts != AV_NOPTS_VALUE ? index_of(m, pts) : m.decoded + 1;
            if (n >= 0 && n <= last_frame(m))
                return n;
            av_frame_unref(m.frame);
            continue;
        }
        if (answer != AVERROR(EAGAIN) || m.draining) {
            m.at_eof = true;
            return -1;
        }
        if (noted(av_read_frame(m.format, m.packet)) < 0) {
            (void)avcodec_send_packet(m.decoder, nullptr); // the frames it still holds
            m.draining = true;
            continue;
        }
        if (m.packet->stream_index == m.stream)
            (void)noted(avcodec_send_packet(m.decoder, m.packet)); // a bad packet is skipped
        av_packet_unref(m.packet);
    }
}

// Shows frame n: decoded forward from where the decoder stands, or from the key frame before
// it. A frame that does not decode leaves the last good one shown.
bool show(Movie& m, int32_t n)
{
    n = std::clamp(n, 0, last_frame(m));
    if (n == m.shown)
        return true;
    int32_t key = n;
    while (key > 0 && !m.frames[size_t(key)].key)
        key--;
    if ((m.decoded < 0 || m.draining || n <= m.decoded || key > m.decoded + 1) && !rewind_to(m, n))
        return false;
    for (;;) {
        int32_t got = next_decoded(m);
        if (got < 0)
            return false;
        m.decoded = got;
        if (got >= n) {
            bool ok = convert(m);
            av_frame_unref(m.frame);
            if (!ok)
                return false;
            m.shown = got;
            if (m.host && m.host->invalidate && m.window)
                m.host->invalidate(m.window, &m.place);
            return true;
        }
        av_frame_unref(m.frame);
    }
}

bool running(const Movie& m) { return !m.paused && !m.inactive; }

// Moves the clock's base to now at the current frame.
void rebase(Movie& m)
{
    m.base_ms = now(m);
    m.held_ms = 0;
    m.base_frame = m.current;
}

// The time the clock has run since its base.
uint32_t run_ms(const Movie& m) { return running(m) ? uint32_t(now(m) - m.base_ms) : m.held_ms; }

// The frame the clock has reached, within the range; done once the end frame had its time.
int32_t clock_frame(const Movie& m, bool& done)
{
    done = false;
    if (!m.started)
        return m.current;
    double speed = std::fabs(m.rate);
    double elapsed = double(run_ms(m));
    double steps = std::floor(elapsed * speed / 1000.0 + 1e-9);
    int32_t end = range_end(m);
    int64_t distance = std::llabs(int64_t(end) - m.base_frame);
    if (steps > double(distance)) {
        done = true;
        return end;
    }
    int64_t n = m.base_frame + (m.forward ? int64_t(steps) : -int64_t(steps));
    return int32_t(std::clamp<int64_t>(n, 0, last_frame(m)));
}

void advance(Movie& m, bool& done)
{
    int32_t n = clock_frame(m, done);
    if (n != m.current) {
        m.current = n;
        (void)show(m, n);
    }
}

// --- sound -------------------------------------------------------------------------------------

bool has_voice_services(const Movie& m)
{
    return m.host && m.host->voice_open && m.host->voice_write && m.host->voice_queued_ms
        && m.host->voice_pause && m.host->voice_flush && m.host->voice_close;
}

// A fresh decoder for the sound stream found: a used one keeps state that a flush does not
// clear and that changes the first samples after it, so a movie opened again gets a new one.
void open_sound_decoder(SoundStream& s)
{
    avcodec_free_context(&s.decoder);
    s.rate = s.channels = 0;
    if (!s.format || s.stream < 0)
        return;
    if (!s.parameters
        && (!(s.parameters = avcodec_parameters_alloc())
            || avcodec_parameters_copy(s.parameters, s.format->streams[s.stream]->codecpar) < 0))
        return;
    const AVCodec* codec = avcodec_find_decoder(s.parameters->codec_id);
    if (!codec)
        return;
    s.decoder = avcodec_alloc_context3(codec);
    if (!s.decoder || avcodec_parameters_to_context(s.decoder, s.parameters) < 0)
        return;
    s.decoder->thread_count = 1;
    if (avcodec_open2(s.decoder, codec, nullptr) < 0)
        return;
    s.rate = s.decoder->sample_rate;
    s.channels = s.decoder->ch_layout.nb_channels;
    if (!s.packet)
        s.packet = av_packet_alloc();
    if (!s.frame)
        s.frame = av_frame_alloc();
    if (s.rate < 1000 || s.rate > 192000 || s.channels < 1 || s.channels > 8 || !s.packet
        || !s.frame)
        s.rate = 0;
}

// The file's sound stream, when it has one that decodes.
void open_sound(Movie& m, const std::string& path)
{
    Sound& s = m.sound;
    if (!s.open(path))
        return;
    const AVCodec* codec = nullptr;
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (s.stream < 0 || !codec)
        s.stream = -1;
    open_sound_decoder(s);
}

bool sound_usable(const Movie& m)
{
    return m.sound.rate > 0 && !m.sound.silent && has_voice_services(m);
}

// The time of frame n, in seconds from the video stream's start.
double frame_seconds(const Movie& m, int32_t n)
{
    AVStream* v = m.format->streams[m.stream];
    int64_t first = m.frames.front().pts;
    return double(m.frames[size_t(n)].pts - first) * av_q2d(v->time_base);
}

// The sound from frame n on; nothing plays backwards or past the range.
void sound_go_to(Movie& m, int32_t n)
{
    Sound& s = m.sound;
    if (!sound_usable(m))
        return;
    if (s.voice)
        m.host->voice_flush(s.voice);
    double at = frame_seconds(m, n);
    double end = frame_seconds(m, range_end(m)) + (m.native_rate > 0 ? 1.0 / m.native_rate : 0);
    s.wanted = int64_t(at * s.rate);
    s.end = int64_t(end * s.rate);
    AVStream* a = s.format->streams[s.stream];
    int64_t ts = av_rescale_q(int64_t(at * AV_TIME_BASE), AV_TIME_BASE_Q, a->time_base);
    if (a->start_time != AV_NOPTS_VALUE)
        ts += a->start_time;
    (void)av_seek_frame(s.format, s.stream, ts, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(s.decoder);
    s.position = -1; // known again from the next frame's time
    s.at_eof = false;
}

// The speed played against the movie's own rate: 0 when it plays no sound.
double sound_speed(const Movie& m)
{
    double speed = std::fabs(m.rate);
    return speed > 0 && std::isfinite(speed) && m.native_rate > 0 ? speed / m.native_rate : 0;
}

// Whether a decoded frame's sound can be played: its channels, rate and format sane.
bool playable(const AVFrame& f)
{
    return f.ch_layout.nb_channels >= 1 && f.ch_layout.nb_channels <= 8 && f.sample_rate >= 1000
        && f.sample_rate <= 192000 && f.format >= 0 && f.nb_samples > 0
        && av_get_bytes_per_sample(AVSampleFormat(f.format)) > 0;
}

// The resampler from the frame's sound into the voice's channels and rate, stretched by the
// speed. A stream may change its layout, rate or format at any frame: a frame unlike the one
// the resampler was made for makes it again.
bool sound_resampler(Movie& m, const AVFrame& f)
{
    Sound& s = m.sound;
    int32_t out = int32_t(std::lround(double(s.rate) / sound_speed(m)));
    out = std::clamp<int32_t>(out, 1000, 768000);
    AVChannelLayout in {};
    if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, f.ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in, &f.ch_layout) < 0)
        return false;
    bool same = !s.stale && s.resample && out == s.out_rate && f.sample_rate == s.in_rate
        && f.format == s.in_format && av_channel_layout_compare(&in, &s.in_layout) == 0;
    av_channel_layout_uninit(&s.in_layout);
    s.in_layout = in; // its own now
    if (same)
        return true;
    swr_free(&s.resample);
    s.in_rate = 0;
    AVChannelLayout layout {};
    av_channel_layout_default(&layout, s.channels);
    int made = swr_alloc_set_opts2(&s.resample, &layout, AV_SAMPLE_FMT_S16, out, &s.in_layout,
        AVSampleFormat(f.format), f.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (made < 0 || swr_init(s.resample) < 0) {
        swr_free(&s.resample);
        return false;
    }
    s.in_rate = f.sample_rate;
    s.in_format = f.format;
    s.out_rate = out;
    s.stale = false;
    return true;
}

// One decoded sound frame into s.frame: false at the end or on failure.
bool sound_decode(Sound& s)
{
    for (;;) {
        int answer = avcodec_receive_frame(s.decoder, s.frame);
        if (answer == 0)
            return true;
        if (answer != AVERROR(EAGAIN))
            return false;
        if (av_read_frame(s.format, s.packet) < 0) {
            (void)avcodec_send_packet(s.decoder, nullptr);
            if (avcodec_receive_frame(s.decoder, s.frame) == 0)
                return true;
            return false;
        }
        if (s.packet->stream_index == s.stream)
            (void)avcodec_send_packet(s.decoder, s.packet);
        av_packet_unref(s.packet);
    }
}

// Samples skip to skip + take of the decoded frame f, resampled, to the voice.
void sound_write(Movie& m, const AVFrame& f, int32_t skip, int32_t take)
{
    Sound& s = m.sound;
    const uint8_t* in[AV_NUM_DATA_POINTERS] = {};
    int channels = f.ch_layout.nb_channels;
    int bytes = av_get_bytes_per_sample(AVSampleFormat(f.format));
    bool planar = av_sample_fmt_is_planar(AVSampleFormat(f.format));
    for (int c = 0; c < (planar ? channels : 1); c++)
        in[c] = f.extended_data[c] + size_t(skip) * size_t(bytes) * (planar ? 1 : size_t(channels));
    int room = swr_get_out_samples(s.resample, take) + 16;
    if (room <= 0 || !s.mixed.prepare(size_t(room) * size_t(s.channels) * sizeof(int16_t)))
        return;
    uint8_t* out = s.mixed.data;
    int made = swr_convert(s.resample, &out, room, in, take);
    if (s.mixed.kept_within() && made > 0)
        (void)m.host->voice_write(s.voice, reinterpret_cast<const int16_t*>(out), made);
}

// Keeps the voice fed ahead while the movie plays forwards. Places and lengths are counted at
// the voice's rate (the stream's at the open); each frame is read at its own rate and channels.
void sound_feed(Movie& m)
{
    Sound& s = m.sound;
    if (!sound_usable(m) || !m.started || !running(m) || !m.forward || s.at_eof || !sound_speed(m))
        return;
    if (!s.voice) {
        s.voice = m.host->voice_open(s.rate, s.channels, m.title.c_str());
        if (!s.voice) {
            s.silent = true; // no voice: the movie plays silently
            return;
        }
    }
    while (m.host->voice_queued_ms(s.voice) < kSoundAheadMs) {
        if (!sound_decode(s)) {
            s.at_eof = true;
            return;
        }
        const AVFrame& f = *s.frame;
        AVStream* a = s.format->streams[s.stream];
        int64_t pts = f.best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            if (a->start_time != AV_NOPTS_VALUE)
                pts -= a->start_time;
            s.position = av_rescale_q(pts, a->time_base, AVRational { 1, s.rate });
        } else if (s.position < 0) {
            s.position = s.wanted;
        }
        if (!playable(f)) {
            av_frame_unref(s.frame);
            continue;
        }
        int64_t first = s.position;
        int32_t count = f.nb_samples; // at the frame's rate
        s.position += av_rescale(count, s.rate, f.sample_rate);
        // Only the samples from the go-to's frame to the range's end.
        int64_t from = std::max<int64_t>(first, s.wanted);
        int64_t to = std::min<int64_t>(s.position, s.end);
        if (to <= from) {
            av_frame_unref(s.frame);
            if (first >= s.end) {
                s.at_eof = true;
                return;
            }
            continue;
        }
        int32_t skip
            = int32_t(std::min<int64_t>(count, av_rescale(from - first, f.sample_rate, s.rate)));
        int32_t take = int32_t(
            std::min<int64_t>(count - skip, av_rescale(to - from, f.sample_rate, s.rate)));
        if (take > 0 && sound_resampler(m, f))
            sound_write(m, f, skip, take);
        av_frame_unref(s.frame);
    }
}

void sound_pause(Movie& m, bool paused)
{
    if (m.sound.voice && sound_usable(m))
        m.host->voice_pause(m.sound.voice, paused ? 1 : 0);
}

void sound_stop(Movie& m)
{
    if (m.sound.voice && has_voice_services(m)) {
        m.host->voice_close(m.sound.voice);
        m.sound.voice = 0;
    }
}

// The video stream of the file: opened, its frames indexed.
bool open_video(Movie& m, const std::string& path)
{
    if (!m.open(path))
        return false;
    const AVCodec* codec = nullptr;
    m.stream = av_find_best_stream(m.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m.stream < 0 || !codec)
        return false;
    AVStream* s = m.format->streams[m.stream];
    m.decoder = noted(avcodec_alloc_context3(codec));
    if (!m.decoder || noted(avcodec_parameters_to_context(m.decoder, s->codecpar)) < 0)
        return false;
    // One thread, the caller's: the same frames at the same virtual times, and the deadline
    // counts all the decoding's work.
    m.decoder->thread_count = 1;
    if (noted(avcodec_open2(m.decoder, codec, nullptr)) < 0)
        return false;
    m.width = s->codecpar->width;
    m.height = s->codecpar->height;
    if (m.width <= 0 || m.height <= 0 || m.width > 8192 || m.height > 8192)
        return false;
    AVRational fps = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
    m.native_rate = fps.num > 0 && fps.den > 0 ? av_q2d(fps) : 0;
    if (!std::isfinite(m.native_rate) || m.native_rate <= 0 || m.native_rate > 1000)
        m.native_rate = 25;
    m.packet = noted(av_packet_alloc());
    m.frame = noted(av_frame_alloc());
    return m.packet && m.frame && read_index(m);
}

// The picture: a DIB of the host's as wide as the padded rows with rows for the slack and the
// guard after the last, else one without those rows (a host that lends no more than the
// picture's size), else memory of the driver's own. False without memory.
bool make_picture(Movie& m)
{
    size_t line = fill_aligned(size_t(m.width) * 4);
    auto slack_rows = int32_t((kFillAlign + kGuardBytes + line - 1) / line);
    for (int32_t rows : { m.height + slack_rows, m.height }) {
        if (!m.host || !m.host->dib_create)
            break;
        void* bits = nullptr;
        int32_t stride = 0;
        uint32_t dib = m.host->dib_create(int32_t(line / 4), rows, &bits, &stride);
        if (dib && bits && stride >= int32_t(line)) {
            m.dib = dib;
            m.bits = static_cast<uint8_t*>(bits);
            m.stride = stride;
            if (rows > m.height)
                m.guard = m.bits + size_t(stride) * size_t(m.height) + kFillAlign;
            return true;
        }
        if (dib && m.host->dib_free)
            m.host->dib_free(dib);
    }
    if (!m.own_bits.prepare(line * size_t(m.height))) {
        s_short_of_memory = true;
        return false;
    }
    m.bits = m.own_bits.data;
    m.stride = int32_t(line);
    m.guard = m.own_bits.guard();
    return true;
}

// The file at path opened, its first frame shown: false when it cannot be played.
bool open_movie(Movie& m, const char* path)
{
    if (!path || !*path || m.format)
        return false;
    av_log_set_level(AV_LOG_QUIET); // a damaged file is answered, not reported on stderr
    m.title = path;
    if (size_t slash = m.title.find_last_of('/'); slash != std::string::npos)
        m.title.erase(0, slash + 1);
    Identity file;
    bool known = identify(path, file);
    std::unique_ptr<Kept> kept = known ? take_kept(file) : nullptr;
    if (kept) {
        static_cast<VideoStream&>(m) = std::move(kept->video);
        static_cast<SoundStream&>(m.sound) = std::move(kept->sound);
        m.allow(kCallMs); // its deadline was the last call's
        m.sound.allow(kCallMs);
        open_sound_decoder(m.sound);
    } else if (!open_video(m, path)) {
        return false;
    }
    if (!make_picture(m) || !rewind_to(m, 0) || !show(m, 0))
        return false; // no decodable first frame
    m.rate = m.native_rate;
    if (!kept)
        open_sound(m, path);
    if (known)
        m.file = std::move(file);
    return true;
}

// The answer to the file names: 0 when the movie opened, else why not.
int16_t open_file(Movie& m, const char* path)
{
    s_short_of_memory = false;
    bool opened = false;
    try {
        opened = open_movie(m, path);
    } catch (const std::bad_alloc&) {
        s_short_of_memory = true;
    }
    return opened ? 0 : s_short_of_memory ? XMO_NO_MEMORY : XMO_REFUSED;
}

Movie* movie_of(XmoInstance* instance)
{
    return instance ? reinterpret_cast<Movie*>(instance->words[0]) : nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int16_t xmo_entry(
    XmoInstance* instance, int16_t command, intptr_t argument)
{
    switch (command) {
    case XMO_DRIVER_INFO: {
        auto* info = reinterpret_cast<XmoDriverInfo*>(argument);
        info->version = XMO_VERSION;
        info->type_count = kTypeCount;
        return 0;
    }
    case XMO_TYPE_INFO: {
        auto* type = reinterpret_cast<XmoTypeInfo*>(argument);
        if (type->index < 1 || type->index > kTypeCount)
            return 1;
        s_asked = type->index;
        std::snprintf(type->name, sizeof type->name, "%s", kTypes[type->index - 1].name);
        type->value = type->index;
        return 0;
    }
    case XMO_TYPE_FILTER: {
        auto* filter = reinterpret_cast<XmoTypeFilter*>(argument);
        if (s_asked < 1 || s_asked > kTypeCount)
            return 1;
        std::snprintf(filter->filter, sizeof filter->filter, "%s", kTypes[s_asked - 1].filter);
        return 0;
    }
    case XMO_OPEN: {
        auto* open = reinterpret_cast<const XmoOpen*>(argument);
        if (!instance || !open || instance->words[0])
            return 1;
        Movie* m = new (std::nothrow) Movie;
        if (!m)
            return 1;
        if (open->host && open->host->size >= sizeof(XmoHost))
            m->host = open->host;
        m->icon = open->icon;
        m->serial = ++s_serial;
        instance->words[0] = reinterpret_cast<uintptr_t>(m);
        return 0;
    }
    default: break;
    }
    Movie* m = movie_of(instance);
    if (!m)
        return 1;
    m->allow(kCallMs);
    m->sound.allow(kCallMs);
    bool done = false;
    switch (command) {
    case XMO_STOP:
        m->started = false;
        sound_stop(*m);
        return 0;
    case XMO_CLOSE:
        keep(*m);
        delete m;
        instance->words[0] = 0;
        return 0;
    case XMO_MOVIE_INFO: {
        if (!m->format)
            return 1;
        auto* info = reinterpret_cast<XmoMovieInfo*>(argument);
        *info = XmoMovieInfo {};
        info->bounds = XmoRect { 0, 0, m->width, m->height };
        info->frames = int32_t(m->frames.size());
        info->rate = m->native_rate;
        return 0;
    }
    case XMO_FILE_NAMES: {
        auto* names = reinterpret_cast<const XmoFileNames*>(argument);
        return open_file(*m, names ? names->full : nullptr);
    }
    case XMO_CAPABILITIES: {
        auto* caps = reinterpret_cast<XmoCapabilities*>(argument);
        *caps = XmoCapabilities {};
        caps->word[XMO_CAP_MIDDLE_PLANE] = 1;
        return 0;
    }
    case XMO_CURRENT_FRAME:
        if (!m->format)
            return 1;
        advance(*m, done);
        sound_feed(*m);
        *reinterpret_cast<int32_t*>(argument) = m->current;
        return 0;
    case XMO_RATE: {
        double rate = *reinterpret_cast<const double*>(argument);
        if (!std::isfinite(rate))
            return 1;
        advance(*m, done);
        if (rate != m->rate) {
            m->rate = rate; // the speed: the play range gives the direction
            m->sound.stale = true;
            if (m->started && m->format)
                sound_go_to(*m, m->current);
        }
        rebase(*m);
        return 0;
    }
    case XMO_PLAY_RANGE: {
        auto* range = reinterpret_cast<const XmoRange*>(argument);
        m->end_frame = range->end_frame;
        m->forward = range->forward != 0;
        rebase(*m);
        if (m->format)
            sound_go_to(*m, m->current);
        sound_feed(*m);
        return 0;
    }
    case XMO_GO_TO:
        if (!m->format)
            return 1;
        m->current = std::clamp<int32_t>(int32_t(argument), 0, last_frame(*m));
        (void)show(*m, m->current);
        m->started = true;
        rebase(*m);
        sound_go_to(*m, m->current);
        return 0;
    case XMO_ENGINE_STATE:
    case XMO_ACTIVATION: {
        bool& flag = command == XMO_ENGINE_STATE ? m->paused : m->inactive;
        bool was = running(*m);
        advance(*m, done);
        uint32_t ran = run_ms(*m);
        flag = argument != 0;
        if (running(*m) != was) {
            // The clock stands with what it had run, and goes on from there.
            m->held_ms = ran;
            m->base_ms = now(*m) - ran;
            sound_pause(*m, !running(*m));
            sound_feed(*m);
        }
        return 0;
    }
    case XMO_AT_END:
        if (!m->format)
            return 1;
        advance(*m, done);
        sound_feed(*m);
        return done ? 1 : 0;
    case XMO_PLACE: {
        auto* place = reinterpret_cast<const XmoPlace*>(argument);
        m->place = place->rect;
        m->window = place->window;
        if (m->host && m->host->invalidate && m->window)
            m->host->invalidate(m->window, &m->place);
        return 0;
    }
    case XMO_DRAW: {
        auto* draw = reinterpret_cast<const XmoDraw*>(argument);
        if (!m->dib || !m->host || !m->host->dib_draw)
            return 1;
        XmoRect source { 0, 0, m->width, m->height };
        return m->host->dib_draw(draw->dc, m->dib, &draw->bounds, &source) == 0 ? 0 : 1;
    }
    case XMO_INSTANCE: *reinterpret_cast<int32_t*>(argument) = m->serial; return 0;
    default: return 0; // the show, run, palette, key colour, mouse and key commands
    }
}

// Tests and the fuzz target ask how many calls of FFmpeg wrote past what they were given.
extern "C" __attribute__((visibility("default"))) uint64_t avmovie_overruns() { return s_overruns; }

// Tests and the fuzz target read the picture shown: its BGRA bits, or null.
extern "C" __attribute__((visibility("default"))) const uint8_t* avmovie_picture(
    XmoInstance* instance, int32_t* width, int32_t* height, int32_t* stride)
{
    Movie* m = movie_of(instance);
    if (!m || !m->bits)
        return nullptr;
    *width = m->width;
    *height = m->height;
    *stride = m->stride;
    return m->bits;
}
