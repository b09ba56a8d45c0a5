// qktsound DESCRIPTION OUTPUT_FOLDER
// Synthesises the sounds a description names (see assets/typing/sounds/sounds.txt) as 8-bit
// mono PCM WAV files, NAME.wav in lower case, and writes sounds.rsrc beside them, which makes
// each a WAVE resource of its name. A bad line prints "file:line: message" and exits with 1,
// writing nothing; wrong arguments exit with 2.
#include "tools/tool_args.h"
#include "tools/tool_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

static const char kUsage[] = "usage: qktsound DESCRIPTION OUTPUT_FOLDER\n";

// Every frequency must stay below half of this rate, 5512 Hz in integer division, which valid_part
// checks.
constexpr uint32_t kSampleRate = 11025;
// At 11025 Hz this is 33 samples of linear rise from silence at the start of each part.
constexpr int kFadeInMs = 3;
constexpr int kMaxPartMs = 5000; // a sound of the game is short

// One segment of a sound: a wave sweeping linearly from from_hz to to_hz over ms milliseconds, at
// volume percent of full scale.
struct Part {
    std::string wave;
    double from_hz = 0;
    double to_hz = 0;
    int ms = 0;
    int volume = 0;
};

// All description lines that share a name, played one after another in file order.
struct Sound {
    std::string name;
    std::vector<Part> parts;
};

// Returns a value in -1..1 for a phase counted in periods; a wave name that matches none of the
// four falls through to noise, and only names valid_part accepts reach here.
static double wave_value(const std::string& wave, double phase, uint32_t& noise)
{
    const double t = phase - std::floor(phase); // 0..1 within a period
    if (wave == "sine")
        return std::sin(2 * std::numbers::pi * t);
    if (wave == "square")
        return t < 0.5 ? 1.0 : -1.0;
    if (wave == "triangle")
        return t < 0.5 ? 4 * t - 1 : 3 - 4 * t;
    if (wave == "saw")
        return 2 * t - 1;
    noise = noise * 1103515245u + 12345u; // the same noise on every build
    // Bits 16..30 of the state, 0..32767, map onto -1..1.
    return double(noise >> 16 & 0x7FFF) / 16383.5 - 1.0;
}

// Appends the part's samples; the phase restarts at 0 for each part, but the noise state carries
// on through the sound. For example, 100 ms gives 1102 samples, a fade-in of 33 and a fade-out
// length of 1102 / 4 = 275, so the final sample is scaled by 1/275.
static void synthesise(const Part& part, std::vector<uint8_t>& samples, uint32_t& noise)
{
    const uint32_t count = uint32_t(uint64_t(part.ms) * kSampleRate / 1000);
    const uint32_t fade_in = kSampleRate * kFadeInMs / 1000;
    const uint32_t fade_out = std::max<uint32_t>(1, count / 4);
    double phase = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Progress runs 0..1 from the first sample to the last, so the last sample plays exactly
        // to_hz; a one-sample part stays at from_hz.
        const double progress = count > 1 ? double(i) / double(count - 1) : 0;
        const double hz = part.from_hz + (part.to_hz - part.from_hz) * progress;
        double envelope = 1.0;
        if (i < fade_in)
            envelope = double(i) / fade_in;
        if (count - i < fade_out)
            envelope = std::min(envelope, double(count - i) / fade_out);
        const double value = wave_value(part.wave, phase, noise) * envelope * part.volume / 100.0;
        // Unsigned 8-bit PCM centres on 128, so values -1..1 give bytes 1..255.
        samples.push_back(uint8_t(std::lround(128 + 127 * value)));
        // The phase advances in periods per sample, so a sweep changes pitch without jumps in the
        // wave.
        phase += hz / kSampleRate;
    }
}

static void put_u16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

static void put_u32(std::vector<uint8_t>& out, uint32_t v)
{
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

// Builds a RIFF file with one 16-byte fmt chunk and one data chunk; the RIFF size 36 + padded
// counts every byte after that size field.
static std::vector<uint8_t> wav_file(const std::vector<uint8_t>& samples)
{
    std::vector<uint8_t> out;
    const uint32_t data_size = uint32_t(samples.size());
    const uint32_t padded = data_size + (data_size & 1);
    out.insert(out.end(), { 'R', 'I', 'F', 'F' });
    put_u32(out, 4 + 8 + 16 + 8 + padded);
    out.insert(out.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put_u32(out, 16);
    put_u16(out, 1); // PCM
    put_u16(out, 1); // mono
    put_u32(out, kSampleRate);
    put_u32(out, kSampleRate); // bytes a second
    put_u16(out, 1); // block align
    put_u16(out, 8); // bits a sample
    out.insert(out.end(), { 'd', 'a', 't', 'a' });
    put_u32(out, data_size);
    out.insert(out.end(), samples.begin(), samples.end());
    // Chunks are word-aligned, so an odd data size gets one pad byte of silence that the data size
    // does not count.
    if (data_size & 1)
        out.push_back(128);
    return out;
}

// Only upper-case letters, digits and '_' are allowed, so lower() gives distinct names distinct
// file names.
static bool valid_name(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

static bool valid_part(const Part& part)
{
    static const char* const kWaves[] = { "sine", "square", "triangle", "saw", "noise" };
    bool known = false;
    for (const char* wave : kWaves)
        known |= part.wave == wave;
    // Accepts durations 1..5000 ms, volume 1..100 and frequencies from 0 up to, but not including,
    // 5512 Hz.
    return known && part.ms > 0 && part.ms <= kMaxPartMs && part.volume >= 1 && part.volume <= 100
        && part.from_hz >= 0 && part.to_hz >= 0 && part.from_hz < kSampleRate / 2
        && part.to_hz < kSampleRate / 2;
}

static bool read_description(const char* path, std::vector<Sound>& sounds)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", path);
        return false;
    }
    std::map<std::string, size_t> index;
    std::string line;
    // Numbering counts comment and blank lines too, so messages point at the file's own lines;
    // only a '#' in the first column makes a comment.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name;
        Part part;
        std::string rest;
        // All six fields must parse and a seventh must fail, so any extra text on a line is an
        // error.
        if (!(fields >> name >> part.wave >> part.from_hz >> part.to_hz >> part.ms >> part.volume)
            || (fields >> rest) || !valid_name(name) || !valid_part(part)) {
            std::fprintf(stderr,
                "%s:%d: expected NAME WAVE FROM TO MS VOLUME within their limits\n", path, number);
            return false;
        }
        // A repeated name appends a part to the sound that name first created; sounds keep the
        // order of their first lines.
        auto [at, added] = index.emplace(name, sounds.size());
        if (added)
            sounds.push_back(Sound { name, {} });
        sounds[at->second].parts.push_back(part);
    }
    if (sounds.empty()) {
        std::fprintf(stderr, "%s: no sounds\n", path);
        return false;
    }
    return true;
}

static std::string lower(std::string text)
{
    for (char& c : text)
        c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
}

int main(int argc, char** argv)
{
    ToolArgs args = tool_parse_args(argc, argv, {}, {});
    if (args.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!args.error.empty() || args.files.size() != 2) {
        if (!args.error.empty())
            std::fprintf(stderr, "qktsound: %s\n", args.error.c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<Sound> sounds;
    if (!read_description(args.files[0].c_str(), sounds))
        return 1;
    const std::filesystem::path folder = args.files[1];
    std::error_code error;
    // The error_code overload reports failure instead of throwing.
    std::filesystem::create_directories(folder, error);
    std::string rsrc = "# Written by qktsound from the game's sound description.\n";
    for (const Sound& sound : sounds) {
        std::vector<uint8_t> samples;
        // Each sound starts its noise at 1, so its noise does not depend on the sounds before it.
        uint32_t noise = 1;
        for (const Part& part : sound.parts)
            synthesise(part, samples, noise);
        const std::string file = lower(sound.name) + ".wav";
        if (!tool_write_replacing(folder / file, wav_file(samples))) {
            std::fprintf(stderr, "%s: cannot be written\n", (folder / file).c_str());
            return 1;
        }
        // The resource keeps the upper-case name while its file is in lower case.
        rsrc += "custom WAVE " + sound.name + " file \"" + file + "\"\n";
    }
    if (!tool_write_replacing(
            folder / "sounds.rsrc", std::vector<uint8_t>(rsrc.begin(), rsrc.end()))) {
        std::fprintf(stderr, "%s: cannot be written\n", (folder / "sounds.rsrc").c_str());
        return 1;
    }
    return 0;
}
