#include "tests/docs/doc_names.h"

#include "runtime/base/trace.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A backticked path starting with one of these is a file or folder of the repository.
constexpr std::string_view kPathPrefixes[] = { "runtime/", "platform/", "typing/", "tools/",
    "tests/", "bench/", "fuzz/", "drivers/", "assets/", "docs/", "cmake/", "resources/", ".ci/" };

// The folders whose words a name may be; resources/ holds the message and dialog sources.
constexpr const char* kSourceFolders[] = { "runtime", "platform", "typing", "tools", "drivers",
    "bench", "fuzz", "tests", "resources" };

// Text files among them; data (pictures, sounds, movies, record files) is skipped unread.
constexpr std::string_view kSourceExtensions[] = { ".h", ".hpp", ".c", ".cpp", ".inc", ".py",
    ".txt", ".cmake", ".rsrc", ".script", ".pmd", ".sh" };

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_word_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }

bool starts_with_any(std::string_view s, const auto& prefixes)
{
    return std::any_of(std::begin(prefixes), std::end(prefixes),
        [&](std::string_view p) { return s.starts_with(p); });
}

// A component written in capitals stands for what the reader fills in (`fuzz/NAME.cpp`); the
// capitals of README.md are a real name.
bool has_placeholder(std::string_view path)
{
    size_t at = 0;
    while (at < path.size()) {
        size_t end = std::min(path.find('/', at), path.size());
        std::string_view part = path.substr(at, end - at);
        std::string_view stem = part.substr(0, part.find('.'));
        bool capitals = !stem.empty() && std::isupper(static_cast<unsigned char>(stem[0]))
            && std::all_of(stem.begin(), stem.end(), [](char c) {
                   return std::isupper(static_cast<unsigned char>(c))
                       || std::isdigit(static_cast<unsigned char>(c)) || c == '_';
               });
        if (capitals && stem != "README")
            return true;
        at = end + 1;
    }
    return false;
}

// The path a span names, or "" when it names none: its first word, `./dev` as `dev`.
std::string path_of(std::string_view span)
{
    std::string_view word = span.substr(0, span.find(' '));
    bool top_level = word.starts_with("./");
    if (top_level)
        word.remove_prefix(2);
    if (!top_level && !starts_with_any(word, kPathPrefixes))
        return "";
    while (
        !word.empty() && std::string_view(":,;.)'\"").find(word.back()) != std::string_view::npos)
        word.remove_suffix(1);
    // A place in the file (`runtime/base/trace.h:43`, `...:43-60`) names the file.
    if (size_t colon = word.rfind(':'); colon != std::string_view::npos
        && word.find_first_not_of("0123456789-", colon + 1) == std::string_view::npos)
        word = word.substr(0, colon);
    if (word.empty() || has_placeholder(word))
        return "";
    return std::string(word);
}

// The function a span calls at its start (`ns::name<T>(...)`), or "".
std::string call_of(std::string_view span)
{
    size_t at = 0;
    std::string_view name;
    for (;;) {
        if (at >= span.size() || !is_word_start(span[at]))
            return "";
        size_t start = at;
        while (at < span.size() && is_word_char(span[at]))
            at++;
        name = span.substr(start, at - start);
        if (span.substr(at, 2) != "::")
            break;
        at += 2;
    }
    if (at < span.size() && span[at] == '<') {
        at = span.find('>', at);
        if (at == std::string_view::npos)
            return "";
        at++;
    }
    return at < span.size() && span[at] == '(' ? std::string(name) : "";
}

// A snake_case name: one word with an underscore between letters or digits and some small
// letter, so that environment variables and message names (`WM_PAINT`) are not taken.
bool is_snake_name(std::string_view span)
{
    if (span.empty() || !is_word_start(span[0])
        || !std::all_of(span.begin(), span.end(), is_word_char))
        return false;
    bool inner_underscore = false;
    for (size_t i = 1; i + 1 < span.size(); ++i)
        inner_underscore |= span[i] == '_' && span[i - 1] != '_' && span[i + 1] != '_';
    return inner_underscore && std::any_of(span.begin(), span.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c));
    });
}

// A module's prefix (`xmo_`, `plugin_dict_`): some word of the sources must begin with it.
bool is_prefix(std::string_view span)
{
    return span.size() >= 3 && span.back() == '_'
        && std::islower(static_cast<unsigned char>(span[0]))
        && std::all_of(span.begin(), span.end(), [](char c) {
               return std::islower(static_cast<unsigned char>(c))
                   || std::isdigit(static_cast<unsigned char>(c)) || c == '_';
           });
}

// A file named without its folder (`app_hooks.cpp`): it must be somewhere in the sources.
bool is_source_file_name(std::string_view span)
{
    size_t dot = span.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    std::string_view ext = span.substr(dot);
    return (ext == ".h" || ext == ".cpp" || ext == ".c")
        && std::all_of(span.begin(), span.begin() + ptrdiff_t(dot), is_word_char);
}

std::string collapse_blanks(std::string_view s)
{
    std::string out;
    for (char c : s) {
        bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

bool ends_with_word(std::string_view before, std::string_view word)
{
    size_t end = before.size();
    while (end > 0 && (before[end - 1] == ' ' || before[end - 1] == '\n'))
        end--;
    if (end == before.size() || end < word.size())
        return false;
    std::string_view last = before.substr(end - word.size(), word.size());
    bool whole = end == word.size() || !is_word_char(before[end - word.size() - 1]);
    return whole && std::equal(last.begin(), last.end(), word.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

bool starts_with_word(std::string_view after, std::string_view word)
{
    size_t at = 0;
    while (at < after.size() && (after[at] == ' ' || after[at] == '\n'))
        at++;
    return at > 0 && after.substr(at).starts_with(word)
        && (at + word.size() == after.size() || !is_word_char(after[at + word.size()]));
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// A paragraph: lines outside fenced blocks up to a blank line.
struct Paragraph {
    std::string text;
    int first_line = 0;
};

// Whether the span at pos lies in the first cell of a table row whose header's first cell is
// "statement" (the piece maker's tables of statements).
bool in_statement_cell(const std::string& text, size_t pos)
{
    size_t line_start = text.rfind('\n', pos);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    std::string_view line = std::string_view(text).substr(line_start);
    line = line.substr(0, line.find('\n'));
    if (!line.starts_with("|"))
        return false;
    size_t second_bar = line.find('|', 1);
    if (second_bar != std::string_view::npos && pos - line_start > second_bar)
        return false;
    // The header is the first line of the run of table lines.
    size_t header = line_start;
    while (header > 0) {
        size_t prev = text.rfind('\n', header - 2);
        prev = prev == std::string::npos ? 0 : prev + 1;
        if (text[prev] != '|')
            break;
        header = prev;
    }
    if (header == line_start)
        return false;
    std::string_view head = std::string_view(text).substr(header + 1);
    return trim(head.substr(0, head.find('|'))) == "statement";
}

void add_span(std::vector<DocName>& out, const std::string& span, std::string_view before,
    std::string_view after, bool statement_cell, int line, DocStatements statements)
{
    if (span.starts_with("STORVEL_TRACE=")) {
        std::string_view list = std::string_view(span).substr(14);
        while (!list.empty()) {
            std::string_view name = list.substr(0, list.find(','));
            // A name in capitals (CHANNELS) stands for the reader's choice.
            if (!name.empty() && !has_placeholder(name))
                out.push_back({ DocNameKind::kTraceChannel, std::string(name), line });
            list.remove_prefix(std::min(list.size(), name.size() + 1));
        }
        return;
    }
    bool lower_word = !span.empty() && std::all_of(span.begin(), span.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c));
    });
    if (lower_word && ends_with_word(before, "channel")) {
        out.push_back({ DocNameKind::kTraceChannel, span, line });
        return;
    }
    if (statements == DocStatements::kCheck
        && (statement_cell || starts_with_word(after, "statement"))) {
        out.push_back({ DocNameKind::kStatement, span.substr(0, span.find(' ')), line });
        return;
    }
    if (std::string path = path_of(span); !path.empty()) {
        out.push_back({ DocNameKind::kPath, path, line });
        return;
    }
    if (is_source_file_name(span)) {
        out.push_back({ DocNameKind::kPath, span, line });
        return;
    }
    if (std::string call = call_of(span); !call.empty()) {
        out.push_back({ DocNameKind::kIdentifier, call, line });
        return;
    }
    if (is_snake_name(span) || is_prefix(span))
        out.push_back({ DocNameKind::kIdentifier, span, line });
}

void scan_paragraph(const Paragraph& p, DocStatements statements, std::vector<DocName>& out)
{
    const std::string& t = p.text;
    size_t at = 0;
    while ((at = t.find('`', at)) != std::string::npos) {
        size_t ticks = t.find_first_not_of('`', at) - at;
        size_t open_end = at + ticks;
        // The span closes at the next run of exactly as many backticks.
        size_t close = open_end;
        for (;;) {
            close = t.find('`', close);
            if (close == std::string::npos)
                break;
            size_t run = std::min(t.find_first_not_of('`', close), t.size()) - close;
            if (run == ticks)
                break;
            close += run;
        }
        if (close == std::string::npos) {
            at = open_end; // unmatched: literal backticks
            continue;
        }
        int line = p.first_line + int(std::count(t.begin(), t.begin() + ptrdiff_t(at), '\n'));
        std::string span = collapse_blanks(std::string_view(t).substr(open_end, close - open_end));
        add_span(out, span, std::string_view(t).substr(0, at),
            std::string_view(t).substr(close + ticks), in_statement_cell(t, at), line, statements);
        at = close + ticks;
    }
}

// The file's bytes in buffer, grown as needed and never cleared. Read without a stream: under
// the sanitizers a stream's buffer for each of two thousand files cost most of the run.
std::string_view read_into(const fs::path& path, std::string& buffer)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return {};
    size_t size = 0;
    for (;;) {
        if (buffer.size() - size < 65536)
            buffer.resize(std::max<size_t>(buffer.size() * 2, 1 << 20));
        ssize_t got = read(fd, buffer.data() + size, buffer.size() - size);
        if (got <= 0)
            break;
        size += size_t(got);
    }
    close(fd);
    return std::string_view(buffer).substr(0, size);
}

// The names of the piece maker's statement tables: rows `{ "name", handler }` of its
// Statement and Content arrays.
void read_statements(const fs::path& folder, std::unordered_set<std::string>& out)
{
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        std::string file = e.path().filename().string();
        if (!file.starts_with("pm_desc") || e.path().extension() != ".cpp")
            continue;
        std::string buffer;
        std::string text(read_into(e.path(), buffer));
        for (std::string_view table : { "const Statement k", "const Content k" }) {
            size_t at = 0;
            while ((at = text.find(table, at)) != std::string::npos) {
                size_t end = text.find("\n};", at);
                if (text.find("[] = {", at) > end)
                    break;
                for (size_t row = text.find("{ \"", at); row < end; row = text.find("{ \"", row)) {
                    row += 3;
                    out.insert(text.substr(row, text.find('"', row) - row));
                }
                at = end;
            }
        }
    }
}

bool path_exists(const fs::path& root, const std::string& name)
{
    std::error_code ec;
    if (name.find('/') == std::string::npos && is_source_file_name(name))
        return false; // a bare file name: looked up among the sources' names
    if (name.find('*') != std::string::npos) {
        fs::path pattern = root / name;
        for (const fs::directory_entry& e : fs::directory_iterator(pattern.parent_path(), ec))
            if (fnmatch(pattern.filename().c_str(), e.path().filename().c_str(), 0) == 0)
                return true;
        return false;
    }
    if (fs::exists(root / name, ec))
        return true;
    // A module named by its stem (`runtime/base/module_bus`).
    for (const char* ext : { ".h", ".cpp", ".c" })
        if (fs::exists(root / (name + ext), ec))
            return true;
    return false;
}

// Adds the words of text that want names, and the prefixes (`xmo_`) a word begins with.
void take_words(std::string_view s, const std::unordered_set<std::string_view>& want,
    std::unordered_set<std::string>& words)
{
    for (size_t at = 0; at < s.size();) {
        if (!is_word_start(s[at])) {
            at++;
            continue;
        }
        size_t start = at;
        while (at < s.size() && is_word_char(s[at]))
            at++;
        std::string_view word = s.substr(start, at - start);
        if (auto found = want.find(word); found != want.end())
            words.insert(std::string(*found));
        for (size_t u = word.find('_', 1); u != std::string_view::npos && u + 1 < word.size();
             u = word.find('_', u + 1))
            if (auto found = want.find(word.substr(0, u + 1)); found != want.end())
                words.insert(std::string(*found));
    }
}

bool name_exists(const DocTree& tree, const DocName& n)
{
    switch (n.kind) {
    case DocNameKind::kPath: return path_exists(tree.root, n.name) || tree.words.count(n.name);
    case DocNameKind::kIdentifier: return tree.words.count(n.name) != 0;
    case DocNameKind::kTraceChannel:
        return std::any_of(std::begin(kTraceRows), std::end(kTraceRows),
            [&](const TraceRow& row) { return n.name == row.name; });
    case DocNameKind::kStatement: return tree.statements.count(n.name) != 0;
    }
    return false;
}

} // namespace

std::vector<DocName> doc_names(std::string_view markdown, DocStatements statements)
{
    std::vector<DocName> out;
    Paragraph p;
    bool fenced = false;
    int line = 0;
    auto flush = [&] {
        if (!p.text.empty())
            scan_paragraph(p, statements, out);
        p = {};
    };
    while (!markdown.empty()) {
        line++;
        size_t end = std::min(markdown.find('\n'), markdown.size());
        std::string_view text = markdown.substr(0, end);
        markdown.remove_prefix(std::min(markdown.size(), end + 1));
        std::string_view bare = trim(text);
        if (bare.starts_with("```") || bare.starts_with("~~~")) {
            flush();
            fenced = !fenced;
            continue;
        }
        if (fenced)
            continue;
        if (bare.empty()) {
            flush();
            continue;
        }
        if (p.text.empty())
            p.first_line = line;
        else
            p.text += '\n';
        p.text += bare;
    }
    flush();
    return out;
}

DocTree doc_tree_read(const fs::path& root, const std::unordered_set<std::string>& wanted)
{
    DocTree tree;
    tree.root = root;
    // Looked up by view, so that no word of the sources is copied unless it is wanted.
    std::unordered_set<std::string_view> want(wanted.begin(), wanted.end());
    const fs::path own_folder = root / "tests" / "docs";
    std::string buffer;
    std::error_code ec;
    for (const char* folder : kSourceFolders) {
        for (fs::recursive_directory_iterator it(root / folder, ec), end; it != end;
             it.increment(ec)) {
            if (it->path() == own_folder) {
                it.disable_recursion_pending(); // this test's own cases name what is gone
                continue;
            }
            if (!it->is_regular_file(ec))
                continue;
            std::string ext = it->path().extension().string();
            // A bare file name names this one, as a module's stem does (`edit_state`, whose
            // source has no header to be included by).
            for (std::string name : { it->path().filename().string(), it->path().stem().string() })
                if (want.count(name))
                    tree.words.insert(name);
            if (std::find(std::begin(kSourceExtensions), std::end(kSourceExtensions), ext)
                == std::end(kSourceExtensions))
                continue;
            take_words(read_into(it->path(), buffer), want, tree.words);
        }
    }
    read_statements(root / "tools" / "piecemaker", tree.statements);
    return tree;
}

std::vector<std::string> doc_check(const DocTree& tree, std::string_view file,
    const std::vector<DocName>& names, const std::unordered_set<std::string>& allowed)
{
    std::vector<std::string> failures;
    for (const DocName& n : names)
        if (!allowed.count(n.name) && !name_exists(tree, n))
            failures.push_back(std::string(file) + ":" + std::to_string(n.line) + ": `" + n.name
                + "` names nothing in the tree");
    return failures;
}
