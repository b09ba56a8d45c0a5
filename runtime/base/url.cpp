/*
 * Finds the scheme before a colon and sorts texts into file addresses and absolute addresses. It
 * does this by scanning their bytes, with no decoding.
 */
#include "runtime/base/url.h"

#include <cstring>
#include <strings.h>

static bool ends_scheme(char c) { return c == '#' || c == '/' || c == ';' || c == '?'; }

int url_scheme(const char* text, char* out, int size)
{
    if (!out || size <= 0)
        return 0;
    out[0] = '\0';
    if (!text)
        return 0;
    const char* p = text;
    while (*p && *p != ':' && !ends_scheme(*p))
        ++p;
    if (*p != ':')
        return 0;
    int length = 0;
    for (const char* c = text; c < p && length < size - 1; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte >= 0x7F)
            continue;
        out[length++] = *c;
    }
    out[length] = '\0';
    return length;
}

bool url_is_file(const char* text) { return text && strncasecmp(text, "file:", 5) == 0; }

bool url_is_absolute(const char* text)
{
    if (!text)
        return false;
    char scheme[32];
    // Schemes longer than 31 characters are cut, and the comparison below ignores case.
    url_scheme(text, scheme, sizeof scheme);
    if (strcasecmp(scheme, "javascript") == 0)
        return true;
    const char* colon = std::strchr(text, ':');
    const char* slash = std::strchr(text, '/');
    if (!colon || (slash && slash < colon))
        return false;
    const char* host = colon + 1;
    if (host[0] == '/' && host[1] == '/')
        host += 2;
    else if (!url_is_file(text))
        return false;
    while (*host && *host != '/' && *host != '\\') {
        if (*host == '#' || *host == ';' || *host == '?')
            return false;
        ++host;
    }
    return true;
}
