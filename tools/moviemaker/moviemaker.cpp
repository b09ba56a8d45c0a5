/*
 * Builds a movie file from a MovieMakerSpec. The output's extension picks a muxer and a codec
 * pair. A video encoder is opened, plus an audio encoder when a tone is asked for. Each frame is
 * drawn in RGB, converted to YUV 4:2:0 and encoded, and the tone follows in encoder-sized chunks.
 * Every FFmpeg object lives in one Encoding, whose destructor frees whatever was set, so
 * moviemaker_make can simply return false at any step. Bit-exact flags on the muxer, encoders and
 * scaler, single-threaded encoding and a fixed quantiser serve the header's promise that equal
 * settings give equal bytes.
 */
#include "tools/moviemaker/moviemaker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// One row of the extension table: the muxer's name, the two encoders to find, and a quality value
// that open_video turns into the fixed quantiser.
struct Container {
    const char* extension;
    const char* format; // the muxer
    AVCodecID video;
    AVCodecID audio;
    int quality = 2; // the fixed quantiser: the finest a codec's own scale names
};

// Searched by the lower-cased extension in moviemaker_make. Several extensions share a muxer (mp4
// and m4v both use "mp4"), and only the ogv row overrides the default quality.
constexpr Container kContainers[] = {
    { "mp4", "mp4", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC },
    { "m4v", "mp4", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC },
    { "mov", "mov", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC },
    { "avi", "avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_PCM_S16LE },
    { "mpg", "mpeg", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2 },
    { "mpeg", "mpeg", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2 },
    { "vob", "vob", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2 },
    { "mkv", "matroska", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP2 },
    { "webm", "webm", AV_CODEC_ID_VP8, AV_CODEC_ID_VORBIS },
    { "ogv", "ogg", AV_CODEC_ID_THEORA, AV_CODEC_ID_VORBIS, 10 }, // Theora: 10 is its best
    { "flv", "flv", AV_CODEC_ID_FLV1, AV_CODEC_ID_AAC },
    { "wmv", "asf", AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2 },
    { "3gp", "3gp", AV_CODEC_ID_H263, AV_CODEC_ID_AAC },
};

constexpr double kPi = 3.14159265358979323846;

// Everything one encoding holds, freed in one place.
struct Encoding {
    // The muxer context also owns the streams, which avformat_free_context releases, so
    // video_stream and audio_stream are never freed on their own.
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    AVFrame* scene = nullptr; // drawn in RGB, converted into the picture
    AVFrame* picture = nullptr;
    AVFrame* samples = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scale = nullptr;
    // Set only once avio_open has succeeded, so the destructor closes format->pb only when a file
    // handle exists.
    bool opened = false;

    // Each of these FFmpeg free calls accepts a null object, so an encoding abandoned halfway is
    // released the same way as a finished one.
    ~Encoding()
    {
        sws_freeContext(scale);
        av_packet_free(&packet);
        av_frame_free(&samples);
        av_frame_free(&picture);
        av_frame_free(&scene);
        avcodec_free_context(&audio);
        avcodec_free_context(&video);
        if (format && opened)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }
};

// Sends a frame (null to drain) and writes what the encoder gives back.
bool encode(Encoding& e, AVCodecContext* codec, AVStream* stream, AVFrame* frame)
{
    // A refused send, such as a frame sent after draining has begun, fails the whole write.
    if (avcodec_send_frame(codec, frame) < 0)
        return false;
    for (;;) {
        // The one packet in Encoding is reused for every call; av_interleaved_write_frame takes
        // its contents and resets it, so it needs no unref here.
        int answer = avcodec_receive_packet(codec, e.packet);
        // EAGAIN means the encoder wants more input and EOF means a drain has finished; either way
        // this call is done.
        if (answer == AVERROR(EAGAIN) || answer == AVERROR_EOF)
            return true;
        if (answer < 0)
            return false;
        // Encoder timestamps count in the codec's time base (1/rate, or 1/22050 for audio), while
        // the muxer may choose its own stream time base during write_header. For example, video
        // frame 5 at 12 a second, written to a stream in 1/1000, becomes 417.
        av_packet_rescale_ts(e.packet, codec->time_base, stream->time_base);
        e.packet->stream_index = stream->index;
        if (av_interleaved_write_frame(e.format, e.packet) < 0)
            return false;
    }
}

// Writes one RGB24 pixel as the bytes R, G, B of 0xRRGGBB. Nothing is checked here, so callers
// keep x within the row's padded length and y within the height.
void put_pixel(AVFrame& rgb, int x, int y, uint32_t colour)
{
    uint8_t* p = rgb.data[0] + size_t(y) * size_t(rgb.linesize[0]) + size_t(x) * 3;
    p[0] = uint8_t(colour >> 16);
    p[1] = uint8_t(colour >> 8);
    p[2] = uint8_t(colour);
}

void fill_circle(AVFrame& rgb, double cx, double cy, double r, uint32_t colour)
{
    // The bounding box is clamped to the frame, so a circle partly off screen draws only its
    // visible part: cx = -5 and r = 10 give left 0 and right min(width - 1, 6).
    int top = std::max(0, int(cy - r)), bottom = std::min(rgb.height - 1, int(cy + r) + 1);
    int left = std::max(0, int(cx - r)), right = std::min(rgb.width - 1, int(cx + r) + 1);
    // A pixel is filled when its centre (x + 0.5, y + 0.5) lies within r of the circle's centre.
    for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++)
            if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r)
                put_pixel(rgb, x, y, colour);
}

// Each row's last pixel again over the row's padding: the converter reads a pixel past an odd
// width for the chroma it shares.
void extend_rows(AVFrame& rgb)
{
    // av_frame_get_buffer may make a row longer than width * 3, and padded counts the whole pixels
    // that fit. With width 321 and a linesize of 992, padded is 330, so pixels 321 to 329 repeat
    // pixel 320.
    int padded = rgb.linesize[0] / 3;
    for (int y = 0; y < rgb.height; y++) {
        const uint8_t* last
            = rgb.data[0] + size_t(y) * size_t(rgb.linesize[0]) + size_t(rgb.width - 1) * 3;
        for (int x = rgb.width; x < padded; x++)
            put_pixel(rgb, x, y, uint32_t(last[0]) << 16 | uint32_t(last[1]) << 8 | last[2]);
    }
}

// Frame n of the scene into an RGB24 picture of the movie's size.
void draw_scene(const MovieMakerSpec& settings, int n, AVFrame& rgb)
{
    int w = settings.width, h = settings.height;
    // The "code" scene steps through the 16-colour table by frame number (frame 17 shows entry 1,
    // 0x00FF00). Every other scene name starts from a dark blue background.
    uint32_t background = settings.scene == "code" ? kMovieCodeColours[n % 16] : 0x000020;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            put_pixel(rgb, x, y, background);
    // Only "orbits" draws anything over the background; any other name leaves the plain fill.
    if (settings.scene != "orbits")
        return;
    // unit is half the shorter side: for 320x240 it is 120, which gives the sun a radius of 19.2.
    double cx = w / 2.0, cy = h / 2.0, unit = std::min(w, h) / 2.0;
    fill_circle(rgb, cx, cy, unit * 0.16, 0xFFD000);
    static const uint32_t kPlanets[4] = { 0xA0A0A0, 0xE0A040, 0x3070FF, 0xE04020 };
    for (int p = 0; p < 4; p++) {
        // Planet p goes round p + 1 times in the movie's length.
        double turn = 2 * kPi * (p + 1) * n / std::max(1, settings.frames);
        // Orbit radii run from 0.3 to 0.81 of unit, and with the planet's 0.06 added the drawing
        // stays within 0.87 of unit of the centre. At n = frames each planet would be back where
        // it started, so the movie loops.
        double radius = unit * (0.3 + 0.17 * p);
        fill_circle(rgb, cx + radius * std::cos(turn), cy + radius * std::sin(turn), unit * 0.06,
            kPlanets[p]);
    }
}

// Finds and configures the row's video encoder. It returns null with error set when no encoder
// exists or the encoder refuses the size and rate.
AVCodecContext* open_video(
    Encoding& e, const Container& c, const MovieMakerSpec& settings, std::string& error)
{
    const AVCodec* codec = avcodec_find_encoder(c.video);
    if (!codec) {
        error = std::string("no encoder for ") + avcodec_get_name(c.video);
        return nullptr;
    }
    AVCodecContext* v = avcodec_alloc_context3(codec);
    if (!v)
        return nullptr;
    v->width = settings.width;
    v->height = settings.height;
    // A time base of 1/rate makes a frame's pts its frame number, which is how write_video numbers
    // the pictures.
    v->time_base = AVRational { 1, settings.rate };
    v->framerate = AVRational { settings.rate, 1 };
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->gop_size = settings.key_every;
    // Without B-frames, packets come out in the order the frames went in.
    v->max_b_frames = 0;
    // Single-threaded encoding, together with the bit-exact flag, serves the header's promise that
    // the same settings give the same bytes.
    v->thread_count = 1;
    // A fixed fine quantiser keeps flat colours within a few levels.
    v->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
    // With AV_CODEC_FLAG_QSCALE set, global_quality is read as a lambda, so FF_QP2LAMBDA times 2
    // asks for quantiser 2.
    v->global_quality = FF_QP2LAMBDA * c.quality;
    v->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL; // MPEG-1 at 12 a second
    // Muxers that flag AVFMT_GLOBALHEADER, such as mp4, expect codec headers in extradata rather
    // than in the stream, and this flag asks the encoder for that.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER)
        v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(v, codec, nullptr) < 0) {
        avcodec_free_context(&v);
        error = std::string("the ") + avcodec_get_name(c.video) + " encoder refuses "
            + std::to_string(settings.width) + "x" + std::to_string(settings.height) + " at "
            + std::to_string(settings.rate);
        return nullptr;
    }
    return v;
}

// Sets up a mono encoder at kMovieToneRate and returns null with error set when no encoder exists
// or it will not open.
AVCodecContext* open_audio(Encoding& e, const Container& c, std::string& error)
{
    const AVCodec* codec = avcodec_find_encoder(c.audio);
    if (!codec) {
        error = std::string("no encoder for ") + avcodec_get_name(c.audio);
        return nullptr;
    }
    AVCodecContext* a = avcodec_alloc_context3(codec);
    if (!a)
        return nullptr;
    a->sample_rate = kMovieToneRate;
    av_channel_layout_default(&a->ch_layout, 1);
    // One channel: planar and packed are the same samples.
    a->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (a->sample_fmt != AV_SAMPLE_FMT_FLTP && a->sample_fmt != AV_SAMPLE_FMT_FLT)
        a->sample_fmt = AV_SAMPLE_FMT_S16;
    a->bit_rate = 64000;
    a->time_base = AVRational { 1, kMovieToneRate };
    a->thread_count = 1;
    a->flags |= AV_CODEC_FLAG_BITEXACT;
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER)
        a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(a, codec, nullptr) < 0) {
        avcodec_free_context(&a);
        error = std::string("the ") + avcodec_get_name(c.audio) + " encoder refuses the tone";
        return nullptr;
    }
    return a;
}

// The tone's sample n of total: a sine faded in and out over 20 ms.
double tone_sample(const MovieMakerSpec& settings, int64_t n, int64_t total)
{
    // The fade lasts 441 samples at 22050 Hz. At n = 100 the gain is 0.5 * 100 / 441, about 0.113,
    // and the last sample (n = total - 1) gets 0.5 / 441.
    int64_t fade = kMovieToneRate / 50;
    double gain = 0.5;
    if (n < fade)
        gain *= double(n) / double(fade);
    if (total - n < fade)
        gain *= double(total - n) / double(fade);
    // The phase comes from the absolute sample number, so consecutive chunks join without a jump.
    return gain * std::sin(2 * kPi * settings.tone * double(n) / kMovieToneRate);
}

bool write_audio(Encoding& e, const MovieMakerSpec& settings)
{
    AVCodecContext* a = e.audio;
    // The audio lasts as long as the video: 48 frames at 12 a second give 48 * 22050 / 12 = 88200
    // samples. The integer division drops any fraction of a sample.
    int64_t total = int64_t(settings.frames) * kMovieToneRate / settings.rate;
    // Encoders with a fixed frame_size get chunks of that size; encoders that report 0, which
    // accept any size, get 1024.
    int chunk = a->frame_size > 0 ? a->frame_size : 1024;
    for (int64_t at = 0; at < total; at += chunk) {
        // With frame_size 1024 and 88200 samples, the last chunk starts at 88064 with count 136,
        // so 888 samples of silence fill it out.
        int count = int(std::min<int64_t>(chunk, total - at));
        // Fixed-size codecs get their whole frame, the tail in silence.
        int size = a->frame_size > 0 ? a->frame_size : count;
        // A fresh buffer is allocated for each chunk rather than writing into one the encoder may
        // still hold.
        av_frame_unref(e.samples);
        e.samples->nb_samples = size;
        e.samples->format = a->sample_fmt;
        e.samples->sample_rate = a->sample_rate;
        if (av_channel_layout_copy(&e.samples->ch_layout, &a->ch_layout) < 0
            || av_frame_get_buffer(e.samples, 0) < 0)
            return false;
        for (int i = 0; i < size; i++) {
            double v = i < count ? tone_sample(settings, at + i, total) : 0.0;
            // Both float layouts are written as one float plane, since mono makes them the same.
            // S16 is scaled by 32767 and rounded to the nearest value.
            if (a->sample_fmt != AV_SAMPLE_FMT_S16)
                reinterpret_cast<float*>(e.samples->data[0])[i] = float(v);
            else
                reinterpret_cast<int16_t*>(e.samples->data[0])[i] = int16_t(std::lround(v * 32767));
        }
        // The pts counts samples, because the audio time base is 1/kMovieToneRate.
        e.samples->pts = at;
        if (!encode(e, a, e.audio_stream, e.samples))
            return false;
    }
    // A null frame drains the encoder so that its buffered packets are written before the trailer.
    return encode(e, a, e.audio_stream, nullptr);
}

bool write_video(Encoding& e, const MovieMakerSpec& settings)
{
    for (int n = 0; n < settings.frames; n++) {
        draw_scene(settings, n, *e.scene);
        // This must run after drawing and before sws_scale, because the converter reads past an
        // odd width.
        extend_rows(*e.scene);
        // If the encoder still references the previous picture's buffer, this gives the picture a
        // new one instead of overwriting it.
        if (av_frame_make_writable(e.picture) < 0)
            return false;
        sws_scale(e.scale, e.scene->data, e.scene->linesize, 0, settings.height, e.picture->data,
            e.picture->linesize);
        e.picture->pts = n;
        // With key_every 12, frames 0, 12, 24 and 36 are forced to I; NONE leaves the choice to
        // the encoder.
        e.picture->pict_type
            = n % settings.key_every == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (!encode(e, e.video, e.video_stream, e.picture))
            return false;
    }
    return encode(e, e.video, e.video_stream, nullptr);
}

// A picture of the movie's size, its rows padded as FFmpeg's converters need: null without
// memory.
AVFrame* picture(const MovieMakerSpec& settings, AVPixelFormat format)
{
    // Alignment 0 lets FFmpeg choose the row alignment, which is where the row padding that
    // extend_rows fills comes from.
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->format = format;
    frame->width = settings.width;
    frame->height = settings.height;
    if (av_frame_get_buffer(frame, 0) < 0)
        av_frame_free(&frame);
    return frame;
}

} // namespace

bool moviemaker_make(const MovieMakerSpec& settings, std::string& error)
{
    // This silences FFmpeg's logging for the whole process; failures are reported through error
    // instead.
    av_log_set_level(AV_LOG_QUIET);
    // "Out.MP4" yields "mp4". A name without a dot yields "", which matches no row.
    size_t dot = settings.output.find_last_of('.');
    std::string extension = dot == std::string::npos ? "" : settings.output.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return char(std::tolower(c)); });
    const Container* c = nullptr;
    for (const Container& k : kContainers)
        if (extension == k.extension)
            c = &k;
    if (!c) {
        error = "unknown extension '" + extension + "'";
        return false;
    }
    if (settings.width < 1 || settings.height < 1 || settings.width > 4096 || settings.height > 4096
        || settings.frames < 1 || settings.rate < 1 || settings.key_every < 1) {
        error = "the size must be 1x1 to 4096x4096, frames, rate and key-every at least 1";
        return false;
    }
    // Everything after this line may simply return, because the Encoding's destructor frees
    // whatever has been set.
    Encoding e;
    // The muxer is named explicitly, so the file name is not used to guess the format.
    if (avformat_alloc_output_context2(&e.format, nullptr, c->format, settings.output.c_str()) < 0
        || !e.format) {
        error = std::string("no muxer ") + c->format;
        return false;
    }
    e.format->flags |= AVFMT_FLAG_BITEXACT;
    e.video = open_video(e, *c, settings, error);
    if (!e.video)
        return false;
    // Streams are created in order, so video is stream 0 and audio, if any, stream 1. Parameters
    // are copied from the opened encoder so that they include its extradata.
    e.video_stream = avformat_new_stream(e.format, nullptr);
    if (!e.video_stream || avcodec_parameters_from_context(e.video_stream->codecpar, e.video) < 0)
        return false;
    // These time bases are requests that avformat_write_header may change, which is why encode
    // rescales each packet.
    e.video_stream->time_base = e.video->time_base;
    e.video_stream->avg_frame_rate = e.video->framerate;
    // A tone of 0 or less writes a silent movie with no audio stream at all.
    if (settings.tone > 0) {
        e.audio = open_audio(e, *c, error);
        if (!e.audio)
            return false;
        e.audio_stream = avformat_new_stream(e.format, nullptr);
        if (!e.audio_stream
            || avcodec_parameters_from_context(e.audio_stream->codecpar, e.audio) < 0)
            return false;
        e.audio_stream->time_base = e.audio->time_base;
    }
    e.scene = picture(settings, AV_PIX_FMT_RGB24);
    e.picture = picture(settings, AV_PIX_FMT_YUV420P);
    // The sample frame starts without a buffer; write_audio gives it one for each chunk.
    e.samples = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.scene || !e.picture || !e.samples || !e.packet)
        return false;
    // Same-size RGB to YUV420P with point sampling, accurate rounding and bit-exact arithmetic, so
    // the conversion does not vary between runs.
    e.scale = sws_getContext(settings.width, settings.height, AV_PIX_FMT_RGB24, settings.width,
        settings.height, AV_PIX_FMT_YUV420P, SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr,
        nullptr, nullptr);
    if (!e.scale)
        return false;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "fflags", "+bitexact", 0);
    // The file is opened only after every encoder, frame and converter exists, so a failure up to
    // this point creates no file.
    if (avio_open(&e.format->pb, settings.output.c_str(), AVIO_FLAG_WRITE) < 0) {
        av_dict_free(&options);
        error = "cannot write " + settings.output;
        return false;
    }
    e.opened = true;
    int header = avformat_write_header(e.format, &options);
    av_dict_free(&options);
    // Header, all the video, then all the audio, then the trailer; the first failure stops the
    // rest. Interleaving by timestamp is left to av_interleaved_write_frame.
    if (header < 0 || !write_video(e, settings) || (e.audio && !write_audio(e, settings))
        || av_write_trailer(e.format) < 0) {
        error = "cannot write " + settings.output;
        return false;
    }
    return true;
}
