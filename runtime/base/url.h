// Classification of addresses for the internet file layer: the scheme of a text, whether it
// names a local file, and whether it is an absolute address. Texts are bytes; nothing here
// reaches the network.
#pragma once
#include <cstddef>

// The characters before a colon that comes before any of # / ; ? (control characters and bytes
// of 0x80 or above skipped, at most size - 1 kept) into out; "" when # / ; ? or the end comes
// first. The length written.
int url_scheme(const char* text, char* out, int size);
// True when the text begins with "file:" in any case.
bool url_is_file(const char* text);
// True for a javascript: address; otherwise true only when a colon comes before any slash, the
// address is a file: address or the colon is followed by two slashes, and the host part after
// them (or after the colon) ends at the end, a slash or a backslash (not at # ; or ?).
bool url_is_absolute(const char* text);
