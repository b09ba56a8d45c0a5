// The memory stream a download fills: a zero-filled movable block that grows as bytes arrive
// (to the size the server announced when it announces one, else by doubling, at least 1024
// bytes a step) and is handed over whole at the end.
#pragma once
#include "platform/net/downloader.h"
#include "runtime/base/mem.h"

#include <cstdint>

class MemStream final : public plat::NetTarget {
public:
    MemStream() = default;
    ~MemStream() override;
    MemStream(const MemStream&) = delete;
    MemStream& operator=(const MemStream&) = delete;

    // A new block of initial bytes; false without memory.
    bool open(size_t initial);
    bool write(const uint8_t* bytes, size_t size) override;
    // Grows the block to hold bytes in all at once (a size announced before the data); false
    // when memory runs out, and the stream goes on as it was.
    bool reserve(size_t bytes);
    // The size a download announced before its first byte, taken at once when it is within
    // the download's limit (a larger one fails the transfer, so it is not taken).
    void take_announced(int64_t total, int64_t limit);
    // Hands the block and the bytes written to the caller, who owns them; the stream is empty.
    void take(MemHandle* block, int64_t* size);
    int64_t size() const { return size_; }
    MemHandle block() const { return block_; }

private:
    MemHandle block_ {};
    int64_t size_ = 0;
};
