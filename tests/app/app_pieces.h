// Pieces of the end-to-end tests' descriptions that several tests share, and the writing of a
// described piece into a run's folder.
#pragma once
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Record 100: a magenta 8 x 8 picture, for a display or interaction that must show.
inline constexpr const char* kMagentaSquare = R"(record 100 52 zlib
    pic header 0 0 8 8
    pic fill-color 255 0 255
    pic line-color 255 0 255
    pic rect 0 0 8 8
end
)";

// Writes the described piece as folder/name (with the folder's "windows" folder beside it for
// the run's settings); its path, or "" after reporting a failure.
inline std::string write_piece(
    const std::string& description, const std::string& folder, const std::string& name)
{
    std::filesystem::create_directory(folder + "/windows");
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!pm_parse(description, folder, piece, error) || !pm_make(piece, bytes, error)) {
        ADD_FAILURE() << error;
        return "";
    }
    std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}
