// Opening and closing a piece whose Displays link by name into a library (every link checked
// against its library icon's recorded name), against reading both files whole and inflating
// every record through the record store, at each size of a series: pieces of 1,000 to 32,000
// icons, half of them Displays, each linking into a library of as many icons as it has links.
// The goal is an open that costs at most twice the plain reading at every size. The files are
// written into a folder of the run's own at start-up by the piece maker's library and removed at
// the end. One line "N icons: X" per size, open over raw, then the worst as "ratio: X".
#include "runtime/pieces/piece.h"

#include "bench/bench_folder.h"
#include "bench/bench_ratio.h"
#include "platform/kernel/resource.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/pieces.h"
#include "runtime/store/fhdr.h"
#include "runtime/store/rec_store.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSizes[] = { 1000, 2000, 4000, 8000, 16000, 32000 }; // the piece's icons
constexpr int kPerMap = 100; // each piece map: 100 Displays and 100 Calcs
constexpr int kLibraryFirstNode = 100;
constexpr int kRawSlot = 10;

const uint8_t kFormatData[4] = { 22, 0, 0, 0 };
const plat::ResourceEntry kFormatEntries[] = { { 260, nullptr, 1, nullptr, 0, 4 } };
const plat::ResourceModuleTable kFormatTable
    = { "bench_piece", plat::ResourceModuleKind::program, kFormatEntries, 1, kFormatData, 4 };

std::string s_folder;

int links_of_size(int icons) { return icons / 2; }

std::string library_name(int icons) { return "lib" + std::to_string(icons) + ".v5e"; }

std::string piece_name(int icons) { return "course" + std::to_string(icons) + ".v5r"; }

std::string library_description(int icons)
{
    std::string text = "kind PLIB\nicon map \"Lib\" node 1\nicon map \"Top\" {\n";
    for (int n = 0; n < links_of_size(icons); n++)
        text += " icon display node " + std::to_string(kLibraryFirstNode + n) + " link-name \"Name "
            + std::to_string(n) + "\"\n";
    return text + "}\n";
}

// Every Display links; half of them name an icon that moved, found by its name.
std::string piece_description(int icons)
{
    std::string text = "kind PCRS\nlibrary \"" + s_folder + "/" + library_name(icons)
        + "\"\nicon map \"Course\" {\n attr 0x2010410 1\n";
    int links = links_of_size(icons);
    for (int m = 0, n = 0; n < links; m++) {
        text += " icon map \"M" + std::to_string(m) + "\" {\n";
        for (int d = 0; d < kPerMap; d++, n++) {
            int node = kLibraryFirstNode + (n % 2 ? n : (n + 1) % links);
            text += "  icon display link 1 " + std::to_string(node) + " \"Name " + std::to_string(n)
                + "\"\n";
            text += "  icon calc\n";
        }
        text += " }\n";
    }
    return text + "}\n";
}

bool write_file(const std::string& name, const std::string& description)
{
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!pm_parse(description, s_folder, piece, error) || !pm_make(piece, bytes, error)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        return false;
    }
    std::ofstream(s_folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return true;
}

FileSpec* spec_of(const std::string& name)
{
    FileSpec* made = nullptr;
    (void)fspec_from_path(("C:" + s_folder + "/" + name).c_str(), &made);
    return made;
}

int open_and_close(int icons)
{
    FileSpec* file_spec = spec_of(piece_name(icons));
    int result = piece_open(file_spec, nullptr, 0);
    LibInfo info;
    int resolved = result == 0 && lib_info(1, &info) ? info.resolved : -1;
    piece_close(0);
    fspec_free(file_spec);
    return resolved;
}

// The reference: both files opened, every record loaded (read and inflated) and dropped.
uint64_t read_raw(const char* name)
{
    FileSpec* file_spec = spec_of(name);
    uint64_t bytes = 0;
    if (rec_open_file(file_spec, kRawSlot, 0, fhdr_check, kKindAny, kRecRefuseEmpty) == 0) {
        int32_t count = rec_file_record_count(kRawSlot);
        for (int32_t n = 1; n <= count + 1; n++) {
            RecordId id = rec_make_id(kRawSlot, uint32_t(n));
            if (rec_get(id)) {
                bytes += rec_size(id, kSizeUnpacked);
                rec_release(id, kReleaseOne);
            }
        }
        (void)rec_close_file(kRawSlot);
    }
    fspec_free(file_spec);
    return bytes;
}

void BM_OpenPiece(benchmark::State& state, int icons)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(open_and_close(icons));
}

void BM_ReadRaw(benchmark::State& state, int icons)
{
    std::string piece = piece_name(icons), library = library_name(icons);
    for (auto _ : state)
        benchmark::DoNotOptimize(read_raw(piece.c_str()) + read_raw(library.c_str()));
}

// Each size's files, written: true when every piece opened with all its links resolved.
bool write_series()
{
    for (int icons : kSizes) {
        if (!write_file(library_name(icons), library_description(icons))
            || !write_file(piece_name(icons), piece_description(icons)))
            return false;
        int resolved = open_and_close(icons);
        if (resolved != links_of_size(icons)) {
            std::fprintf(stderr, "the piece of %d icons could not be opened (%d links resolved)\n",
                icons, resolved);
            return false;
        }
    }
    return true;
}

// The open and the raw read of each size one after the other, so that both see the same load.
BenchSeries register_series()
{
    return BenchSeries(kSizes, "icons", "BM_OpenPiece", BM_OpenPiece, "BM_ReadRaw", BM_ReadRaw,
        [](benchmark::internal::Benchmark* benchmark) {
            benchmark->Unit(benchmark::kMillisecond)->MinTime(2.0);
        });
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    s_folder = bench_subfolder("piece");
    if (s_folder.empty())
        return 1;
    plat::register_resource_module(kFormatTable);
    mem_note_physical();
    bool ready = file_init() && rec_init() == 1 && node_files_init() == 1;
    pieces_init();
    lib_list_init();
    int result = 1;
    if (ready && write_series()) {
        BenchSeries series = register_series();
        BenchTimes times = bench_run_timed(BenchKeep::fastest);
        result = bench_print_worst_ratio(times, series.pairs());
    }
    pieces_term();
    node_files_free();
    rec_close_all();
    file_term();
    return result;
}
