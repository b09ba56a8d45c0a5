// Outside movies: a 640 x 480 movie of the movie maker (60 frames at 12 a second, a key frame
// every 12) played by a Movie icon through avmovie, one frame per iteration (the clock moved by
// one frame's time, the object's frame step, the refresh that redraws it), against a plain loop
// over the same file that reads, decodes and converts one frame to 32-bit BGRA per iteration.
// The last line is "ratio: X", the icon's frame over the plain one.
#include "bench/bench_piece.h"
#include "bench/bench_ratio.h"
#include "platform/kernel/clock.h"
#include "runtime/display/dlist.h"
#include "runtime/display/dobj.h"
#include "runtime/display/dobj_icon.h"
#include "runtime/icons/movie_icon.h"
#include "runtime/nodes/node_title.h"
#include "runtime/plugins/media/xmo_driver.h"
#include "tools/moviemaker/moviemaker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>
#include <cstdio>

extern "C" int16_t xmo_entry(XmoInstance* instance, int16_t command, intptr_t argument);

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 60, kRate = 12;

constexpr const char* kPiece = R"P(kind PCRS
icon map "Top" {
    icon movie "Film" {
        movie-file "bench.mp4"
        movie concurrent times 1000000
        positioning 1
        point 0 0
    }
}
)P";

std::string s_folder;
IconId s_film = 0;

void BM_MovieIconFrame(benchmark::State& state)
{
    DlistRecord found = dobj_find_icon(s_film, kObjectKindMovie);
    if (!found) {
        state.SkipWithError("the movie is not shown");
        return;
    }
    uint32_t owed = 0; // thousandths of a millisecond
    for (auto _ : state) {
        owed += 1000000 / kRate;
        plat::clock_advance(owed / 1000);
        owed %= 1000;
        DlistRecord object = dobj_find_icon(s_film, kObjectKindMovie);
        (void)dobj_send(object.get(), kMsgFrameStep, nullptr);
        screen_flush();
    }
}
BENCHMARK(BM_MovieIconFrame)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The same file read, decoded and converted frame after frame, from its start again at its end.
void BM_DecodedFrame(benchmark::State& state)
{
    std::string path = s_folder + "/bench.mp4";
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0
        || avformat_find_stream_info(format, nullptr) < 0) {
        state.SkipWithError("the file did not open");
        return;
    }
    const AVCodec* codec = nullptr;
    int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
    decoder->thread_count = 1;
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
    SwsContext* scale = nullptr;
    for (auto _ : state) {
        bool got = false;
        while (!got) {
            int answer = avcodec_receive_frame(decoder, frame);
            if (answer == 0) {
                got = true;
                break;
            }
            if (av_read_frame(format, packet) < 0) {
                av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(decoder);
                continue;
            }
            if (packet->stream_index == stream)
                avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
        }
        scale
            = sws_getCachedContext(scale, frame->width, frame->height, AVPixelFormat(frame->format),
                kWidth, kHeight, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* out[1] = { bgra.data() };
        int stride[1] = { kWidth * 4 };
        sws_scale(scale, frame->data, frame->linesize, 0, frame->height, out, stride);
        av_frame_unref(frame);
        benchmark::DoNotOptimize(bgra.data());
    }
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
}
BENCHMARK(BM_DecodedFrame)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    s_folder = bench_write_piece("bench_movieframe", kPiece, "movie.v5r");
    MovieMakerSpec movie;
    movie.output = s_folder + "/bench.mp4";
    movie.width = kWidth;
    movie.height = kHeight;
    movie.frames = kFrames;
    movie.rate = kRate;
    movie.tone = 0;
    movie.key_every = 12;
    std::string error;
    plat::clock_use_virtual(1000, 0);
    if (!moviemaker_make(movie, error) || !bench_start_stage("MovieFrameStage", kWidth, kHeight)
        || !bench_open_piece(s_folder, "movie")) {
        std::fprintf(stderr, "the bench could not start: %s\n", error.c_str());
        return 1;
    }
    (void)xmo_table_add_resident("avmovie.xmo", xmo_entry);
    s_film = node_find_by_title(piece_slot(), "Film", 0, nullptr);
    if (movie_show(s_film) != kMoviePlaying) {
        std::fprintf(stderr, "the movie does not play\n");
        return 1;
    }
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    bench_stop_engine(s_folder);
    return bench_print_ratio(times, "BM_MovieIconFrame", "BM_DecodedFrame");
}
