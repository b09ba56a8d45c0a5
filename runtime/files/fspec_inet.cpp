/*
 * Keeps an Internet fspec as a single URL text with no stored parts. The name is whatever follows
 * the last '/' or '\' before any '?', and the folder is everything up to and including that
 * separator. Each getter and setter recomputes this split with inet_name_start and rebuilds the
 * text by splicing the new part against the kept one, within kUrlMax. The comparisons read the
 * other spec's parts through its virtual getters. The file also has helpers that test a URL's
 * scheme against flags and turn a local file: URL into a decoded path.
 */
#include "runtime/files/fspec_inet.h"

#include "runtime/base/errcode.h"
#include "runtime/base/str.h"
#include "runtime/base/url.h"
#include "runtime/files/fspec_text.h"

#include <strings.h>

static const char kInternetRoot[] = "Internet";
static const char kUnknown[] = "Unknown";
constexpr size_t kUrlMax = kUrlBufferSize - 1;

InetFileSpec* fspec_as_inet(FileSpec* fspec)
{
    return fspec && fspec->kind() == kSpecInet ? static_cast<InetFileSpec*>(fspec) : nullptr;
}

const InetFileSpec* fspec_as_inet(const FileSpec* fspec)
{
    return fspec && fspec->kind() == kSpecInet ? static_cast<const InetFileSpec*>(fspec) : nullptr;
}

size_t inet_name_start(const std::string& url)
{
    size_t start = 0;
    for (const char* p = url.c_str(); *p && *p != '?'; p = str_next_char(p))
        if (str_is_single_byte(p) && (*p == '/' || *p == '\\'))
            start = size_t(p - url.c_str()) + 1;
    return start;
}

bool inet_url_has_scheme(const char* text, int flags)
{
    static const struct {
        int flag;
        const char* name;
    } kSchemes[] = { { kUrlHttp, "http" }, { kUrlFile, "file" }, { kUrlHttps, "https" },
        { kUrlJavascript, "javascript" } };
    // A relative URL has no scheme and always gives false. Only the schemes whose flags are set
    // are tried, ignoring case.
    if (!url_is_absolute(text))
        return false;
    char scheme[16];
    url_scheme(text, scheme, sizeof scheme);
    for (const auto& s : kSchemes)
        if ((flags & s.flag) && strcasecmp(scheme, s.name) == 0)
            return true;
    return false;
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 lowercases 'A'–'F'; digits were handled above.
    c = char(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool inet_file_url_path(const char* url, std::string& path)
{
    path.clear();
    if (!url_is_file(url))
        return false;
    // This steps past the five characters of "file:" that url_is_file accepted.
    const char* rest = url + 5;
    if (rest[0] == '/' && rest[1] == '/') {
        const char* host = rest + 2;
        const char* end = host;
        while (*end && *end != '/' && *end != '\\')
            ++end;
        std::string name(host, end);
        // An empty host or "localhost" counts as local; any other host is refused with an empty
        // path.
        if (!name.empty() && strcasecmp(name.c_str(), "localhost") != 0)
            return false;
        rest = end;
    }
    bool drive
        = (rest[0] == '/' || rest[0] == '\\') && rest[1] && (rest[2] == ':' || rest[2] == '|');
    if (drive)
        ++rest;
    for (const char* p = rest; *p; ++p) {
        // A '%' without two valid hex digits is copied as it is. A NUL after it gives -1, so the
        // scan never reads past the end.
        int high = p[0] == '%' ? hex_digit(p[1]) : -1;
        int low = high >= 0 ? hex_digit(p[2]) : -1;
        if (low >= 0) {
            path += char(high * 16 + low);
            p += 2;
        } else {
            path += *p;
        }
    }
    if (drive && path.size() > 1 && path[1] == '|')
        path[1] = ':';
    return !path.empty();
}

int inet_spec_set_url(InetFileSpec& fspec, const char* url)
{
    // A null URL stores "". A URL longer than kUrlMax is rejected by the checked setter.
    return str_holder_set_checked(fspec.text, url ? url : "", int(kUrlMax));
}

InetFileSpec::InetFileSpec() { str_holder_init(text); }

InetFileSpec::~InetFileSpec() { str_holder_destroy(text); }

void InetFileSpec::reset() { str_holder_clear(text); }

int InetFileSpec::make_temp_name()
{
    reset();
    return kErrOk;
}

int InetFileSpec::display_text(char* buffer, int size, int form) const
{
    // A form outside the known range returns 0 and leaves the buffer untouched.
    if (form < 0 || form > kDisplayPlain)
        return kErrOk;
    if (form == kDisplayRoot) {
        fspec_copy_text(buffer, size, kInternetRoot);
        return kErrOk;
    }
    std::string url = str_holder_string(text);
    std::string shown = form == kDisplayName ? url.substr(inet_name_start(url)) : url;
    if (form == kDisplayMenu)
        shown = fspec_abbreviate_text(shown, size, kSplitAtBackslash);
    // An empty URL or empty name is shown as "Unknown" rather than as blank.
    fspec_copy_text(buffer, size, shown.empty() ? kUnknown : shown);
    return kErrOk;
}

int InetFileSpec::set_from_fileref(FileRef* ref, int* changed)
{
    std::string url;
    // When the reference yields no text, the result is 0 and the URL stays as it was.
    if (!fspec_fileref_text(ref, changed, url))
        return kErrOk;
    return inet_spec_set_url(*this, url.c_str());
}

int InetFileSpec::set_folder(const char* folder)
{
    std::string url = str_holder_string(text);
    // The current name is kept and everything before it is replaced. A result over kUrlMax returns
    // kErrBadValue with the text unchanged.
    std::string joined = std::string(folder ? folder : "") + url.substr(inet_name_start(url));
    if (joined.size() > kUrlMax)
        return kErrBadValue;
    return str_holder_set(text, joined.c_str());
}

int InetFileSpec::get_folder(char* buffer, int size) const
{
    std::string url = str_holder_string(text);
    std::string folder = url.substr(0, inet_name_start(url));
    fspec_copy_text(buffer, size, folder);
    return folder.empty() ? kErrPartMissing : kErrOk;
}

int InetFileSpec::get_root(char* buffer, int size) const
{
    fspec_copy_text(buffer, size, kInternetRoot);
    return kErrOk;
}

int InetFileSpec::set_name(const char* name)
{
    std::string url = str_holder_string(text);
    std::string joined = url.substr(0, inet_name_start(url)) + (name ? name : "");
    // Too long here answers kErrPartMissing, again leaving the text unchanged.
    if (joined.size() > kUrlMax)
        return kErrPartMissing;
    return str_holder_set(text, joined.c_str());
}

int InetFileSpec::get_name(char* buffer, int size) const
{
    std::string url = str_holder_string(text);
    std::string name = url.substr(inet_name_start(url));
    fspec_copy_text(buffer, size, name);
    return name.empty() ? kErrPartMissing : kErrOk;
}

// The part of another fspec that a comparison reads; "" for null or a fspec without it.
static std::string part_of(
    const FileSpec* other, int (FileSpec::*getter)(char* buffer, int size) const)
{
    std::string part;
    if (other)
        fspec_read_part(*other, getter, part);
    return part;
}

int InetFileSpec::same_folder(const FileSpec* other) const
{
    // A spec with no path text cannot match. A null other is compared as an empty folder, so an
    // empty folder here matches null.
    if (other != nullptr && !other->path_holder())
        return 0;
    std::string mine = part_of(this, &FileSpec::get_folder);
    std::string theirs = part_of(other, &FileSpec::get_folder);
    return str_compare_nocase(mine.c_str(), theirs.c_str()) == 0 ? 1 : 0;
}

int InetFileSpec::same_name(const FileSpec* other) const
{
    if (other != nullptr && !other->path_holder())
        return 0;
    std::string mine = part_of(this, &FileSpec::get_name);
    std::string theirs = part_of(other, &FileSpec::get_name);
    return str_compare_nocase(mine.c_str(), theirs.c_str()) == 0 ? 1 : 0;
}

int InetFileSpec::same_extension(const FileSpec* other) const
{
    // Only emptiness is compared: 1 when both texts are empty or both are not. The extensions
    // themselves are not read.
    const StringHolder* theirs = other ? other->path_holder() : nullptr;
    if (other != nullptr && theirs == nullptr)
        return 0;
    bool mine_empty = !str_holder_not_empty(text);
    bool theirs_empty = theirs == nullptr || !str_holder_not_empty(*theirs);
    return mine_empty == theirs_empty ? 1 : 0;
}

FileRefItem* InetFileSpec::new_fileref_item() const
{
    return provider<FileRefServices>().new_url_item(str_holder_string(text).c_str());
}
