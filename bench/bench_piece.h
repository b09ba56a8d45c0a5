// Shared by the benchmarks that play a piece: a temporary folder, a piece written into it by the
// piece maker, and file specs of names in it.
#pragma once
#include "runtime/files/fspec_func.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Makes a folder /tmp/PREFIX_XXXXXX and writes the described piece into it as name: the folder,
// or "" when something failed (the piece maker's error is printed).
inline std::string bench_write_piece(
    const std::string& prefix, const std::string& description, const std::string& name)
{
    std::string pattern = "/tmp/" + prefix + "_XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!mkdtemp(folder.data()))
        return "";
    std::string made = folder.data();
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!pm_parse(description, ".", piece, error) || !pm_make(piece, bytes, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return made;
    }
    std::ofstream(made + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return made;
}

// A spec of the name in the folder (null when it cannot be made); the caller frees it.
inline FileSpec* bench_spec_of(const std::string& folder, const std::string& name)
{
    FileSpec* made = nullptr;
    (void)fspec_from_path(("C:" + folder + "/" + name).c_str(), &made);
    return made;
}
