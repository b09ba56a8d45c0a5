// The jump stack: where each jump between pieces came from, newest on top, so that a return goes
// back, and the bytes of the return-point file RESUME.VP0 written when the runtime quits.
//
// The stack is a TagList: tag 1 a u16 count n, tags 101 to 100 + n the jump records, the newest
// under the highest tag. A jump record is a TagList too: tag 1 the piece and tag 2 the records
// file, each a file reference's stored form (runtime/pieces/fileref.h), tag 3 the carried
// variables' pattern text with its NUL when there is one.
//
// A stack file is untrusted: it is taken only when it is one whole list whose count equals the
// records present and every record holds two readable file references; anything else gives no
// stack. The file is written through a temporary file, so a failed save keeps the old one.
// Each push and pop writes the trace line `jump stack N` (channel jump).
#pragma once
#include "runtime/base/taglist.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FileSpec;

// Stores both specs as file references in a record (made when *record is null): 0, 8 or 8004.
[[nodiscard]] int jump_record_write_specs(TagList* record, FileSpec* piece, FileSpec* records);
// New specs from a record's bytes (the caller frees them with fspec_free): 0, 8 or 8004 for a
// missing or unreadable reference; the outs stay null on failure.
[[nodiscard]] int jump_record_read_specs(
    const uint8_t* record, size_t bytes, FileSpec** piece, FileSpec** records);

// Pushes a record (patterns may be null or empty); false when memory ran out, the stack as it
// was.
bool jump_stack_push(FileSpec* piece, FileSpec* records, const char* patterns);
// Pops the top record into new specs and its pattern text; false with an empty stack or a
// record that cannot be read, the stack unchanged.
bool jump_stack_pop(FileSpec** piece, FileSpec** records, std::string* patterns);
bool jump_stack_is_empty();
int jump_stack_count();
// The stack's bytes as stored; empty without a stack.
std::vector<uint8_t> jump_stack_bytes();
// Replaces the stack by the bytes when they hold a sound stack (true); otherwise no stack.
bool jump_stack_set_bytes(const uint8_t* bytes, size_t size);
// Writes the stack to the file at a native path, or deletes the file without a stack: 0 or
// the file layer's code.
[[nodiscard]] uint32_t jump_stack_save(const std::string& path);
// Writes the stack with one more record on top (the running piece at quit); the stack itself
// stays as it is. 0, 8 or the file layer's code.
[[nodiscard]] uint32_t jump_stack_save_with_top(
    const std::string& path, FileSpec* piece, FileSpec* records);
// Replaces the stack by the file's; false (and no stack) for a missing, empty or unsound file.
bool jump_stack_load(const std::string& path);
// A new fspec of the top record's piece in a stack file, the current stack untouched; null when
// the file holds no sound stack.
FileSpec* jump_stack_peek_file(const std::string& path);
// Drops the stack (shutdown).
void jump_stack_free();
