// End-to-end: a calculation sets palettes from files beside the piece, reads where icons and
// responses are posted, calls the authoring functions that change nothing here, and lists the
// sprite asset types of the plug-in in the VOZOVA folder beside the runtime.
#include "runtime/files/file.h"
#include "tests/display/palette_files.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"
#include "tools/piecemaker/pm_dump.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// One calc runs every function under test and stores each result in a variable, so a single dump
// of the learner record checks them all. Pic gives a display post point. Answer and Spot give
// response posts, and Spot's comes from its hot-spot area.
constexpr const char* kPiece = R"P(kind PCRS
var r 0
var x 0
var posts 0
var io1 0
var io2 0
var gc 0
var sip 0
var ssp 5
var types 0
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Author"
    icon calc "Ask" {
        calc "r := SetPalette() ^ SetPalette(FileLocation ^ \"missing.pal\") ^ SetPalette(FileLocation ^ \"deep.bmp\") ^ SetPalette(FileLocation ^ \"big.pal\") ^ SetPalette(FileLocation ^ \"cut.pal\") ^ SetPalette(FileLocation ^ \"good.pal\") ^ SetPalette(FileLocation ^ \"eight.bmp\", 0, 0, 2)\rposts := String(GetPostPoint(IconID(\"Answer\"), #response)) ^ \"|\" ^ String(GetPostSize(IconID(\"Answer\"), #response)) ^ \"|\" ^ String(GetPostPoint(IconID(\"Spot\"), #response)) ^ \"|\" ^ String(GetPostSize(IconID(\"Spot\"), #response)) ^ \"|\" ^ String(GetPostPoint(IconID(\"Pic\"), #display))\rx := ReadExtFile(FileLocation ^ \"nothing.txt\")\rio1 := IOStatus\rPasteModel(\"model\")\rio2 := IOStatus\rgc := \"<\" ^ GetCalc(IconID(\"Ask\")) ^ \">\"\rsip := SetIconProperty(IconID(\"Pic\"), #size, 3)\rssp := SetSpriteProperty(IconID(\"Pic\"), #size, 3)\rtypes := Replace(Return, \"|\", BackDoor(13))"
    }
    icon display "Pic" {
        point 40 30
    }
    icon interaction "Q" {
        icon calc "Answer" response text
        icon calc "Spot" response hot-spot {
            area 100 120 200 160
        }
    }
}
)P";

// The temporary stream is flushed and closed at the end of the statement, before the runtime ever
// reads the file.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(AuthorRun, PalettesFromFilesPostedPlacesAndTheFunctionsWithoutEffect)
{
    ScratchFolder scratch { "svrun32-author" };
    const std::string& folder = scratch.path();
    // An empty path means the scratch folder could not be made.
    ASSERT_FALSE(folder.empty());
    PieceDescription description;
    std::string error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pm_parse(kPiece, folder, description, error)) << error;
    ASSERT_TRUE(pm_make(description, bytes, error)) << error;
    std::string piece = folder + "/author.v5r";
    write_bytes(piece, bytes);
    // This folder is handed to the runtime as STORVEL_WINDOWS_DIR, and the learner record is
    // written under its V5W_DATA.
    std::filesystem::create_directory(folder + "/windows");
    // A plug-in that registers one sprite asset type, beside a copy of the runtime.
    std::filesystem::create_directories(folder + "/bin/VOZOVA");
    // The runtime is copied into bin, so that the plug-in folder made above sits beside the copy.
    place_program(SVRUN32_PATH, folder + "/bin/svrun32");
    std::filesystem::copy_file(
        std::filesystem::path(QOV_TEST_PLUGINS) / "tiles.p32", folder + "/bin/VOZOVA/tiles.p32");
    // One file per SetPalette call in the calc, from faulty to good. missing.pal is never written.
    write_bytes(folder + "/deep.bmp", palfiles::bmp(24, 0, 0));
    write_bytes(folder + "/big.pal", palfiles::riff(300, 300));
    write_bytes(folder + "/cut.pal", palfiles::riff(16, 2));
    write_bytes(folder + "/good.pal", palfiles::riff(16, 16));
    write_bytes(folder + "/eight.bmp", palfiles::bmp(8, 0, 256));
    // The script waits 500 ms for the calc to run and then quits. The screen is fixed at 1024 by
    // 768 with 16-bit colour.
    HeadlessRun run = run_headless(folder + "/bin/svrun32", folder, "wait 500\nquit\n", { piece },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "PLAT_SCREEN=1024x768x16" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::string out;
    // The piece is passed along with the record so that the dump can name the variables.
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/author.rec", piece, out), 0) << run.log;
    // Each expected line is looked for as a substring anywhere in the dump.
    for (const char* line : {
             "var r \"0344400\"\n",
             "var posts \"point(150, 150)|point(170, 18)|point(100, 120)|point(100, 40)|point(40, "
             "30)\"\n",
             "var io2 0\n",
             "var gc \"<>\"\n",
             "var sip 0\n",
             "var ssp 0\n",
             "var types \"Tile|    Tile maker|    tiles.p32|    global|\"\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << out << run.log;
    // io1 is read right after ReadExtFile of a file that was never written, so it must not be 0.
    // io2, read after PasteModel, is expected to be 0.
    EXPECT_EQ(out.find("var io1 0\n"), std::string::npos) << out;
    // Releases the file table left open by the dump.
    file_term();
}

} // namespace
