/*
 * Tests address classification. url_scheme copies the text before the colon, url_is_file and
 * url_is_absolute classify an address, and inet_url_has_scheme tests it against a set of kUrl
 * flags. Every case in the table runs in one loop, with its name as the trace.
 */
#include "runtime/base/url.h"
#include "runtime/files/fspec_inet.h"

#include <gtest/gtest.h>

struct UrlCase {
    const char* name;
    const char* text;
    const char* scheme;
    bool is_file;
    bool absolute;
};

// A scheme is found only when no slash or question mark comes before the colon, and its case is
// kept. Absolute needs two slashes and a host not ended by ?, # or ;, but the file and javascript
// cases here count as absolute without them. Control and high bytes are left out of the scheme.
static const UrlCase kUrlCases[] = {
    { "web address", "http://example.test/a/b.txt", "http", false, true },
    { "host only", "https://example.test", "https", false, true },
    { "question mark after the host", "http://example.test?x=1", "http", false, false },
    { "hash after the host", "http://host#top", "http", false, false },
    { "semicolon after the host", "http://host;type=a", "http", false, false },
    { "backslash ends the host", "http://host\\page", "http", false, true },
    { "file with a drive", "file:c:\\x", "file", true, true },
    { "file in capitals", "FILE:///tmp/x", "FILE", true, true },
    { "no two slashes", "news:abc", "news", false, false },
    { "mail address", "mailto:x", "mailto", false, false },
    { "javascript any case", "JavaScript:go()", "JavaScript", false, true },
    { "slash before the colon", "dir/a:b", "", false, false },
    { "relative path", "pages/intro.htm", "", false, false },
    { "query before the colon", "a?b:c", "", false, false },
    { "no colon", "plain", "", false, false },
    { "empty", "", "", false, false },
    { "control and high bytes skipped",
        "h\x01t\xe9"
        "tp://h",
        "http", false, true },
};

TEST(Url, SchemeFileAndAbsolute)
{
    for (const UrlCase& c : kUrlCases) {
        SCOPED_TRACE(c.name);
        char scheme[16];
        url_scheme(c.text, scheme, sizeof scheme);
        EXPECT_STREQ(scheme, c.scheme);
        EXPECT_EQ(url_is_file(c.text), c.is_file);
        EXPECT_EQ(url_is_absolute(c.text), c.absolute);
    }
}

TEST(Url, SchemeIsCutToTheBuffer)
{
    char scheme[4];
    // A buffer of 4 takes three characters and the NUL, and the return is the number of characters
    // copied.
    EXPECT_EQ(url_scheme("abcdef://x", scheme, sizeof scheme), 3);
    EXPECT_STREQ(scheme, "abc");
}

TEST(Url, HasSchemeByFlags)
{
    struct Case {
        const char* text;
        int flags;
        bool expected;
    };
    // Scheme matches ignore case, https needs its own flag apart from http, and the address must
    // also be absolute to match.
    static const Case kCases[] = {
        { "http://h/a", kUrlHttp, true },
        { "HTTP://h/a", kUrlHttp, true },
        { "https://h/a", kUrlHttp, false },
        { "https://h/a", kUrlHttp | kUrlHttps, true },
        { "file:///tmp/a", kUrlFile, true },
        { "file:///tmp/a", kUrlHttp, false },
        { "javascript:go()", kUrlJavascript, true },
        { "ftp://h/a", kUrlHttp | kUrlFile | kUrlHttps | kUrlJavascript, false },
        { "http:h", kUrlHttp, false }, // not an absolute address
        { "c:\\dir\\a.txt", kUrlHttp | kUrlFile, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(inet_url_has_scheme(c.text, c.flags), c.expected);
    }
}
