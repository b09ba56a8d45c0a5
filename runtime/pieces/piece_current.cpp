/*
 * Keeps one process-wide record of the current piece: a cloned file spec, an owned records spec, a
 * slot number and an open flag. The getters only read the record, and the setters replace a field
 * and free what it held. The spec setter also hands its clone to the file manager.
 * piece_current_clear resets every field through those setters.
 */
#include "runtime/pieces/piece_current.h"

#include "runtime/base/errcode.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/fspec_mgr.h"

namespace {

struct CurrentPiece {
    FileSpec* fspec = nullptr;
    FileSpec* records = nullptr;
    int slot = 0;
    int open = 0;
};

CurrentPiece s_piece;

} // namespace

const FileSpec* piece_spec() { return s_piece.fspec; }
const FileSpec* piece_records_spec() { return s_piece.records; }
int piece_slot() { return s_piece.slot; }
bool piece_is_open() { return s_piece.open; }

int piece_folder(char* buffer, int size)
{
    // With no piece, the buffer is emptied and kErrPartMissing is returned, so the caller never
    // sees stale text.
    if (!s_piece.fspec) {
        fspec_copy_text(buffer, size, "");
        return kErrPartMissing;
    }
    return fspec_get_folder(s_piece.fspec, buffer, size);
}

IconId piece_top_icon()
{
    // Slot 0 means no piece. The slot's file must also be open in the node store before its node 1
    // is named.
    if (s_piece.slot == 0 || !node_file_is_open(s_piece.slot))
        return 0;
    return node_make_icon(uint32_t(s_piece.slot), 1);
}

int piece_current_set_spec(const FileSpec* fspec)
{
    // The old clone is freed and the manager is cleared first, so a null argument or a failed
    // clone leaves no piece at all.
    fspec_free(s_piece.fspec);
    s_piece.fspec = nullptr;
    fspec_manager_set_piece(nullptr);
    if (!fspec)
        return kErrOk;
    // Only the copy is kept, and the caller still owns fspec.
    s_piece.fspec = fspec_clone(fspec);
    if (!s_piece.fspec)
        return kErrOutOfMemory;
    fspec_manager_set_piece(s_piece.fspec);
    return kErrOk;
}

void piece_current_set_records(FileSpec* records)
{
    // Passing the held pointer again must not free it, or the record would keep a dangling
    // pointer.
    if (records != s_piece.records)
        fspec_free(s_piece.records);
    s_piece.records = records;
}

void piece_current_set_slot(int slot) { s_piece.slot = slot; }
void piece_mark_open(int on) { s_piece.open = on ? 1 : 0; }

void piece_current_clear()
{
    (void)piece_current_set_spec(nullptr); // clearing cannot fail
    piece_current_set_records(nullptr);
    s_piece.slot = 0;
    s_piece.open = 0;
}
