/*
 * Fills in what a description may leave out: the header's kind version and whether the directory
 * is packaged both follow the kind magic unless given. It also reads whole files into memory.
 */
#include "tools/piecemaker/piece/pm_piece.h"

#include "runtime/store/fhdr.h"

#include <fstream>
#include <iterator>

int32_t pm_kind_version(const PieceDescription& piece)
{
    if (piece.kind_version_given)
        return piece.kind_version;
    return piece.magic == kKindRecords ? kKindVersionRecords : kKindVersion;
}

bool pm_is_packaged(const PieceDescription& piece)
{
    // Any given value of 0 or more decides, and only 1 means packaged.
    if (piece.packaged >= 0)
        return piece.packaged == 1;
    return piece.magic == kKindPiece || piece.magic == kKindLibrary;
}

bool pm_read_file(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}
