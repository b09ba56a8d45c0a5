// Stored records of a fixed layout, each described once by a sync function over these streams.
#pragma once
#include "platform/kernel/byte_io.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace plat {

// A stored record is named once, field by field in its order, by a sync function over a stream:
//     template <class S> constexpr void thing_sync(S& s, Thing& t) { s.u16le(t.kind); ... }
// SyncReader fills the fields from the bytes, SyncWriter stores them into a fixed area and
// SyncSizer counts them at compile time (synced_size), so that the area's size is checked where
// the record is declared instead of by a number kept beside it. Each takes the field by reference
// and converts it to and from the stored width. A hot caller is [[gnu::flatten]]: with the sync
// inlined whole, the bounds checks of an area of constant size fold away.
class SyncReader {
public:
    SyncReader(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data))
        , m_size(size)
    {
    }
    bool failed() const { return m_failed; }
    size_t position() const { return m_pos; }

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
    // Bytes the record keeps unused: skipped here, zeros when written.
    void pad(size_t count) { take(count); }
    // Bytes the record does not own: skipped both ways, left as they are when written.
    void keep(size_t count) { take(count); }

private:
    bool take(size_t count)
    {
        if (m_failed || count > m_size - m_pos) {
            m_failed = true;
            return false;
        }
        m_pos += count;
        return true;
    }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

// Stores into an area of a fixed size, which a record's static_assert has checked it fits: a
// store past its end is dropped and sets failed(). Allocates nothing.
class SyncWriter {
public:
    SyncWriter(void* data, size_t size)
        : m_data(static_cast<uint8_t*>(data))
        , m_size(size)
    {
    }
    bool failed() const { return m_failed; }
    size_t position() const { return m_pos; }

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
    void pad(size_t count)
    {
        if (take(count))
            std::memset(m_data + m_pos - count, 0, count);
    }
    void keep(size_t count) { take(count); }

private:
    bool take(size_t count)
    {
        if (m_failed || count > m_size - m_pos) {
            m_failed = true;
            return false;
        }
        m_pos += count;
        return true;
    }
    uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

// Counts a record's bytes; usable in a constant expression.
class SyncSizer {
public:
    constexpr size_t position() const { return m_size; }
    template <class T> constexpr void u8(const T&) { m_size += 1; }
    template <class T> constexpr void u16le(const T&) { m_size += 2; }
    template <class T> constexpr void u32le(const T&) { m_size += 4; }
    constexpr void f64le(const double&) { m_size += 8; }
    template <size_t N> constexpr void bytes(const uint8_t (&)[N]) { m_size += N; }
    constexpr void pad(size_t count) { m_size += count; }
    constexpr void keep(size_t count) { m_size += count; }

private:
    size_t m_size = 0;
};

// The bytes a sync function stores for a record, at compile time:
//     constexpr size_t kThingSize = plat::synced_size<Thing>([](auto& s, auto& t) { thing_sync(s,
//     t); });
template <class Record, class Sync> constexpr size_t synced_size(Sync sync)
{
    SyncSizer sizer;
    Record record {};
    sync(sizer, record);
    return sizer.position();
}

// Counts the bytes before one field, found by its address: where a hot path stores a single
// field in place, its offset comes from the record's sync function (synced_offset).
template <class Field> class SyncOffsetProbe {
public:
    constexpr explicit SyncOffsetProbe(const Field* target)
        : m_target(target)
    {
    }
    constexpr size_t offset() const { return m_offset; }
    template <class T> constexpr void u8(const T& field) { count(field, 1); }
    template <class T> constexpr void u16le(const T& field) { count(field, 2); }
    template <class T> constexpr void u32le(const T& field) { count(field, 4); }
    constexpr void f64le(const double& field) { count(field, 8); }
    template <size_t N> constexpr void bytes(const uint8_t (&field)[N]) { count(field, N); }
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

// Not constexpr: reached while the build works out an offset, it stops the build there.
inline size_t field_not_in_the_records_sync() { return SIZE_MAX; }

// Evaluated by the compiler only, so that a field the sync does not name is a build error and
// never an offset a caller adds to a block.
template <class Record, class Field, class Sync>
consteval size_t synced_offset(Sync sync, Field Record::*member)
{
    Record record {};
    SyncOffsetProbe<Field> probe(&(record.*member));
    sync(probe, record);
    return probe.offset() == SIZE_MAX ? field_not_in_the_records_sync() : probe.offset();
}

} // namespace plat
