// Pieces of the end-to-end tests' descriptions that several tests share.
#pragma once

// Record 100: a magenta 8 x 8 picture, for a display or interaction that must show.
inline constexpr const char* kMagentaSquare = R"(record 100 52 zlib
    pic header 0 0 8 8
    pic fill-color 255 0 255
    pic line-color 255 0 255
    pic rect 0 0 8 8
end
)";
