// Where a document says a thing lives: "`NAME()` in `PATH`" and the owner a table row gives as
// "library (`module`". A name that exists somewhere passes the name check, so a function moved
// to another file, or a module renamed, needs these checks of the place itself.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct DocPlace {
    std::string name; // the function, without "()"
    std::string path; // the file the document sends the reader to
    int line; // of the name's backtick, from 1
};

struct DocOwner {
    std::string library; // a folder of runtime/
    std::string module; // a module's stem somewhere under it
    int line;
};

// Every "`NAME()` in `PATH`" of the text; the two spans may stand on different lines.
std::vector<DocPlace> doc_places(std::string_view markdown);

// Every "library (`module`" in a table row whose library is a folder of runtime/ under root.
std::vector<DocOwner> doc_table_owners(
    const std::filesystem::path& root, std::string_view markdown);

// Every "// library: module" comment of a source, as the provider table names owners.
std::vector<DocOwner> doc_comment_owners(std::string_view source);

// One line `FILE:LINE: ...` per place whose file does not define the function (a line from
// column 0 that names it followed by "(" and does not end in ";").
std::vector<std::string> doc_check_places(
    const std::filesystem::path& root, std::string_view file, const std::vector<DocPlace>& places);

// One line `FILE:LINE: ...` per owner whose library has no module of that stem.
std::vector<std::string> doc_check_owners(
    const std::filesystem::path& root, std::string_view file, const std::vector<DocOwner>& owners);

// The folders of each runtime library kept in folders (one with a `layers` file), as
// "runtime/LIB/FOLDER", sorted.
std::vector<std::string> doc_layered_folders(const std::filesystem::path& root);

// Whether a layout table names a folder "runtime/LIB/FOLDER": its whole path in backticks, or
// "`FOLDER/`" in the row of its library (the row that opens with "| `runtime/LIB/` |").
bool doc_table_names_folder(std::string_view table, std::string_view folder);
