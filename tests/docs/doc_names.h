// The names a document gives in backticks (files, functions, trace channels, piece-maker
// statements) and the check that each still names something in the tree, so that a rename
// without its document fails a test.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

enum class DocNameKind {
    kPath, // a file or folder of the repository, a module by its stem, or a glob of them
    kIdentifier, // a call `name(...)` or a snake_case name: a whole word of the sources
    kTraceChannel, // a row of the runtime's trace
    kStatement, // a statement of the piece maker's description
};

struct DocName {
    DocNameKind kind;
    std::string name;
    int line; // of the opening backtick, from 1
};

// Whether the document describes the piece maker's statements (only its own document does:
// elsewhere "the `x` statement" may be a calculation's).
enum class DocStatements { kIgnore, kCheck };

// Every name the Markdown text gives outside fenced blocks, in order.
std::vector<DocName> doc_names(std::string_view markdown, DocStatements statements);

// What the names are checked against: the words of the sources that some document wants, and
// the piece maker's statements.
struct DocTree {
    std::filesystem::path root;
    std::unordered_set<std::string> words;
    std::unordered_set<std::string> statements;
};

// Reads the source folders once, keeping only the words in wanted.
DocTree doc_tree_read(
    const std::filesystem::path& root, const std::unordered_set<std::string>& wanted);

// One line `FILE:LINE: `name` names nothing in the tree` per name that is gone; names in
// allowed are taken as they are.
std::vector<std::string> doc_check(const DocTree& tree, std::string_view file,
    const std::vector<DocName>& names, const std::unordered_set<std::string>& allowed);
