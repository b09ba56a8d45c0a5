/*
 * Builds the byte lists behind a piece's variables. The names list and the definitions list are
 * both made of {u16 tag, u16 length, data padded to even} fields, tagged by the variable's 1-based
 * position and ended by a zero tag. The name dictionary is copied from the runtime's hash table.
 * Texts too long to sit inline in a definition go into other records; the caller finds which
 * variables need one with pm_var_needs_record and passes the record numbers to pm_var_definitions.
 */
#include "tools/piecemaker/records/pm_vars.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/codepage.h"
#include "runtime/base/hash.h"

#include <cstring>
#include <string>

namespace {

constexpr size_t kInlineMax = 8; // bytes of an inline text, NUL included
constexpr size_t kNameMax = 40;

void put_field(std::vector<uint8_t>& list, uint16_t tag, const uint8_t* data, size_t size)
{
    uint8_t head[4];
    plat::store_u16le(head, tag);
    plat::store_u16le(head + 2, uint16_t(size));
    list.insert(list.end(), head, head + 4);
    list.insert(list.end(), data, data + size);
    // Odd sizes get one padding byte: a name "ab" with its NUL is 3 bytes, so its field takes 8
    // bytes.
    if (size & 1)
        list.push_back(0);
}

// The 16-byte stored value of a definition.
void definition_value(const PieceVariable& v, uint16_t text_record, uint8_t out[16])
{
    // Bytes left unset stay zero, byte 0 among them; byte 1 holds the type.
    std::memset(out, 0, 16);
    out[1] = v.type;
    if (v.type == 1) {
        // Type 1 stores the number as a signed 32-bit value at bytes 2 to 5.
        plat::store_u32le(out + 2, uint32_t(int32_t(v.number)));
        return;
    }
    if (v.type == 2) {
        // Type 2 stores the double's 64 bits, low word at byte 2 and high word at byte 6.
        uint64_t bits;
        std::memcpy(&bits, &v.real, sizeof bits);
        plat::store_u32le(out + 2, uint32_t(bits));
        plat::store_u32le(out + 6, uint32_t(bits >> 32));
        return;
    }
    // Any other type is text: bytes 4 to 7 hold its length including the NUL, 6 for "hello".
    plat::store_u32le(out + 4, uint32_t(v.value.size() + 1));
    if (text_record) {
        out[2] = 2; // a record of the file; the runtime gives it the file's slot
        plat::store_u16le(out + 8, text_record);
    } else {
        // Inline text starts at byte 8, and the zeroing above supplies its terminating NUL.
        std::memcpy(out + 8, v.value.data(), v.value.size());
    }
}

} // namespace

bool pm_var_needs_record(const PieceVariable& variable)
{
    // Example: a 7-byte text needs 8 bytes with its NUL and stays inline, while an 8-byte text
    // needs 9 and gets a record.
    return variable.type != 1 && variable.type != 2 && variable.value.size() + 1 > kInlineMax;
}

std::vector<uint8_t> pm_var_names(const PieceDescription& piece)
{
    std::vector<uint8_t> list;
    for (size_t i = 0; i < piece.variables.size(); ++i) {
        const std::string& name = piece.variables[i].name;
        put_field(
            list, uint16_t(i + 1), reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1);
    }
    list.push_back(0);
    list.push_back(0);
    return list;
}

std::vector<uint8_t> pm_var_definitions(
    const PieceDescription& piece, const std::vector<uint16_t>& text_records)
{
    std::vector<uint8_t> list;
    for (size_t i = 0; i < piece.variables.size(); ++i) {
        uint8_t value[16];
        // Variables past the end of text_records are treated as having no text record.
        definition_value(piece.variables[i], i < text_records.size() ? text_records[i] : 0, value);
        put_field(list, uint16_t(i + 1), value, sizeof value);
    }
    list.push_back(0);
    list.push_back(0);
    return list;
}

std::vector<uint8_t> pm_var_name_dictionary(const PieceDescription& piece)
{
    HashTable table;
    // The table is sized for at least one entry, so an empty variable list still gets a slot
    // block; if creation fails the dictionary is empty.
    if (!hash_create(table, uint32_t(std::max<size_t>(piece.variables.size(), 1))))
        return {};
    for (size_t i = 0; i < piece.variables.size(); ++i) {
        // Entries keep the variable's 1-based number, so a skipped "%" name leaves a gap rather
        // than renumbering the names after it.
        std::string name = piece.variables[i].name.substr(0, kNameMax);
        if (name == "%")
            continue;
        plat::char_upper(name.data(), name.size());
        (void)hash_insert(table, name.c_str(), uint16_t(i + 1));
    }
    // The raw slot block is copied out before the table is freed.
    const uint8_t* slots = static_cast<const uint8_t*>(mem_address(table.slots));
    std::vector<uint8_t> bytes(slots, slots + hash_slot_bytes(table.slot_count));
    hash_free(table);
    return bytes;
}
