// The colours drawn by name, as 0x00BBGGRR values. In a namespace of their own: files take the
// names they draw with (`using rgb::kBlack;`), so a file's own colour names never collide.
#pragma once
#include <cstdint>

namespace rgb {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGrey = 0x7F7F7F;

} // namespace rgb
