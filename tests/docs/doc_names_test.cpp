// The documents name only what is in the tree: files and folders, functions, trace channels and
// the piece maker's statements. A rename that leaves a document behind fails here.
#include "tests/docs/doc_names.h"
#include "tests/docs/doc_places.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Names the documents give on purpose though nothing in the tree has them; each row says why.
struct Allowed {
    const char* name;
    const char* why;
};
// Empty today: every name the documents give exists.
const std::vector<Allowed> kAllowed = {};

struct Doc {
    std::string file; // from the source folder, as failures name it
    std::string text;
};

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// README.md and every docs/**/*.md.
std::vector<Doc> read_docs()
{
    const fs::path root = STORVEL_SOURCE_DIR;
    std::vector<Doc> docs { { "README.md", read_text(root / "README.md") } };
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root / "docs", ec), end; it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".md")
            docs.push_back({ fs::relative(it->path(), root).string(), read_text(it->path()) });
    return docs;
}

DocStatements statements_of(const std::string& file)
{
    return file == "docs/piecemaker.md" ? DocStatements::kCheck : DocStatements::kIgnore;
}

// A document that names one thing of each kind that is gone, and one of each that is there.
const char* const kStaleDoc
    = "Reads `runtime/base/trace.h` and `runtime/base/tracer.h`,\n"
      "calls `trace_line(channel, line)`, then `trace_write()`;\n"
      "`trace_set` and `trace_unset`, in `trace.cpp` or `tracer.cpp`; `trace_`, `tracex_`\n"
      "The channel `movie` and the channel `movies`; "
      "`STORVEL_TRACE=kernel,kernels`.\n"
      "| statement | bytes |\n|---|---|\n| `hex \"01\"` | hex |\n"
      "| `hexes \"01\"` | gone |\n";

std::vector<DocName> stale_names() { return doc_names(kStaleDoc, DocStatements::kCheck); }

std::unordered_set<std::string> allowed_names()
{
    std::unordered_set<std::string> out;
    for (const Allowed& a : kAllowed)
        out.insert(a.name);
    return out;
}

// The sources are read once for every test, for the words the documents want.
const DocTree& tree()
{
    static const DocTree tree = [] {
        std::unordered_set<std::string> wanted;
        auto want = [&](const std::vector<DocName>& names) {
            for (const DocName& n : names)
                if (n.kind == DocNameKind::kIdentifier || n.kind == DocNameKind::kPath)
                    wanted.insert(n.name);
        };
        for (const Doc& d : read_docs())
            want(doc_names(d.text, statements_of(d.file)));
        want(stale_names());
        for (const Allowed& a : kAllowed)
            wanted.insert(a.name);
        return doc_tree_read(STORVEL_SOURCE_DIR, wanted);
    }();
    return tree;
}

std::string describe(const DocName& n)
{
    static const char* const kKinds[] = { "path", "identifier", "channel", "statement" };
    return std::string(kKinds[int(n.kind)]) + " " + n.name + " @" + std::to_string(n.line);
}

struct ExtractCase {
    const char* name;
    const char* markdown;
    DocStatements statements;
    std::vector<std::string> expected; // kind, name, @line
};

const ExtractCase kExtractCases[] = {
    { "repository paths, a module's stem, a glob and ./dev",
        "See `runtime/base/trace.h`, `runtime/base/module_bus`, `runtime/ui/progress*` and\n"
        "`./dev test`; `tools/piecemaker/README.md`, `runtime/base/trace.h:43-60`.",
        DocStatements::kIgnore,
        { "path runtime/base/trace.h @1", "path runtime/base/module_bus @1",
            "path runtime/ui/progress* @1", "path dev @2", "path tools/piecemaker/README.md @2",
            "path runtime/base/trace.h @2" } },
    { "placeholders, build output and extensions are no paths",
        "`fuzz/NAME.cpp`, `build/bin/svrun32`, `.v5r`, `build-fuzz/artifacts/NAME/`",
        DocStatements::kIgnore, {} },
    { "a bare source file name", "`app_hooks.cpp` and `xmo_abi.h`, not `readme.txt`",
        DocStatements::kIgnore, { "path app_hooks.cpp @1", "path xmo_abi.h @1" } },
    { "calls at a span's start, qualified or templated",
        "`ALWAYS(x)`, `hook_install<Table>(nullptr)`, `plat::get_tick_count()`,\n"
        "`provider<Iface>().entry(...)`, `(void)`, `if (!ALWAYS(count > 0)) return;`",
        DocStatements::kIgnore,
        { "identifier ALWAYS @1", "identifier hook_install @1", "identifier get_tick_count @1",
            "identifier provider @2" } },
    { "snake names, not variables, options, messages or globs",
        "`exec_set_state`, `STORVEL_TRACE`, `WM_PAINT`, `--no_such`, `svrun32: hook X is empty`,\n"
        "`urec_*`, `_`, `kTraceRows`, `Foo_bar`, `xmo_`, `plugin_dict_`, `exec_`, `_x`",
        DocStatements::kIgnore,
        { "identifier exec_set_state @1", "identifier Foo_bar @2", "identifier xmo_ @2",
            "identifier plugin_dict_ @2", "identifier exec_ @2" } },
    { "a span across lines keeps its opening line",
        "The step\n`screen_damage_rect(\n  r)` then `exec_quit`", DocStatements::kIgnore,
        { "identifier screen_damage_rect @2", "identifier exec_quit @3" } },
    { "fenced blocks and unmatched backticks are skipped",
        "```\n`exec_in_fence`\n```\n``two `ticks` inside``\n`after_fence`, a ` alone",
        DocStatements::kIgnore, { "identifier after_fence @5" } },
    { "trace channels by the variable and by the word channel",
        "`STORVEL_TRACE=kernel,idle` and the channel `movie`; the Channel\n`video`; the `draw` "
        "lines; `STORVEL_TRACE=CHANNELS`",
        DocStatements::kIgnore,
        { "channel kernel @1", "channel idle @1", "channel movie @1", "channel video @2" } },
    { "statements only in the piece maker's document",
        "the `program` statement; `course-management` statement", DocStatements::kIgnore, {} },
    { "statements by the word and by a table's first cell",
        "as the `program` statement does\n\n| statement | bytes |\n|---|---|\n"
        "| `hex \"0102\"` | `text \"x\"` |\n| `zeros N` | N |\n\n| option | what |\n|---|---|\n"
        "| `order_of` | no |",
        DocStatements::kCheck,
        { "statement program @1", "statement hex @5", "statement zeros @6",
            "identifier order_of @10" } },
};

TEST(DocNames, TheExtractorTakesEachKindOfName)
{
    for (const ExtractCase& c : kExtractCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        for (const DocName& n : doc_names(c.markdown, c.statements))
            got.push_back(describe(n));
        EXPECT_EQ(got, c.expected);
    }
}

TEST(DocNames, ACheckNamesEveryNameThatIsGone)
{
    std::vector<std::string> expected = {
        "stale.md:1: `runtime/base/tracer.h` names nothing in the tree",
        "stale.md:2: `trace_write` names nothing in the tree",
        "stale.md:3: `trace_unset` names nothing in the tree",
        "stale.md:3: `tracer.cpp` names nothing in the tree",
        "stale.md:3: `tracex_` names nothing in the tree",
        "stale.md:4: `movies` names nothing in the tree",
        "stale.md:4: `kernels` names nothing in the tree",
        "stale.md:8: `hexes` names nothing in the tree",
    };
    EXPECT_EQ(doc_check(tree(), "stale.md", stale_names(), {}), expected);
    EXPECT_EQ(doc_check(tree(), "stale.md", stale_names(), { "trace_write" }).size(),
        expected.size() - 1);
}

TEST(DocNames, EveryDocumentNamesOnlyWhatIsInTheTree)
{
    std::unordered_set<std::string> allowed = allowed_names();
    for (const Doc& d : read_docs())
        for (const std::string& failure :
            doc_check(tree(), d.file, doc_names(d.text, statements_of(d.file)), allowed))
            ADD_FAILURE() << failure;
}

// An allowed name stays on the list only while a document gives it and the tree lacks it.
TEST(DocNames, TheAllowListHoldsOnlyAbsentNamesTheDocumentsGive)
{
    std::map<std::string, std::vector<DocName>> given;
    for (const Doc& d : read_docs())
        for (const DocName& n : doc_names(d.text, statements_of(d.file)))
            given[n.name].push_back(n);
    for (const Allowed& a : kAllowed) {
        SCOPED_TRACE(a.name);
        const std::vector<DocName>& names = given[a.name];
        EXPECT_FALSE(names.empty()) << "no document names it";
        EXPECT_EQ(doc_check(tree(), "doc", names, {}).size(), names.size()) << "the tree has it";
    }
}

// A function the document sends the reader to in another file, and an owner module renamed:
// both names exist in the tree, so only the place checks see them.
TEST(DocPlaces, AWrongFileAndARenamedOwnerAreNamed)
{
    const char* const doc
        = "The host's `host_dib_create()` in `runtime/icons/movies/driver_movie.cpp`,\n"
          "`driver_movie_message()` in\n`runtime/icons/movies/driver_movie.cpp`.\n\n"
          "| `MarkHooks` (3) | engine | icons (`icon_mark`, interface) |\n"
          "| `VideoHooks` (5) | engine | icons (`video_play`, interface) |\n"
          "Not a row: icons (`icon_clock`).\n";
    const fs::path root = STORVEL_SOURCE_DIR;
    std::vector<DocPlace> places = doc_places(doc);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[1].line, 2);
    EXPECT_EQ(doc_check_places(root, "d.md", places),
        std::vector<std::string> { "d.md:1: `host_dib_create()` is not defined in "
                                   "`runtime/icons/movies/driver_movie.cpp`" });
    EXPECT_EQ(doc_check_owners(root, "d.md", doc_table_owners(root, doc)),
        std::vector<std::string> { "d.md:5: icons has no module `icon_mark`" });
}

TEST(DocPlaces, EveryDocumentPutsFunctionsAndOwnersWhereTheyAre)
{
    const fs::path root = STORVEL_SOURCE_DIR;
    size_t places = 0;
    for (const Doc& d : read_docs()) {
        std::vector<DocPlace> found = doc_places(d.text);
        places += found.size();
        for (const std::string& failure : doc_check_places(root, d.file, found))
            ADD_FAILURE() << failure;
        for (const std::string& failure :
            doc_check_owners(root, d.file, doc_table_owners(root, d.text)))
            ADD_FAILURE() << failure;
    }
    EXPECT_GT(places, 40u); // the walks give dozens; none found means the pattern broke
}

// The provider table's comments name each hook table's owner as "library: module".
TEST(DocPlaces, TheProviderTableNamesOwnersThatExist)
{
    const fs::path root = STORVEL_SOURCE_DIR;
    const std::string source = read_text(root / "runtime/app/app_hooks.cpp");
    std::vector<DocOwner> owners = doc_comment_owners(source);
    EXPECT_GT(owners.size(), 20u);
    for (const std::string& failure : doc_check_owners(root, "app_hooks.cpp", owners))
        ADD_FAILURE() << failure;
}

// The text from a heading to the next heading of its level or above.
std::string section(const std::string& text, const std::string& heading)
{
    size_t at = text.find("\n" + heading + "\n");
    if (at == std::string::npos)
        return {};
    size_t level = heading.find(' ');
    size_t end = at + heading.size() + 2;
    for (size_t next = text.find("\n#", end); next != std::string::npos;
         next = text.find("\n#", next + 1))
        if (text.find(' ', next + 1) - (next + 1) <= level)
            return text.substr(at, next - at);
    return text.substr(at);
}

// The folders a layout table must name: the tree's top folders that hold sources, the
// runtime's libraries, the tools and the drivers (by name), and the folders of each runtime
// library kept in folders (by path, or by name in its library's row).
std::vector<std::string> layout_folders(const fs::path& root)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const char* top : { "platform", "runtime", "drivers", "typing", "resources", "assets",
             "tools", "tests", "bench", "fuzz" })
        out.push_back(top);
    for (const char* parent : { "runtime", "tools", "drivers" })
        for (const fs::directory_entry& e : fs::directory_iterator(root / parent, ec))
            if (e.is_directory(ec))
                out.push_back(std::string(parent) + "/" + e.path().filename().string());
    return out;
}

// The README's short layout table and the architecture page's detailed one describe the same
// tree: a folder, tool or driver added to one and not the other fails here.
TEST(DocLayout, BothLayoutTablesNameEveryFolder)
{
    const fs::path root = STORVEL_SOURCE_DIR;
    const std::pair<const char*, const char*> kTables[] = {
        { "README.md", "## Layout" },
        { "docs/architecture.md", "## The folders in detail" },
    };
    const std::vector<std::string> layered = doc_layered_folders(root);
    EXPECT_FALSE(layered.empty()); // the plug-ins at least keep folders
    for (const auto& [file, heading] : kTables) {
        SCOPED_TRACE(file);
        const std::string table = section(read_text(root / file), heading);
        ASSERT_FALSE(table.empty()) << "no section " << heading;
        for (const std::string& folder : layout_folders(root)) {
            const std::string base = folder.substr(folder.rfind('/') + 1);
            bool named = table.find("`" + folder + "/`") != std::string::npos
                || table.find("`" + base + "/`") != std::string::npos
                || (folder.starts_with("tools/")
                    && table.find("`" + base + "`") != std::string::npos);
            EXPECT_TRUE(named) << folder;
        }
        for (const std::string& folder : layered)
            EXPECT_TRUE(doc_table_names_folder(table, folder)) << folder;
    }
}

// Only the folders of a library with a layers file count, and a folder is named by its path
// or by its name in its own library's row, not in another's.
TEST(DocLayout, ALayeredFolderIsNamedByPathOrInItsLibrarysRow)
{
    const fs::path root = fs::path(testing::TempDir()) / "doc_layout";
    fs::remove_all(root);
    for (const char* dir : { "runtime/alpha/low", "runtime/alpha/high", "runtime/beta/flat" })
        fs::create_directories(root / dir);
    std::ofstream(root / "runtime/alpha/layers") << "low\nhigh\n";
    EXPECT_EQ(doc_layered_folders(root),
        (std::vector<std::string> { "runtime/alpha/high", "runtime/alpha/low" }));
    fs::remove_all(root);

    struct Case {
        const char* table;
        bool named;
    };
    const Case kCases[] = {
        { "| `runtime/alpha/low/` | the low folder |\n", true },
        { "| `runtime/alpha/` | folders: `low/`, `high/` |\n", true },
        { "| `runtime/alpha/` | one library |\n| `runtime/beta/` | folders: `low/` |\n", false },
        { "| `runtime/alpha/` | one library |\nThe `low/` folder.\n", false },
        { "| `runtime/alpha/high/` | the high folder |\n", false },
    };
    for (const Case& c : kCases)
        EXPECT_EQ(doc_table_names_folder(c.table, "runtime/alpha/low"), c.named) << c.table;
}

} // namespace
