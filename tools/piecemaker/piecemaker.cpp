// piecemaker: writes record files (course and library files, the learner's records) from a
// text description, and shows any record file as the runtime reads it. docs/piecemaker.md describes
// the description and the output.
#include "runtime/files/file.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"
#include "tools/piecemaker/pm_dump.h"
#include "tools/tool_args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

// Printed to stdout for --help and to stderr for a command-line mistake.
static const char kUsage[] = "usage: piecemaker build DESCRIPTION OUTPUT [--program FILE]\n"
                             "       piecemaker dump FILE [--hex N]\n"
                             "       piecemaker dump --words FILE\n"
                             "       piecemaker dump --tree FILE\n"
                             "       piecemaker dump --learner RECORDS [PIECE]\n"
                             "       piecemaker dump --jumps FILE\n";

// Exit status 2 marks a command-line mistake, apart from 1 for a failed build or dump.
static int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

static int fail(const std::string& message)
{
    std::fprintf(stderr, "piecemaker: %s\n", message.c_str());
    return 1;
}

// A program's permissions go to the copy with the piece, so that the copy runs too.
static void copy_permissions(const std::string& from, const std::string& to)
{
    // Both errors are ignored: the output is already written, and failing to copy permissions does
    // not fail the build.
    std::error_code ignored;
    std::filesystem::permissions(to, std::filesystem::status(from, ignored).permissions(), ignored);
}

static int build(const char* description_path, const char* output, const char* program)
{
    std::vector<uint8_t> text;
    std::string error;
    if (!pm_load(description_path, text, error))
        return fail(error);
    PieceDescription piece;
    std::string folder = std::filesystem::path(description_path).parent_path().string();
    if (!pm_parse(std::string(text.begin(), text.end()), folder, piece, error))
        return fail(std::string(description_path) + ": " + error);
    // A --program option replaces any program the description names.
    if (program)
        piece.program = program;
    if (!pm_make_file(piece, output, error))
        return fail(error);
    // Done only when a program was appended, so that the combined output keeps the program's
    // permissions.
    if (!piece.program.empty())
        copy_permissions(piece.program, output);
    return 0;
}

static int dump(const char* path, int hex_record)
{
    std::string out;
    int result = pm_dump(path, hex_record, out);
    // The dump is collected into a string, the file layer is shut down, and then the text is
    // printed; pm_dump's result becomes the exit status.
    file_term();
    std::fputs(out.c_str(), stdout);
    return result;
}

int main(int argc, char** argv)
{
    // "--program" and "--hex" take a value; the other four are bare flags.
    ToolArgs args = tool_parse_args(
        argc, argv, { "--program", "--hex" }, { "--tree", "--learner", "--words", "--jumps" });
    if (args.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!args.error.empty()) {
        std::fprintf(stderr, "piecemaker: %s\n", args.error.c_str());
        return usage();
    }
    const std::vector<std::string>& files = args.files;
    bool tree = args.flags.count("--tree") != 0;
    // The dumps of one file and no values: their output, then the file layer closed.
    for (auto [flag, dumper] :
        { std::pair { "--words", &pm_dump_words }, std::pair { "--jumps", &pm_dump_jumps } }) {
        if (!args.flags.count(flag))
            continue;
        // These dumps accept exactly "dump FILE" with no --tree and no valued option. When both
        // flags are given, --words runs because it comes first.
        if (files.size() != 2 || files[0] != "dump" || tree || !args.values.empty())
            return usage();
        std::string out;
        int result = dumper(files[1], out);
        file_term();
        std::fputs(out.c_str(), stdout);
        return result;
    }
    if (args.flags.count("--learner")) {
        // --learner takes the records file and, optionally, a piece file as a third word.
        if (files.size() < 2 || files.size() > 3 || files[0] != "dump" || tree
            || !args.values.empty())
            return usage();
        std::string out;
        int result = pm_dump_learner(files[1], files.size() == 3 ? files[2] : std::string(), out);
        file_term();
        std::fputs(out.c_str(), stdout);
        return result;
    }
    bool hex = args.values.count("--hex") != 0;
    // A build needs exactly three words. With --tree or --hex it falls through and then fails the
    // dump check below.
    if (files.size() == 3 && files[0] == "build" && !tree && !hex) {
        auto program = args.values.find("--program");
        return build(files[1].c_str(), files[2].c_str(),
            program == args.values.end() ? nullptr : program->second.c_str());
    }
    // Everything else must be "dump FILE", with no --program and not --tree and --hex together.
    if (files.size() != 2 || files[0] != "dump" || args.values.count("--program") || (tree && hex))
        return usage();
    if (tree) {
        std::string out;
        int result = pm_dump_tree(files[1].c_str(), out);
        file_term();
        std::fputs(out.c_str(), stdout);
        return result;
    }
    // A plain dump passes 0 where --hex would pass a record number.
    if (!hex)
        return dump(files[1].c_str(), 0);
    const std::string& text = args.values["--hex"];
    char* end = nullptr;
    // N must be a whole decimal from 1 to 65535; "12x" leaves end at 'x' and is refused.
    long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || number < 1 || number > 65535)
        return usage();
    return dump(files[1].c_str(), int(number));
}
