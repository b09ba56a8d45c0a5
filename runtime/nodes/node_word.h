// The records a file's directory words name, as copies.
#pragma once
#include <cstdint>
#include <vector>

// A copy of the record that word n of the slot's directory names; false (out empty) when the
// word is 0 or the record cannot be had.
bool node_word_record(int slot, uint32_t word, std::vector<uint8_t>& out);
