// Piece descriptions: sounds, transitions, navigation and the window.
#include "platform/kernel/byte_io.h"
#include "platform/sound/stream.h"
#include "platform/sound/wave.h"
#include "runtime/display/draw/curve.h"
#include "runtime/display/screen/fx.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/resp_hot_keys.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/store/fhdr.h"
#include "tools/piecemaker/pm_desc_parse.h"
#include "tools/piecemaker/records/pm_calc.h"
#include "tools/piecemaker/records/pm_edit_text.h"
#include "tools/piecemaker/records/pm_icons.h"
#include "tools/piecemaker/records/pm_movie.h"
#include "tools/piecemaker/records/pm_picture.h"
#include "tools/piecemaker/records/pm_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <strings.h>

namespace pmd {

// --- video --------------------------------------------------------------------------------

enum : uint32_t {
    kOptVideoGoOn = 0x2000001,
    kOptVideoStops = 0x2000204,
    kOptVideoShowController = 0x2000308,
    kOptVideoOption = 0x2000410,
    kOptVideoSecondChannel = 0x2000520,
    kOptVideoFirstChannel = 0x2000640,
    kOptVideoShowOutput = 0x2000780,
    kOptVideoPlaySpeed = 0x2010338,
    kOptVideoAtEnd = 0x20106C0,
};
enum : uint16_t {
    kPropVideoControllerPlace = 8,
    kPropVideoFraming = 32,
    kPropVideoOffExpr = 1031,
    kPropVideoStopExpr = 1032,
    kPropVideoFirstFrame = 1033,
    kPropVideoLastFrame = 1034,
};

// video [wait|go-on] [start EXPR] [end EXPR] [speed N] [controller] [output]
// [channel 1|2|both] [end-action none|keep|end] [off-at-end EXPR] [stop EXPR] [player-option N]
// [frame ICON [kind K]] [controller-at X Y]: a Video icon's frames, playing and overlay
bool statement_video(Parser& p, const Tokens& t)
{
    // Only a kind-11 icon takes this statement; each later token names an option, and the options
    // from "start" on also use the token or tokens after them.
    if (!want_kind(p, t, { 11 }))
        return false;
    PieceIcon& icon = current_icon(p);
    for (size_t at = 1; at < t.size(); at++) {
        uint32_t option = 0;
        // one_of sets option to the index of the matching word in this list, so the cases below
        // follow its order: 0 wait, 1 go-on, 2 controller, 3 output, 4 start, up to 13
        // controller-at.
        if (!one_of(p, t[at],
                { "wait", "go-on", "controller", "output", "start", "end", "speed", "channel",
                    "end-action", "off-at-end", "stop", "player-option", "frame", "controller-at" },
                option))
            return false;
        // The first four words need no value. "wait" and "go-on" both write kOptVideoGoOn, wait
        // with 0 and go-on with 1. Controller and output write their own flags with 1.
        if (option <= 3) {
            static const uint32_t kFlags[]
                = { kOptVideoGoOn, kOptVideoGoOn, kOptVideoShowController, kOptVideoShowOutput };
            icon.attrs.push_back({ kFlags[option], option == 0 ? 0u : 1u });
            continue;
        }
        // Every remaining option needs at least one value token; this check keeps the ++at below
        // from reading past the line.
        if (at + 1 >= t.size())
            return fail(p, t[at].text + " takes a value");
        // Advancing at here makes the loop's own increment step past the value, not treat it as
        // the next option.
        const Token& value = t[++at];
        int64_t number = 0;
        uint32_t word = 0;
        switch (option) {
        case 4:
            if (!add_expression(p, value, kPropVideoFirstFrame))
                return false;
            break;
        case 5:
            if (!add_expression(p, value, kPropVideoLastFrame))
                return false;
            break;
        case 6:
            // Speed is kept as given, 1 to 5, in the play-speed attribute.
            if (!want_number(p, value, 1, 5, number))
                return false;
            icon.attrs.push_back({ kOptVideoPlaySpeed, uint32_t(number) });
            break;
        case 7:
            // A number 1 or 2 becomes word 0 or 1, and "both" becomes 2. So "channel 1" sets only
            // the first-channel flag, "channel 2" (word 1) only the second, and "both" sets the
            // two.
            if (value.kind == Token::kNumber) {
                if (!want_number(p, value, 1, 2, number))
                    return false;
                word = uint32_t(number - 1);
            } else if (value.text == "both" && value.kind == Token::kWord)
                word = 2;
            else
                return fail(p, "channel takes 1, 2 or both");
            if (word != 1)
                icon.attrs.push_back({ kOptVideoFirstChannel, 1 });
            if (word != 0)
                icon.attrs.push_back({ kOptVideoSecondChannel, 1 });
            break;
        case 8:
            // The end-action word's index, none 0, keep 1, end 2, is the attribute's value.
            if (!one_of(p, value, { "none", "keep", "end" }, word))
                return false;
            icon.attrs.push_back({ kOptVideoAtEnd, word });
            break;
        case 9:
            if (!add_expression(p, value, kPropVideoOffExpr))
                return false;
            break;
        case 10:
            // The stops flag goes in before the stop expression is added.
            icon.attrs.push_back({ kOptVideoStops, 1 });
            if (!add_expression(p, value, kPropVideoStopExpr))
                return false;
            break;
        case 11:
            // player-option only takes 0 or 1.
            if (!want_number(p, value, 0, 1, number))
                return false;
            icon.attrs.push_back({ kOptVideoOption, uint32_t(number) });
            break;
        case 12: {
            // The frame property holds the icon reference that icon_reference writes, then a u16
            // kind.
            PieceIcon::Prop prop { kPropVideoFraming, {} };
            if (!icon_reference(p, value, prop))
                return false;
            // "kind K" is read only when both the word and its number follow. Without them, number
            // stays 0, so the kind written below is 0.
            if (at + 2 < t.size() && t[at + 1].text == "kind" && t[at + 1].kind == Token::kWord) {
                if (!want_number(p, t[at + 2], 0, 65535, number))
                    return false;
                at += 2;
            }
            plat::ByteWriter(prop.data).u16le(uint16_t(number));
            if (!add_property(p, std::move(prop)))
                return false;
            break;
        }
        default: {
            // controller-at: small_numbers reads the two numbers from at on, the first of which is
            // the token just taken. The at++ then skips the second so the loop resumes after both.
            PieceIcon::Prop prop { kPropVideoControllerPlace, {} };
            if (!small_numbers(p, t, at, 2, prop.data) || !add_property(p, std::move(prop)))
                return false;
            at++;
            break;
        }
        }
    }
    return true;
}

// --- sounds and transitions ------------------------------------------------------------------

enum : uint32_t {
    // Sound-icon attribute keys, each pushed with the chosen mode's index as its value.
    kOptSoundConcurrency = 0x20206C0,
    kOptSoundRepeat = 0x2020430,
};
// Properties of a plug-in transition: its label, its name and its parameter bytes.
enum : uint16_t {
    kPropFxPluginLabel = 63,
    kPropFxPluginName = 64,
    kPropFxPluginParameters = 65,
};
// The sound's chunk records take the first unused numbers counting up from here.
constexpr uint32_t kSoundHeaderFirstRecord = 200;

// The 48-byte sound header: sample count at 6, format bytes at 24 and 26, the rate's code at 27
// (with the rate itself as an f64 at 28 for codes it does not name), samples per second at 38.
std::vector<uint8_t> sound_header(uint32_t samples, uint8_t bits, uint8_t channels, uint8_t code,
    double rate, uint32_t per_second)
{
    // Fields the caller does not set stay zero because the header starts zero-filled at
    // kSoundHeaderSize bytes.
    std::vector<uint8_t> header(kSoundHeaderSize, 0);
    plat::store_u32le(header.data() + 6, samples);
    header[24] = bits;
    header[26] = channels;
    header[27] = code;
    // The double's raw bits are copied out with memcpy. Writing the low word at 28 and the high
    // word at 32 lays the f64 down in little-endian order.
    uint64_t bits64 = 0;
    std::memcpy(&bits64, &rate, sizeof bits64);
    plat::store_u32le(header.data() + 28, uint32_t(bits64));
    plat::store_u32le(header.data() + 32, uint32_t(bits64 >> 32));
    plat::store_u32le(header.data() + 38, per_second);
    return header;
}

// The records as the icon's chunk records 1 and up (property 35 names them), in the first
// record numbers from 200 up that the description does not use.
bool add_sound_chunks(Parser& p, std::vector<std::vector<uint8_t>> bodies)
{
    // An icon holds only one chunk list, so a second sound statement on the same icon fails here
    // instead of adding another property 35.
    for (const PieceIcon::Prop& have : current_icon(p).props)
        if (have.tag == 35)
            return fail(p, "the icon has a chunk list already");
    PieceIcon::Prop chunks { 35, {} }; // as statement_chunks writes it: the owner, then the records
    plat::ByteWriter w(chunks.data);
    // The count is the number of bodies plus one leading entry, which is written as the zeros that
    // follow. One header body gives a count of 2.
    w.u16le(uint16_t(bodies.size() + 1));
    w.u16le(0);
    w.u32le(0);
    uint32_t number = kSoundHeaderFirstRecord;
    for (std::vector<uint8_t>& body : bodies) {
        // The loop steps number up while some record already uses it. number is not advanced after
        // a body takes it, but that record is pushed before the next search. If records 200 and
        // 201 exist, two bodies therefore get 202 and 203.
        for (bool taken = true; taken; number += taken ? 1 : 0) {
            taken = false;
            for (const PieceRecord& r : p.piece.records)
                taken = taken || r.number == number;
        }
        PieceRecord record;
        record.number = number;
        // Type -1 marks these as raw records; each keeps the description line that made it.
        record.type = -1;
        record.line = p.line;
        record.bytes = std::move(body);
        p.piece.records.push_back(std::move(record));
        // Numbers are listed in body order, so the first body, the header, is chunk record 1.
        w.u32le(number);
    }
    return add_property(p, std::move(chunks));
}

// Makes the header the icon's only chunk record.
bool add_sound_header(Parser& p, std::vector<uint8_t> header)
{
    std::vector<std::vector<uint8_t>> bodies;
    bodies.push_back(std::move(header));
    return add_sound_chunks(p, std::move(bodies));
}

// sound "FILE.wav": property 54 holds the file, the header record its format
bool statement_sound(Parser& p, const Tokens& t)
{
    // Sound statements take a kind-10 icon and exactly one argument.
    if (!want_kind(p, t, { 10 }) || !want_count(p, t, 2))
        return false;
    if (t[1].kind != Token::kText)
        return fail(p, "sound takes a quoted file name");
    PieceIcon::Prop prop { kPropSoundData, {} };
    // A name not starting with '/' is taken relative to the description's folder.
    std::string path = t[1].text.starts_with("/") ? t[1].text : p.folder + "/" + t[1].text;
    if (!pm_read_file(path, prop.data))
        return fail(p, "cannot read '" + t[1].text + "'");
    plat::StreamInfo info;
    // sound_stream_info both checks the bytes as a PCM WAVE sound and fills info with its frames,
    // bits, channels and rate.
    if (!plat::sound_stream_info(prop.data.data(), prop.data.size(), info))
        return fail(p, "'" + t[1].text + "' is not a PCM WAVE sound");
    // The size limit is checked after reading because the whole file becomes one property.
    if (prop.data.size() > 65498)
        return fail(p, "a property holds 1 to 65498 bytes");
    // 11025 maps to code 3 and 22050 to code 4; any other rate gets code 0. The rate is written as
    // an f64 for every code.
    uint8_t code = info.samples_per_second == 11025 ? 3 : info.samples_per_second == 22050 ? 4 : 0;
    std::vector<uint8_t> header = sound_header(info.frames, uint8_t(info.bits_per_sample),
        uint8_t(info.channels), code, double(info.samples_per_second), info.samples_per_second);
    // The header's chunk record is added only if the data property was accepted.
    return add_property(p, std::move(prop)) && add_sound_header(p, std::move(header));
}

// sound-chunks "FILE.wav": the header in chunk record 1 and the samples in the chunk records
// after it, without property 54
bool statement_sound_chunks(Parser& p, const Tokens& t)
{
    // Samples are split into chunk records of at most this many bytes.
    constexpr size_t kChunkBytes = 32768;
    if (!want_kind(p, t, { 10 }) || !want_count(p, t, 2))
        return false;
    if (t[1].kind != Token::kText)
        return fail(p, "sound-chunks takes a quoted file name");
    std::vector<uint8_t> file;
    std::string path = t[1].text.starts_with("/") ? t[1].text : p.folder + "/" + t[1].text;
    if (!pm_read_file(path, file))
        return fail(p, "cannot read '" + t[1].text + "'");
    plat::WaveSound wave;
    // A zero block_align is rejected because the header's sample count divides by it.
    if (!plat::wave_parse(file.data(), file.size(), wave) || wave.block_align == 0)
        return fail(p, "'" + t[1].text + "' is not a PCM WAVE sound");
    uint32_t rate = wave.samples_per_second;
    uint8_t code = rate == 11025 ? 3 : rate == 22050 ? 4 : 0;
    std::vector<std::vector<uint8_t>> bodies;
    // The frame count is sample bytes over block_align. For example, 88200 bytes of 16-bit stereo
    // (block_align 4) give 22050.
    bodies.push_back(sound_header(wave.sample_bytes / wave.block_align,
        uint8_t(wave.bits_per_sample), uint8_t(wave.channels), code, double(rate), rate));
    // For 70000 sample bytes this gives slices of 32768, 32768 and 4464 bytes. With the header
    // that makes four bodies and a chunk-list count of 5. A sound with no samples gets only the
    // header.
    for (size_t at = 0; at < wave.sample_bytes; at += kChunkBytes) {
        size_t n = std::min<size_t>(kChunkBytes, wave.sample_bytes - at);
        bodies.emplace_back(wave.samples + at, wave.samples + at + n);
    }
    return add_sound_chunks(p, std::move(bodies));
}

// sound-file "NAME": an outside sound, property 73 a path reference {i32 2, u16 1700} to
// property 1700, the name as a quoted expression
bool statement_sound_file(Parser& p, const Tokens& t)
{
    if (!want_kind(p, t, { 10 }) || !want_count(p, t, 2))
        return false;
    // The name is wrapped in quotes to make an expression, so an empty name or one holding a quote
    // is refused.
    if (t[1].kind != Token::kText || t[1].text.empty() || t[1].text.find('"') != std::string::npos)
        return fail(p, "sound-file takes a quoted file name");
    PieceIcon::Prop reference { kPropSoundFile, {} };
    plat::ByteWriter w(reference.data);
    // The reference holds a path kind and the property number where the name's expression is
    // stored.
    w.u32le(uint32_t(kVarPathKind));
    w.u16le(kPropSoundPathFirst);
    // A token list is built as if the line read sound-file "NAME". add_calculation then compiles
    // the quoted name into kPropSoundPathFirst.
    Tokens code { { Token::kWord, "sound-file", 0 }, { Token::kText, "\"" + t[1].text + "\"", 0 } };
    return add_property(p, std::move(reference))
        && add_calculation(p, code, 1, kPropSoundPathFirst, PmCalcKind::expression);
}

// sound-header SAMPLES CODE RATE PER-SECOND: the header record alone
bool statement_sound_header(Parser& p, const Tokens& t)
{
    // Tokens are SAMPLES, CODE, RATE and PER-SECOND in that order. RATE is not range-checked like
    // the others but is parsed below as a double so it may hold a fraction.
    int64_t samples = 0, code = 0, per_second = 0;
    if (!want_kind(p, t, { 10 }) || !want_count(p, t, 5)
        || !want_number(p, t[1], 0, 0xFFFFFFFFll, samples) || !want_number(p, t[2], 0, 255, code)
        || !want_number(p, t[4], 0, 0xFFFFFFFFll, per_second))
        return false;
    char* end = nullptr;
    double rate = std::strtod(t[3].text.c_str(), &end);
    // The rate fails if strtod consumed nothing or left characters behind. "22050.5" passes; "22k"
    // does not.
    if (end == t[3].text.c_str() || *end)
        return fail(p, "'" + t[3].text + "' is not a rate");
    // Bits and channels are left zero in a header built this way.
    return add_sound_header(
        p, sound_header(uint32_t(samples), 0, 0, uint8_t(code), rate, uint32_t(per_second)));
}

// play wait|concurrent|perpetual
bool statement_play(Parser& p, const Tokens& t)
{
    uint32_t mode = 0;
    if (!want_kind(p, t, { 10 }) || !want_count(p, t, 2)
        || !one_of(p, t[1], { "wait", "concurrent", "perpetual" }, mode))
        return false;
    // The mode's index (wait 0, concurrent 1, perpetual 2) is the concurrency value.
    current_icon(p).attrs.push_back({ kOptSoundConcurrency, mode });
    return true;
}

// repeat once|times EXPR|until EXPR
bool statement_repeat(Parser& p, const Tokens& t)
{
    uint32_t mode = 0;
    // A general message is written only when none of the checks has already set p.error, so a more
    // precise earlier error is kept.
    if (!want_kind(p, t, { 10 }) || t.size() < 2
        || !one_of(p, t[1], { "once", "times", "until" }, mode))
        return p.error.empty() ? fail(p, "repeat takes once, times EXPR or until EXPR") : false;
    // "once" stands alone (two tokens); "times" and "until" take exactly one expression (three
    // tokens).
    if (!want_count(p, t, mode == 0 ? 2 : 3))
        return false;
    current_icon(p).attrs.push_back({ kOptSoundRepeat, mode });
    // Mode 1 (times) stores its expression as the repeat count and mode 2 (until) as the stop
    // condition; mode 0 adds none.
    return mode == 0 || add_expression(p, t[2], mode == 1 ? kPropSoundTimes : kPropSoundUntil);
}

// rate EXPR: the sound icon's rate expression.
bool statement_rate(Parser& p, const Tokens& t)
{
    return want_kind(p, t, { 10 }) && want_count(p, t, 2)
        && add_expression(p, t[1], kPropSoundRate);
}

// when EXPR: the sound icon's when expression.
bool statement_when(Parser& p, const Tokens& t)
{
    return want_kind(p, t, { 10 }) && want_count(p, t, 2)
        && add_expression(p, t[1], kPropSoundWhen);
}

// movie [wait|concurrent|perpetual] [times EXPR|until EXPR|while-moving|per-motion EXPR]
// [start EXPR] [end EXPR] [rate EXPR] [fastest] [display-mode N] [black-key]: a Movie icon's
// concurrency, play mode (1 unless given), fastest, display mode and key, properties 1014-1019
bool statement_movie(Parser& p, const Tokens& t)
{
    // Movie-icon attribute keys; kPlayMode is pushed once at the end with the chosen mode.
    static constexpr uint32_t kConcurrency = 0x2050318, kPlayMode = 0x204000F, kFastest = 0x2060640,
                              kDisplayMode = 0x20505E0, kBlackKey = 0x2060780;
    if (!want_kind(p, t, { 9 }))
        return false;
    PieceIcon& icon = current_icon(p);
    // Play modes: times 1 (also the default), until 2, while-moving 3, per-motion 4.
    uint32_t play_mode = 1;
    for (size_t at = 1; at < t.size(); at++) {
        uint32_t which = 0;
        if (!one_of(p, t[at],
                { "wait", "concurrent", "perpetual", "times", "until", "while-moving", "per-motion",
                    "start", "end", "rate", "fastest", "display-mode", "black-key" },
                which))
            return false;
        // Property tags for the options that take an expression, by word index: times 1017, until
        // 1018, per-motion 1019, start 1014, end 1015, rate 1016. The zeros belong to words
        // handled by their own cases and are never read.
        static const uint16_t kTags[] = { 0, 0, 0, 1017, 1018, 0, 1019, 1014, 1015, 1016 };
        switch (which) {
        case 0:
        case 1:
        case 2: icon.attrs.push_back({ kConcurrency, which }); break;
        // while-moving sets the mode without an expression.
        case 5: play_mode = 3; break;
        case 10: icon.attrs.push_back({ kFastest, 1 }); break;
        case 11: {
            int64_t mode = 0;
            // display-mode takes one number from 0 to 15 in the next token.
            if (at + 1 >= t.size() || !want_number(p, t[++at], 0, 15, mode))
                return p.error.empty() ? fail(p, "display-mode takes a number") : false;
            icon.attrs.push_back({ kDisplayMode, uint32_t(mode) });
            break;
        }
        case 12: icon.attrs.push_back({ kBlackKey, 1 }); break;
        default:
            if (at + 1 >= t.size())
                return fail(p, t[at].text + " takes an expression");
            // The last play-mode word wins. "times 3 until X" ends with mode 2 but keeps both
            // expressions.
            if (which == 3 || which == 4 || which == 6)
                play_mode = which == 3 ? 1 : which == 4 ? 2 : 4;
            if (!add_expression(p, t[++at], kTags[which]))
                return false;
            break;
        }
    }
    current_icon(p).attrs.push_back({ kPlayMode, play_mode });
    return true;
}

// movie-file "PATH" [frames N] [rate R] [size W H] [flags F]: an outside movie's header
// (property 33: u16 8192, i32 frames, i16 rate, i16 width, i16 height, u16 flags; 0 unless
// given) and its file (property 1700, a file reference)
bool statement_movie_file(Parser& p, const Tokens& t)
{
    // movie-file belongs to a kind-9 icon and needs the quoted path as its first argument.
    if (!want_kind(p, t, { 9 }))
        return false;
    if (t.size() < 2 || t[1].kind != Token::kText)
        return fail(p, "movie-file takes a quoted path");
    // Fields not given stay 0 in the header.
    int64_t frames = 0, rate = 0, width = 0, height = 0, flags = 0;
    for (size_t at = 2; at < t.size(); at++) {
        uint32_t which = 0;
        if (!one_of(p, t[at], { "frames", "rate", "size", "flags" }, which))
            return false;
        // ok first requires a value token. "size" further requires both width and height to be
        // present before reading them.
        bool ok = at + 1 < t.size();
        if (which == 0)
            ok = ok && want_number(p, t[++at], 0, INT32_MAX, frames);
        else if (which == 1)
            ok = ok && want_number(p, t[++at], 0, 32767, rate);
        else if (which == 2)
            ok = ok && at + 2 < t.size() && want_number(p, t[++at], 0, 32767, width)
                && want_number(p, t[++at], 0, 32767, height);
        else
            ok = ok && want_number(p, t[++at], 0, 65535, flags);
        // An error that want_number already wrote is kept; otherwise a general one is written.
        if (!ok)
            return p.error.empty() ? fail(p, t[at].text + " takes a number") : false;
    }
    PieceIcon::Prop header { 33, {} };
    plat::ByteWriter w(header.data);
    // The header is 14 bytes: the fixed 8192, then frames, rate, width, height and flags.
    w.u16le(8192);
    w.u32le(uint32_t(frames));
    w.u16le(uint16_t(rate));
    w.u16le(uint16_t(width));
    w.u16le(uint16_t(height));
    w.u16le(uint16_t(flags));
    return add_property(p, std::move(header))
        && add_property(p, PieceIcon::Prop { 1700, pm_file_reference(t[1].text) });
}

// movie-frames [rate R] [rle] [wrap] {: a frame-sequence movie of BMP frames, given one a line
// until '}'
bool statement_movie_frames(Parser& p, const Tokens& t)
{
    // movie-frames belongs to a kind-9 icon.
    if (!want_kind(p, t, { 9 }))
        return false;
    // The line must end in '{'. The option loop below stops one token short to leave it out.
    if (!opens_block(t))
        return fail(p, "movie-frames opens a block: '{' ends its line");
    // The closing '}' adds property 28 and a chunk list, so an icon that has either already is
    // refused.
    for (const PieceIcon::Prop& have : current_icon(p).props)
        if (have.tag == 28 || have.tag == 35)
            return fail(p, "the icon has a movie or a chunk list already");
    Parser::MovieBlock block;
    for (size_t at = 1; at + 1 < t.size(); at++) {
        uint32_t which = 0;
        if (!one_of(p, t[at], { "rate", "rle", "wrap", "palette-id" }, which))
            return false;
        if (which == 3) {
            int64_t id = 0;
            // The value must come before the final '{'. In "movie-frames rate {" the check fails
            // because at+2 reaches the line's end.
            if (at + 2 >= t.size() || !want_number(p, t[++at], 1, 0xFFFFFFFF, id))
                return p.error.empty() ? fail(p, "palette-id takes a palette's id") : false;
            block.options.palette_id = uint32_t(id);
        } else if (which == 1) {
            block.options.rle = true;
        } else if (which == 2) {
            block.options.wrap = true;
        } else {
            int64_t rate = 0;
            if (at + 2 >= t.size() || !want_number(p, t[++at], 0, 65535, rate))
                return p.error.empty() ? fail(p, "rate takes frames per second") : false;
            block.options.rate = int(rate);
        }
    }
    // From here p.movie holds the block that movie_frames_line fills and, at '}', builds and
    // resets.
    p.movie = std::move(block);
    return true;
}

// The first record number from start up that the description does not use.
uint32_t free_record(Parser& p, uint32_t start)
{
    // Scans the records for each candidate number, counting up from start.
    for (uint32_t number = start;; number++) {
        bool taken = false;
        for (const PieceRecord& r : p.piece.records)
            taken = taken || r.number == number;
        if (!taken)
            return number;
    }
}

// A line of the movie-frames block: frame "FILE.bmp" [mask "MASK.bmp"] [key], or the closing
// '}', which builds the movie into property 28, its records and the chunk list.
bool movie_frames_line(Parser& p, const Tokens& t)
{
    // Only valid while a movie-frames block is open: p.movie must hold a value.
    Parser::MovieBlock& block = *p.movie;
    if (t[0].text == "}" && t[0].kind == Token::kWord) {
        if (t.size() != 1)
            return fail(p, "'}' stands alone");
        PmMovie movie;
        std::string error;
        size_t failed = 0;
        // On failure, failed gives the index of the frame at fault. block.lines maps it back to
        // that frame's line so the error points there; otherwise the '}' line is reported.
        if (!pm_movie_build(block.frames, block.options, movie, error, failed)) {
            if (failed < block.lines.size())
                p.line = block.lines[failed];
            return fail(p, error);
        }
        PieceIcon::Prop chunks { 35, {} };
        plat::ByteWriter w(chunks.data);
        // The chunk list has the same layout as add_sound_chunks writes: count plus one, a zero
        // entry, then the record numbers.
        w.u16le(uint16_t(movie.chunks.size() + 1));
        w.u16le(0);
        w.u32le(0);
        for (std::vector<uint8_t>& bytes : movie.chunks) {
            PieceRecord record;
            // Each chunk searches from 400 again. The previous record is already pushed, so three
            // chunks with nothing used get 400, 401 and 402.
            record.number = free_record(p, 400);
            record.type = -1;
            record.line = p.line;
            record.bytes = std::move(bytes);
            w.u32le(record.number);
            p.piece.records.push_back(std::move(record));
        }
        // The block is closed before the properties are added, so it ends even if adding them
        // fails.
        p.movie.reset();
        return add_property(p, PieceIcon::Prop { 28, movie.header })
            && add_property(p, std::move(chunks));
    }
    // Any other line in the block must start with frame and a quoted file.
    if (t[0].text != "frame" || t.size() < 2 || t[1].kind != Token::kText)
        return fail(p, "a movie-frames block holds frame \"FILE.bmp\" lines and '}'");
    PmMovieFrame frame;
    auto path = [&](const std::string& name) {
        // A name is left as given when it is absolute or the description has no folder.
        return name.starts_with("/") || p.folder.empty() ? name : p.folder + "/" + name;
    };
    frame.image = path(t[1].text);
    // "key" and "mask FILE" may come in any order; a second mask replaces the first.
    for (size_t at = 2; at < t.size(); at++) {
        if (t[at].kind == Token::kWord && t[at].text == "key") {
            frame.key = true;
        } else if (t[at].kind == Token::kWord && t[at].text == "mask" && at + 1 < t.size()
            && t[at + 1].kind == Token::kText) {
            frame.mask = path(t[++at].text);
        } else {
            return fail(p, "frame takes a file, then mask \"FILE.bmp\" and key");
        }
    }
    block.frames.push_back(frame);
    // lines grows with frames so each frame's index finds its source line if the build fails.
    block.lines.push_back(p.line);
    return true;
}

static bool add_text_property(Parser& p, uint16_t tag, const std::string& text)
{
    // Stores the text with a terminating zero byte.
    PieceIcon::Prop prop { tag, std::vector<uint8_t>(text.begin(), text.end()) };
    prop.data.push_back(0);
    return add_property(p, std::move(prop));
}

// transition EFFECT [duration EXPR] [smoothness EXPR] [changed-area], or transition plugin
// "NAME" [label "TEXT"] [parameters "HEX"] and the same options: the kind's effect and
// changed-area attributes, properties 1047 and 1048; a plug-in transition's name, label and
// parameters in properties 64, 63 and 65

bool statement_transition(Parser& p, const Tokens& t)
{
    const PieceIcon& icon = current_icon(p);
    uint32_t effect_attr = 0, area_attr = 0;
    // Each icon kind that allows a transition has its own effect and changed-area attributes;
    // kinds 1 and 14 share a pair.
    switch (icon.kind) {
    case 1:
    case 14: effect_attr = 0x4020001, area_attr = 0x2060308; break;
    case 3: effect_attr = 0x4000001, area_attr = 0x2010410; break;
    case 4: effect_attr = 0x4020001, area_attr = 0x2080204; break;
    case 12: effect_attr = 0x4040001, area_attr = 0x2050780; break;
    default:
        // Other kinds are accepted only as the top icon. There area_attr stays 0, so
        // "changed-area" is then refused by the option list below.
        if (icon.parent >= 0)
            return fail(
                p, "'transition' is not an option of a " + pm_kind_name(icon.kind) + " icon");
        effect_attr = 0x4070001;
        break;
    }
    int64_t effect = 0;
    size_t at = 2;
    // plugin "NAME": effect 255 and the name in property 64 (label 63, parameters 65)
    bool plugin = t.size() >= 3 && t[1].kind == Token::kWord && t[1].text == "plugin";
    if (plugin) {
        // The plug-in name must be 1 to 32 characters.
        if (t[2].kind != Token::kText || t[2].text.empty() || t[2].text.size() > 32)
            return fail(p, "transition plugin takes the transition's name in quotes");
        // Effect 255 marks the plug-in kind; the name property is added before the effect
        // attribute.
        effect = 255;
        if (!add_text_property(p, kPropFxPluginName, t[2].text))
            return false;
        at = 3;
    } else if (t.size() < 2 || !want_number(p, t[1], 0, 255, effect)) {
        return p.error.empty() ? fail(p, "transition takes an effect number") : false;
    }
    current_icon(p).attrs.push_back({ effect_attr, uint32_t(effect) });
    for (; at < t.size(); at++) {
        if (t[at].text == "changed-area" && t[at].kind == Token::kWord && area_attr) {
            current_icon(p).attrs.push_back({ area_attr, 1 });
            continue;
        }
        // label and parameters are accepted only after "plugin"; for a numbered effect these words
        // fall through to the option list and fail.
        if (plugin && t[at].kind == Token::kWord
            && (t[at].text == "label" || t[at].text == "parameters")) {
            bool label = t[at].text == "label";
            if (at + 1 >= t.size() || t[at + 1].kind != Token::kText)
                return fail(p, t[at].text + " takes a quoted text");
            const std::string& text = t[++at].text;
            if (label) {
                if (!add_text_property(p, kPropFxPluginLabel, text))
                    return false;
                continue;
            }
            PieceIcon::Prop prop { kPropFxPluginParameters, {} };
            // Each two hex digits become one byte, so "0aFF" gives bytes 0x0A and 0xFF, and an odd
            // count is refused.
            if (text.size() % 2)
                return fail(p, "parameters takes an even number of hex digits");
            for (size_t i = 0; i < text.size(); i += 2) {
                char* end = nullptr;
                std::string pair = text.substr(i, 2);
                long byte = std::strtol(pair.c_str(), &end, 16);
                // strtol leaving any character unread means the pair was not all hex digits.
                if (!end || *end)
                    return fail(p, "parameters takes hex digits");
                prop.data.push_back(uint8_t(byte));
            }
            if (!add_property(p, std::move(prop)))
                return false;
            continue;
        }
        // The remaining options, duration and smoothness, each take one expression.
        uint32_t which = 0;
        if (!one_of(p, t[at], { "duration", "smoothness" }, which))
            return false;
        if (at + 1 >= t.size())
            return fail(p, t[at].text + " takes an expression");
        if (!add_expression(p, t[++at], which == 0 ? kPropFxDuration : kPropFxSmoothness))
            return false;
    }
    return true;
}

// navigate next|previous|first|last|exit|back|recent|find [EXPR]|to "TITLE"|computed EXPR
// [call] [scope framework|piece] [search texts|keywords|both] [at-once] [context]: the Navigate
// icon's attributes, its page (kind 0), its computed page (property 1045) and the text the Find
// window starts with (property 1046)
bool statement_navigate(Parser& p, const Tokens& t)
{
    // Navigate attribute keys. kPage carries the target title as text.
    static constexpr uint32_t kKind = 0x20204F0, kCall = 0x2020308, kScope = 0x2020204,
                              kMode = 0x2020003, kAtOnce = 0x2030780, kContext = 0x2030640,
                              kPage = 0x4000002;
    static constexpr uint16_t kPropComputed = 1045, kPropPreset = 1046;
    uint32_t kind = 0;
    // The kind is the word's index: to 0, next 1, and so on to find 8 and computed 9.
    if (!want_kind(p, t, { 13 }) || t.size() < 2
        || !one_of(p, t[1],
            { "to", "next", "previous", "first", "last", "exit", "back", "recent", "find",
                "computed" },
            kind))
        return p.error.empty() ? fail(p, "navigate takes a kind") : false;
    PieceIcon& icon = current_icon(p);
    icon.attrs.push_back({ kKind, kind });
    size_t at = 2;
    // "to" needs a quoted title, stored in the page attribute. "computed" needs an expression,
    // stored in property 1045.
    if (kind == 0 || kind == 9) {
        if (at >= t.size())
            return fail(
                p, kind == 0 ? "navigate to takes a quoted title" : "computed takes an expression");
        if (kind == 0) {
            if (t[at].kind != Token::kText)
                return fail(p, "navigate to takes a quoted title");
            icon.attrs.push_back({ kPage, 0, t[at].text });
        } else if (!add_expression(p, t[at], kPropComputed)) {
            return false;
        }
        at++;
    } else if (kind == 8 && at < t.size() && t[at].kind == Token::kText) {
        if (!add_expression(p, t[at], kPropPreset))
            return false;
        at++;
    }
    for (; at < t.size(); at++) {
        uint32_t option = 0;
        if (!one_of(p, t[at], { "call", "scope", "search", "at-once", "context" }, option))
            return false;
        // call, at-once and context are flags with value 1. scope and search store the index of
        // their word.
        uint32_t value = 1;
        if (option == 1 || option == 2) {
            if (at + 1 >= t.size())
                return fail(p, t[at].text + " takes a word");
            uint32_t word = 0;
            // scope: piece 0, framework 1. Only one of these two conditions matches, so exactly
            // one ++at takes the word.
            if (option == 1 && !one_of(p, t[++at], { "piece", "framework" }, word))
                return false;
            // Mode 0 searches texts and keywords, 1 keywords only, 2 texts only.
            if (option == 2 && !one_of(p, t[++at], { "both", "keywords", "texts" }, word))
                return false;
            value = word;
        }
        // Listed in the same order as the option words, so option indexes this table directly.
        static constexpr uint32_t kOptions[] = { kCall, kScope, kMode, kAtOnce, kContext };
        current_icon(p).attrs.push_back({ kOptions[option], value });
    }
    return true;
}

// window [preset N] [title-bar] [menu-bar] [centre] [title "TEXT"]: the top icon's window
bool statement_window(Parser& p, const Tokens& t)
{
    static const std::pair<const char*, uint32_t> kFlags[] = {
        { "title-bar", kOptTitleBar },
        { "menu-bar", kOptMenuBar },
        { "centre", kOptCentre },
    };
    // Only the top icon (no parent) takes a window statement.
    if (current_icon(p).parent >= 0)
        return fail(p, "window is an option of the top icon");
    for (size_t at = 1; at < t.size(); at++) {
        const std::string& word = t[at].text;
        int64_t preset = 0;
        auto found = std::find_if(
            std::begin(kFlags), std::end(kFlags), [&](const auto& f) { return word == f.first; });
        // A flag word counts only as a word token and sets its attribute to 1.
        if (found != std::end(kFlags) && t[at].kind == Token::kWord) {
            current_icon(p).attrs.push_back({ found->second, 1 });
        } else if (word == "preset" && at + 1 < t.size()) {
            // preset takes a number from 0 to 15 in the next token.
            if (!want_number(p, t[++at], 0, 15, preset))
                return false;
            current_icon(p).attrs.push_back({ kOptPresetSize, uint32_t(preset) });
        } else if (word == "title" && at + 1 < t.size() && t[at + 1].kind == Token::kText) {
            // The title is stored zero-terminated in kPropTitle. Unknown words, or a preset or
            // title with nothing after it, fail below.
            PieceIcon::Prop prop { kPropTitle, {} };
            prop.data.assign(t[at + 1].text.begin(), t[at + 1].text.end());
            prop.data.push_back(0);
            if (!add_property(p, std::move(prop)))
                return false;
            at++;
        } else {
            return fail(p, "unknown window option '" + word + "'");
        }
    }
    return true;
}

// course-management [report-score] [report-time] [log-out] [time-out]: class byte 11 of the
// top icon, bits 3 to 6: what the piece reports at the quit, and the inactivity time-out.
bool statement_course_management(Parser& p, const Tokens& t)
{
    // Each option word sets its attribute to 1. Repeating a word pushes the attribute again.
    static const std::pair<const char*, uint32_t> kOptions[] = {
        { "report-score", 0x20B0308 },
        { "report-time", 0x20B0410 },
        { "log-out", 0x20B0520 },
        { "time-out", 0x20B0640 },
    };
    // Only the top icon takes course-management.
    if (current_icon(p).parent >= 0)
        return fail(p, "course-management is an option of the top icon");
    for (size_t at = 1; at < t.size(); at++) {
        auto found = std::find_if(std::begin(kOptions), std::end(kOptions),
            [&](const auto& o) { return t[at].text == o.first; });
        // A word not in the table, or a quoted token, fails the whole statement.
        if (found == std::end(kOptions) || t[at].kind != Token::kWord)
            return fail(p, "unknown course-management option '" + t[at].text + "'");
        current_icon(p).attrs.push_back({ found->second, 1 });
    }
    return true;
}

} // namespace pmd
