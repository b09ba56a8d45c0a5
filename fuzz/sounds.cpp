// Arbitrary bytes as a Sound icon's data (property 54) and its header record (chunk record 1),
// each after a u16 length, in a piece the piece maker writes for every input; the rest gives
// the numbers converted. The icon's information, length, conversions and bytes are read, its
// sound is started on the virtual clock through the headless stream, moved, paused and played
// a while, then stopped.
#include "fuzz/records_fixture.h"
#include "platform/kernel/clock.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/sched.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/pieces.h"
#include "runtime/store/rec_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace fuzzrecords;

// Each byte becomes two lowercase digits, high half first, so 0x3A gives "3a"; an empty chunk
// gives an empty string.
std::string hex(SizedChunk chunk)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < chunk.size; i++) {
        out += kDigits[chunk.data[i] >> 4];
        out += kDigits[chunk.data[i] & 15];
    }
    return out;
}

// The Sound icon is node 7.
std::string description(SizedChunk data, SizedChunk header)
{
    // The header makes two lines, "chunks 40" inside the icon and record 40 after the map, so both
    // appear or neither; empty data leaves property 54 out.
    std::string out
        = "kind PCRS\nicon map \"Top\" {\n    icon sound \"Sound\" {\n        play concurrent\n";
    if (data.size)
        out += "        prop 54 hex \"" + hex(data) + "\"\n";
    if (header.size)
        out += "        chunks 40\n";
    out += "    }\n}\n";
    if (header.size)
        out += "record 40 -1 raw hex \"" + hex(header) + "\"\n";
    return out;
}

// Reads four bytes little-endian, so 01 02 00 00 gives 513. With fewer than four left it returns 0
// and takes nothing. The top byte is widened to unsigned so that a byte of 0x80 or more shifts
// without overflowing int.
int32_t next_int(const uint8_t*& data, size_t& size)
{
    if (size < 4)
        return 0;
    int32_t n = int32_t(data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24);
    data += 4;
    size -= 4;
    return n;
}

void play_a_while(int ms)
{
    // Moves the virtual clock 50 ms per step, then ticks the scheduler and services the sound,
    // stopping early once the sound ends; 200 ms is at most four steps.
    for (int at = 0; at < ms && sound_is_active(); at += 50) {
        plat::clock_advance(50);
        (void)sched_tick(0xFFFF);
        sound_service();
    }
}

void exercise(IconId icon, const uint8_t* data, size_t size)
{
    SoundInfo info;
    (void)sound_info(icon, info);
    int32_t value = 0;
    (void)sound_length(icon, &value);
    // The same number goes through both conversions, so one input tries samples-to-ms and
    // ms-to-samples alike.
    int32_t n = next_int(data, size);
    (void)sound_samples_to_ms(icon, n, &value);
    (void)sound_ms_to_samples(icon, n, &value);
    (void)sound_bytes(icon);
    (void)sound_play_icon(icon, 1);
    play_a_while(200);
    (void)sound_rate(icon, &value);
    (void)sound_position(&value);
    (void)sound_seek(uint32_t(next_int(data, size)));
    (void)sound_pause(true);
    // The clock runs while paused, to see that a paused sound survives ticks.
    play_a_while(100);
    (void)sound_pause(false);
    play_a_while(500);
    // After a stop nothing may still be playing, whatever the bytes did.
    sound_stop(true);
    check(!sound_is_playing());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once per process. The exit handlers run in reverse order of registration, and the &&
    // chain stops at the first failing step.
    static const int ready = [] {
        make_folder("fuzz_sounds");
        std::atexit(file_term);
        std::atexit(node_files_free);
        std::atexit(sysfn_reset);
        plat::clock_use_virtual(1000, 0);
        fspec_manager_create();
        sched_init();
        bool ok = symdict_create() == 0 && list_tables_init() && sysfn_build_table() && file_init()
            && node_files_init() && rec_init();
        pieces_init();
        lib_list_init();
        engine_init();
        sound_init();
        return ok ? 1 : 0;
    }();
    check(ready == 1);
    // Each take_sized consumes from data and size, so what remains feeds next_int.
    SizedChunk sound = take_sized(data, size);
    SizedChunk header = take_sized(data, size);
    if (!write_piece(description(sound, header).c_str()))
        return 0;
    queue_answers();
    RecordSpecs specs;
    // The previous input's records file is removed so each piece opens without old records.
    std::remove((folder() + "/p.rec").c_str());
    if (piece_open(specs.piece, specs.records, 0) == 0) {
        exercise(node_make_icon(uint32_t(piece_slot()), 7), data, size);
        engine_window_closing();
        piece_close(0);
    }
    check(piece_slot() == 0 && !sound_is_active());
    plat::script_reset();
    return 0;
}
