// The packet of values that calls between the runtime and an authoring window carry:
//   i32 code (a call: the function id; a result: its code), i32 total size, i32 count n,
//   u32 three tokens (opaque to the receiver: ids of the caller's pending call), then
//   max(n, 1) 16-byte values, then the texts they refer to, each with its NUL.
// Inline strings, integers and reals travel as they are; other strings go to the text area
// (storage 5, the i32 at +8 the text's offset in the packet); a symbol travels as its name
// (type 20), a rect, point or list as its literal text (type 19). A packet is untrusted: it is
// checked against the bytes received before any value is read.
#pragma once
#include "runtime/calc/values/value.h"

#include <cstdint>
#include <span>
#include <vector>

constexpr uint32_t kLinkHeaderSize = 24;
constexpr int kLinkValueSize = 16;
constexpr uint8_t kLinkStoreText = 5;
constexpr uint8_t kLinkTypeSymbol = 20;
constexpr uint8_t kLinkTypeLiteral = 19;

// Result codes of the link.
enum : int {
    kLinkOk = 0,
    kLinkNoMemory = 11,
    kLinkFailed = 18,
    kLinkBadType = 52,
};

struct LinkHeader {
    int32_t code = 0;
    uint32_t size = 0;
    uint32_t count = 0;
    uint32_t tokens[3] = {};
};

// The packet of the values: 0, 11 without memory, 52 for a value that cannot travel (a
// reference or anything but a string, integer, real, symbol, rect, point or list).
[[nodiscard]] int link_pack(
    const LinkHeader& header, const ScriptValue* values, int count, std::vector<uint8_t>& out);
// The header of received bytes: 0, or 18 when the bytes cannot be such a packet (shorter than
// the header, a size that is not theirs, more values than fit).
[[nodiscard]] int link_read_header(std::span<const uint8_t> bytes, LinkHeader& out);
// The values, each owned by out (freed by the caller, also on failure): 0, or 18 for a text
// outside the text area or without its NUL, an unknown type or storage, or a literal that
// does not give a rect, point or list (evaluated for context_icon, assignments refused).
[[nodiscard]] int link_unpack(
    std::span<const uint8_t> bytes, uint32_t context_icon, std::vector<ScriptValue>& out);
