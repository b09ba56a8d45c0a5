// Stored records of a fixed layout, each described once by its list of fields.
#pragma once
#include "platform/kernel/byte_io.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace plat {

// A stored record is named once, field by field in its order, by a value beside the record:
//     inline constexpr auto thing_fields = [](auto& s, auto& t) { s.u16le(t.kind); ... };
// and handed to the helpers below: read_fields and write_fields move it between a record and
// its bytes, fields_size counts it at compile time, so that an area's size is checked where the
// record is declared instead of by a number kept beside it, and field_offset finds one field.
// The streams take each field by reference (the writer's as const) and convert it to and from
// the stored width. A hot caller is [[gnu::flatten]]: with the list inlined whole, the bounds
// checks of an area of constant size fold away.

// The bounds of an area both streams keep: a field past its end fails, and so do all after it.
class FieldArea {
public:
    bool failed() const { return m_failed; }
    size_t position() const { return m_pos; }

protected:
    explicit FieldArea(size_t size)
        : m_size(size)
    {
    }
    bool take(size_t count)
    {
        if (m_failed || count > m_size - m_pos) {
            m_failed = true;
            return false;
        }
        m_pos += count;
        return true;
    }
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

class FieldReader : public FieldArea {
public:
    FieldReader(const void* data, size_t size)
        : FieldArea(size)
        , m_data(static_cast<const uint8_t*>(data))
    {
    }

    template <class T> void u8(T& field)
    {
        field = static_cast<T>(take(1) ? m_data[m_pos - 1] : 0);
    }
    template <class T> void u16le(T& field)
    {
        field = static_cast<T>(take(2) ? load_u16le(m_data + m_pos - 2) : 0);
    }
    template <class T> void u32le(T& field)
    {
        field = static_cast<T>(take(4) ? load_u32le(m_data + m_pos - 4) : 0);
    }
    void f64le(double& field)
    {
        uint64_t bits = 0;
        if (take(8))
            bits = load_u32le(m_data + m_pos - 8) | uint64_t(load_u32le(m_data + m_pos - 4)) << 32;
        std::memcpy(&field, &bits, sizeof field);
    }
    template <size_t N> void bytes(uint8_t (&field)[N])
    {
        if (take(N))
            std::memcpy(field, m_data + m_pos - N, N);
        else
            std::memset(field, 0, N);
    }
    // A record stored inside this one, by its own list.
    template <class T, class Fields> void part(T& field, const Fields& fields)
    {
        fields(*this, field);
    }
    // Bytes the record keeps unused: skipped here, zeros when written.
    void pad(size_t count) { take(count); }
    // Bytes the record does not own: skipped both ways, left as they are when written.
    void keep(size_t count) { take(count); }

private:
    const uint8_t* m_data;
};

// Stores into an area of a fixed size, which a record's static_assert has checked it fits: a
// store past its end is dropped and sets failed(). Allocates nothing.
class FieldWriter : public FieldArea {
public:
    FieldWriter(void* data, size_t size)
        : FieldArea(size)
        , m_data(static_cast<uint8_t*>(data))
    {
    }

    template <class T> void u8(const T& field)
    {
        if (take(1))
            m_data[m_pos - 1] = uint8_t(field);
    }
    template <class T> void u16le(const T& field)
    {
        if (take(2))
            store_u16le(m_data + m_pos - 2, uint16_t(field));
    }
    template <class T> void u32le(const T& field)
    {
        if (take(4))
            store_u32le(m_data + m_pos - 4, uint32_t(field));
    }
    void f64le(const double& field)
    {
        uint64_t bits;
        std::memcpy(&bits, &field, sizeof bits);
        if (take(8)) {
            store_u32le(m_data + m_pos - 8, uint32_t(bits));
            store_u32le(m_data + m_pos - 4, uint32_t(bits >> 32));
        }
    }
    template <size_t N> void bytes(const uint8_t (&field)[N])
    {
        if (take(N))
            std::memcpy(m_data + m_pos - N, field, N);
    }
    template <class T, class Fields> void part(const T& field, const Fields& fields)
    {
        fields(*this, field);
    }
    void pad(size_t count)
    {
        if (take(count))
            std::memset(m_data + m_pos - count, 0, count);
    }
    void keep(size_t count) { take(count); }

private:
    uint8_t* m_data;
};

// Counts a record's bytes; usable in a constant expression.
class FieldSizer {
public:
    constexpr size_t position() const { return m_size; }
    template <class T> constexpr void u8(const T&) { m_size += 1; }
    template <class T> constexpr void u16le(const T&) { m_size += 2; }
    template <class T> constexpr void u32le(const T&) { m_size += 4; }
    constexpr void f64le(const double&) { m_size += 8; }
    template <size_t N> constexpr void bytes(const uint8_t (&)[N]) { m_size += N; }
    template <class T, class Fields> constexpr void part(const T& field, const Fields& fields)
    {
        fields(*this, field);
    }
    constexpr void pad(size_t count) { m_size += count; }
    constexpr void keep(size_t count) { m_size += count; }

private:
    size_t m_size = 0;
};

// Counts the bytes before one field, found by its address: where a hot path stores a single
// field in place, its offset comes from the record's list (field_offset).
template <class Field> class FieldOffsetProbe {
public:
    constexpr explicit FieldOffsetProbe(const Field* target)
        : m_target(target)
    {
    }
    constexpr size_t offset() const { return m_offset; }
    template <class T> constexpr void u8(const T& field) { count(field, 1); }
    template <class T> constexpr void u16le(const T& field) { count(field, 2); }
    template <class T> constexpr void u32le(const T& field) { count(field, 4); }
    constexpr void f64le(const double& field) { count(field, 8); }
    template <size_t N> constexpr void bytes(const uint8_t (&field)[N]) { count(field, N); }
    template <class T, class Fields> constexpr void part(const T& field, const Fields& fields)
    {
        count(field, 0);
        fields(*this, field);
    }
    constexpr void pad(size_t count) { m_size += count; }
    constexpr void keep(size_t count) { m_size += count; }

private:
    template <class T> constexpr void count(const T& field, size_t width)
    {
        if constexpr (std::is_same_v<T, Field>) {
            if (&field == m_target)
                m_offset = m_size;
        }
        m_size += width;
    }
    const Field* m_target;
    size_t m_size = 0;
    size_t m_offset = SIZE_MAX; // not yet met
};

// The bytes a record's list stores, at compile time:
//     static_assert(plat::fields_size<Thing>(thing_fields) == kThingSize);
template <class Record, class Fields> constexpr size_t fields_size(const Fields& fields)
{
    FieldSizer sizer;
    Record record {};
    fields(sizer, record);
    return sizer.position();
}

// Not constexpr: reached while the build works out an offset, it stops the build there.
inline size_t field_not_in_the_records_list() { return SIZE_MAX; }

// The offset of the field at target inside record; a field the list does not name stops the
// build.
template <class Record, class Field, class Fields>
constexpr size_t probe_offset(const Fields& fields, Record& record, const Field* target)
{
    FieldOffsetProbe<Field> probe(target);
    fields(probe, record);
    return probe.offset() == SIZE_MAX ? field_not_in_the_records_list() : probe.offset();
}

// Evaluated by the compiler only, so that a field the list does not name is a build error and
// never an offset a caller adds to a block.
template <class Record, class Field, class Fields>
consteval size_t field_offset(const Fields& fields, Field Record::*member)
{
    Record record {};
    return probe_offset(fields, record, &(record.*member));
}

// A field of a record held inside the record the list names (a run beside its path): its
// offset in the whole.
template <class Record, class Inner, class Field, class Fields>
consteval size_t field_offset(const Fields& fields, Inner Record::*inner, Field Inner::*member)
{
    Record record {};
    return probe_offset(fields, record, &((record.*inner).*member));
}

// Fills the record from the bytes; false when they are fewer than the record's (the fields past
// their end read 0).
template <class Record, class Fields>
[[nodiscard]] bool read_fields(const Fields& fields, const void* data, size_t size, Record& record)
{
    FieldReader reader(data, size);
    fields(reader, record);
    return !reader.failed();
}

// Stores the record into an area of size bytes; false when it does not fit (nothing is stored
// past the area).
template <class Record, class Fields>
[[nodiscard]] bool write_fields(const Fields& fields, const Record& record, void* out, size_t size)
{
    FieldWriter writer(out, size);
    fields(writer, record);
    return !writer.failed();
}

} // namespace plat
