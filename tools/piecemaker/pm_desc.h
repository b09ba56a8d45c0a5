// The piece maker's description: a small text that says what a record file holds
// (docs/piecemaker.md describes it). Parsing turns it into a PieceDescription; pm_build.h turns
// that into bytes. Each statement is a row of a table, so a new kind of content is a new statement.
#pragma once
#include "tools/piecemaker/piece/pm_piece.h"

#include <string>

// Parses a description; relative file names are taken from folder. Icons become the records
// of the node store (pm_icons.h) once the whole description is read. True, or false with a
// message "line N: ..." in error.
bool pm_parse(
    const std::string& text, const std::string& folder, PieceDescription& out, std::string& error);
