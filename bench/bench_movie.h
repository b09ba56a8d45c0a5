// FFmpeg's own work on a movie file, the reference of the benchmarks that play movies: the file
// opened once, then its frames read, decoded with one thread and converted to 32-bit BGRA of
// the movie's size, as the shipped driver does, one frame a call. The conversion fills a picture
// FFmpeg allocates, with the padded rows its converters store into.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>

class BenchDecoder {
public:
    BenchDecoder() = default;
    BenchDecoder(const BenchDecoder&) = delete;
    BenchDecoder& operator=(const BenchDecoder&) = delete;
    ~BenchDecoder()
    {
        sws_freeContext(scale_);
        av_frame_free(&bgra_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&decoder_);
        avformat_close_input(&format_);
    }

    // Opens the file's video stream and its decoder: false when either does not open.
    bool open(const std::string& path)
    {
        if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0
            || avformat_find_stream_info(format_, nullptr) < 0)
            return false;
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream_ < 0 || !(decoder_ = avcodec_alloc_context3(codec))
            || avcodec_parameters_to_context(decoder_, format_->streams[stream_]->codecpar) < 0)
            return false;
        decoder_->thread_count = 1;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        bgra_ = av_frame_alloc();
        return avcodec_open2(decoder_, codec, nullptr) == 0 && packet_ && frame_ && bgra_;
    }

    // The video stream's frames a second.
    double rate() const { return av_q2d(format_->streams[stream_]->avg_frame_rate); }

    // The file's next frame read, decoded and converted; from its start again after its end.
    void next_frame()
    {
        for (;;) {
            if (avcodec_receive_frame(decoder_, frame_) == 0)
                break;
            if (av_read_frame(format_, packet_) < 0) {
                rewind();
                continue;
            }
            if (packet_->stream_index == stream_)
                avcodec_send_packet(decoder_, packet_);
            av_packet_unref(packet_);
        }
        int width = frame_->width, height = frame_->height;
        scale_ = sws_getCachedContext(scale_, width, height, AVPixelFormat(frame_->format), width,
            height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        if (bgra_->width != width || bgra_->height != height) {
            av_frame_unref(bgra_);
            bgra_->format = AV_PIX_FMT_BGRA;
            bgra_->width = width;
            bgra_->height = height;
            if (av_frame_get_buffer(bgra_, 0) < 0) {
                av_frame_unref(frame_);
                return;
            }
        }
        sws_scale(scale_, frame_->data, frame_->linesize, 0, height, bgra_->data, bgra_->linesize);
        av_frame_unref(frame_);
        benchmark::DoNotOptimize(bgra_->data[0]);
    }

    // Back to the file's first frame, as a movie opened again from a kept file starts.
    void rewind()
    {
        av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder_);
    }

private:
    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* scale_ = nullptr;
    AVFrame* bgra_ = nullptr; // the converted frame
    int stream_ = -1;
};
