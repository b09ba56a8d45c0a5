/*
 * Finds where Markdown documents say a function or a module lives, and checks those places against
 * the source tree under a root. doc_places and doc_table_owners scan document text into DocPlace
 * and DocOwner records, and doc_comment_owners scans source comments into DocOwner records; each
 * record carries a 1-based line. doc_check_places and doc_check_owners then turn each record that
 * the tree does not bear out into one "FILE:LINE: ..." message. doc_layered_folders lists the
 * folders of runtime libraries that hold a layers entry, and doc_table_names_folder tells whether
 * a layout table mentions a given folder. File-system errors are taken into error_code rather than
 * thrown.
 */
#include "tests/docs/doc_places.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The characters of a C++ identifier, used for every whole-word test; the cast keeps isalnum
// defined for bytes above 127.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

int line_at(std::string_view text, size_t pos)
{
    // One plus the newlines before pos, so any pos on the first line gives 1; pos must not pass
    // text.size().
    return 1 + int(std::count(text.begin(), text.begin() + long(pos), '\n'));
}

std::string read_file(const fs::path& path)
{
    // A path that cannot be opened leaves nothing to copy, so the text comes back empty and
    // defines() finds nothing in it.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t skip_blanks(std::string_view s, size_t at)
{
    // Newlines count as blanks too, which lets doc_places join two spans across lines.
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at])))
        ++at;
    return at;
}

// The span between the backtick at `at` and its mate, or npos when there is none.
std::string_view span_at(std::string_view s, size_t at)
{
    size_t end = s.find('`', at + 1);
    // A backtick without a mate gives a default view whose data() is null, which doc_places tests;
    // "``" gives an empty view that points into s, so the two cases stay apart.
    return end == std::string_view::npos ? std::string_view() : s.substr(at + 1, end - at - 1);
}

bool is_call_span(std::string_view span)
{
    // At least one name character must precede "()": "run()" and "Cls::run()" pass, "()" and
    // "f(x)" do not.
    if (span.size() < 3 || !span.ends_with("()"))
        return false;
    span.remove_suffix(2);
    return std::all_of(
        span.begin(), span.end(), [](char c) { return is_word_char(c) || c == ':'; });
}

bool is_source_path(std::string_view span)
{
    static const std::string_view kRoots[]
        = { "runtime/", "platform/", "drivers/", "typing/", "tools/" };
    bool rooted = std::any_of(std::begin(kRoots), std::end(kRoots),
        [&](std::string_view r) { return span.starts_with(r); });
    // Any space or backtick rejects the span, so "runtime/a b.cpp" is no source path.
    return rooted && (span.ends_with(".cpp") || span.ends_with(".h"))
        && span.find_first_of(" `") == std::string_view::npos;
}

// Whether line names name as a whole word followed by "(".
bool names_call(std::string_view line, std::string_view name)
{
    for (size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
        size_t after = at + name.size();
        // Whole word only: "foobar(" does not name "foo".
        if ((at > 0 && is_word_char(line[at - 1]))
            || (after < line.size() && is_word_char(line[after])))
            continue;
        // Spaces may stand between the name and "(", so "foo (int)" names foo; a miss resumes at
        // at + 1 to test later occurrences on the line.
        after = after < line.size() ? line.find_first_not_of(' ', after) : after;
        if (after < line.size() && line[after] == '(')
            return true;
    }
    return false;
}

// A definition starts at column 0 and is no declaration ending in ";".
bool defines(std::string_view source, std::string_view name)
{
    // "Cls::run" is searched as "run", which still matches "void Cls::run(" because ':' is no word
    // character.
    if (size_t colon = name.rfind(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    for (size_t start = 0; start < source.size();) {
        size_t stop = std::min(source.find('\n', start), source.size());
        std::string_view line = source.substr(start, stop - start);
        start = stop + 1;
        // Only lines opening at column 0 with a letter, '_' or '[' (an attribute) are tried, so
        // indented lines, comments and preprocessor lines are skipped.
        if (line.empty()
            || !(std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_'
                || line[0] == '['))
            continue;
        // Trailing blanks are trimmed first, so "void f();  " still reads as a declaration.
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.remove_suffix(1);
        if (names_call(line, name) && !line.ends_with(";"))
            return true;
    }
    return false;
}

bool has_module(const fs::path& folder, const std::string& stem)
{
    std::error_code ec;
    // A folder that cannot be opened leaves the iterator at its end, giving false.
    for (fs::recursive_directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        // A file at any depth with either extension counts: stem "mixer" matches
        // runtime/sound/x/mixer.h.
        if (p.stem() == stem && (p.extension() == ".cpp" || p.extension() == ".h"))
            return true;
    }
    return false;
}

bool is_module_stem(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c))
            || std::isdigit(static_cast<unsigned char>(c)) || c == '_';
    });
}

// The lower-case word that ends just before `end`.
std::string_view word_before(std::string_view s, size_t end)
{
    size_t begin = end;
    // Only lowercase letters are taken: "audio_out (`" gives "out", and "v2 (`" gives an empty
    // word.
    while (begin > 0 && std::islower(static_cast<unsigned char>(s[begin - 1])))
        --begin;
    return s.substr(begin, end - begin);
}

} // namespace

std::vector<DocPlace> doc_places(std::string_view markdown)
{
    std::vector<DocPlace> out;
    // Each backtick opens a candidate span, and the search resumes past its mate, so a closing
    // backtick is never taken as an opening one.
    for (size_t at = markdown.find('`'); at != std::string_view::npos;) {
        std::string_view call = span_at(markdown, at);
        size_t next = at + call.size() + 2;
        if (call.data() == nullptr || next > markdown.size())
            break;
        size_t in = skip_blanks(markdown, next);
        // For "`run()` in `runtime/a/b.cpp`": at 0, call "run()", next 7, in 8, tick 11, path
        // "runtime/a/b.cpp", recorded name "run".
        size_t tick = skip_blanks(markdown, in + 2);
        // "in" must be followed by whitespace, so "`f()` inside `x`" is not taken.
        if (is_call_span(call) && markdown.substr(in, 2) == "in" && in + 2 < markdown.size()
            && std::isspace(static_cast<unsigned char>(markdown[in + 2])) && tick < markdown.size()
            && markdown[tick] == '`') {
            std::string_view path = span_at(markdown, tick);
            if (is_source_path(path))
                out.push_back({ std::string(call.substr(0, call.size() - 2)), std::string(path),
                    line_at(markdown, at) });
        }
        at = markdown.find('`', next);
    }
    return out;
}

std::vector<DocOwner> doc_table_owners(const fs::path& root, std::string_view markdown)
{
    std::vector<DocOwner> out;
    for (size_t start = 0; start < markdown.size();) {
        size_t stop = std::min(markdown.find('\n', start), markdown.size());
        std::string_view row = markdown.substr(start, stop - start);
        // Only rows opening with "|" are tried, and every " (`" in a row is, so one row may name
        // several owners.
        for (size_t at = row.find(" (`"); row.starts_with("|") && at != std::string_view::npos;
             at = row.find(" (`", at + 1)) {
            std::string_view library = word_before(row, at);
            // at is the space before "(", so at + 2 is the backtick; "| sound (`mixer`) |" gives
            // library "sound" and module "mixer".
            std::string_view module = span_at(row, at + 2);
            std::error_code ec;
            if (!library.empty() && is_module_stem(module)
                && fs::is_directory(root / "runtime" / library, ec))
                out.push_back(
                    { std::string(library), std::string(module), line_at(markdown, start) });
        }
        start = stop + 1;
    }
    return out;
}

std::vector<DocOwner> doc_comment_owners(std::string_view source)
{
    std::vector<DocOwner> out;
    for (size_t at = source.find("// "); at != std::string_view::npos;
         at = source.find("// ", at + 3)) {
        // Only the 64 characters after "// " are looked at, so a ": " farther on is not found.
        std::string_view rest = source.substr(at + 3, 64);
        size_t colon = rest.find(": ");
        // The text before ": " must itself be a stem: "// sound: mixer plays" gives sound and
        // mixer, while "// Note: x" is skipped for its capital.
        if (colon == std::string_view::npos || !is_module_stem(rest.substr(0, colon)))
            continue;
        size_t end = colon + 2;
        while (end < rest.size() && is_word_char(rest[end]))
            ++end;
        std::string_view module = rest.substr(colon + 2, end - colon - 2);
        // Capitals are word characters for the scan above but fail here, so "mixerA" yields no
        // owner.
        if (is_module_stem(module))
            out.push_back(
                { std::string(rest.substr(0, colon)), std::string(module), line_at(source, at) });
    }
    return out;
}

std::vector<std::string> doc_check_places(
    const fs::path& root, std::string_view file, const std::vector<DocPlace>& places)
{
    std::vector<std::string> out;
    for (const DocPlace& p : places)
        if (!defines(read_file(root / p.path), p.name))
            out.push_back(std::string(file) + ":" + std::to_string(p.line) + ": `" + p.name
                + "()` is not defined in `" + p.path + "`");
    return out;
}

std::vector<std::string> doc_check_owners(
    const fs::path& root, std::string_view file, const std::vector<DocOwner>& owners)
{
    std::vector<std::string> out;
    for (const DocOwner& o : owners) {
        std::error_code ec;
        if (!fs::is_directory(root / "runtime" / o.library, ec)
            || !has_module(root / "runtime" / o.library, o.module))
            out.push_back(std::string(file) + ":" + std::to_string(o.line) + ": " + o.library
                + " has no module `" + o.module + "`");
    }
    return out;
}

std::vector<std::string> doc_layered_folders(const fs::path& root)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const fs::directory_entry& lib : fs::directory_iterator(root / "runtime", ec)) {
        // A file or a folder named layers marks the library; the inner loop then lists only its
        // subfolders.
        if (!fs::exists(lib.path() / "layers", ec))
            continue;
        for (const fs::directory_entry& e : fs::directory_iterator(lib.path(), ec))
            if (e.is_directory(ec))
                out.push_back("runtime/" + lib.path().filename().string() + "/"
                    + e.path().filename().string());
    }
    // Sorted so the result does not depend on the order in which directories are read.
    std::sort(out.begin(), out.end());
    return out;
}

bool doc_table_names_folder(std::string_view table, std::string_view folder)
{
    if (table.find("`" + std::string(folder) + "/`") != std::string_view::npos)
        return true;
    size_t slash = folder.rfind('/');
    // For "runtime/sound/voices" the row head is "| `runtime/sound/` |", and that row must hold
    // "`voices/`".
    const std::string row_head = "| `" + std::string(folder.substr(0, slash)) + "/` |";
    size_t row = table.find(row_head);
    if (row == std::string_view::npos)
        return false;
    // With no newline after the row, substr clamps the count and takes the rest of the table.
    std::string_view line = table.substr(row, table.find('\n', row) - row);
    return line.find("`" + std::string(folder.substr(slash + 1)) + "/`") != std::string_view::npos;
}
