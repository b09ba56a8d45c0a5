// The resource compiler: reads the .rsrc sources of one module and writes a C++ source whose
// table registers the module with the platform's resource store. README.md has the format.
#include "tools/rc/rc_emit.h"
#include "tools/rc/rc_parse.h"
#include "tools/tool_args.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// 1 means a source, the module or the output was rejected. 2 means the command line was wrong.
constexpr int kExitBadSource = 1;
constexpr int kExitUsage = 2;

// Filled by parse_options. Defaults to a library module written as C++ source.
struct Options {
    std::string module_name;
    ModuleKind kind = ModuleKind::library;
    bool binary = false;
    std::string output;
    std::string depfile;
    std::vector<std::string> sources;
};

static const char kUsage[]
    = "usage: rc --module NAME [--program | --binary] --output FILE [--depfile FILE.d] "
      "SOURCE.rsrc...\n";

static int usage()
{
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

// The name becomes part of a C symbol.
static bool is_identifier(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        // The cast to uint8_t keeps isalnum defined for bytes above 127, which are then rejected.
        if (!(std::isalnum(uint8_t(c)) || c == '_'))
            return false;
    }
    return true;
}

// Fails on a parser error, on a module name that is not made of letters, digits and '_', on a
// missing --output, or when no sources are given. With --binary the kind is not used.
static bool parse_options(const ToolArgs& args, Options& o)
{
    if (!args.error.empty()) {
        std::fprintf(stderr, "rc: %s\n", args.error.c_str());
        return false;
    }
    if (args.flags.count("--program"))
        o.kind = ModuleKind::program;
    o.binary = args.flags.count("--binary") != 0;
    auto value = [&](const char* name) {
        auto found = args.values.find(name);
        return found == args.values.end() ? std::string() : found->second;
    };
    o.module_name = value("--module");
    o.output = value("--output");
    o.depfile = value("--depfile");
    o.sources = args.files;
    return is_identifier(o.module_name) && !o.output.empty() && !o.sources.empty();
}

static int report(const RcError& e)
{
    if (e.line > 0)
        std::fprintf(stderr, "%s:%d: %s\n", e.file.c_str(), e.line, e.message.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", e.file.c_str(), e.message.c_str());
    return kExitBadSource;
}

// Every source is parsed into one module, in command-line order. The module is then finished,
// written, and its depfile written, and the first failure stops the run.
int main(int argc, char** argv)
{
    ToolArgs args = tool_parse_args(
        argc, argv, { "--module", "--output", "--depfile" }, { "--program", "--binary" });
    if (args.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options o;
    if (!parse_options(args, o))
        return usage();
    RcModule module;
    RcError error;
    for (const std::string& source : o.sources) {
        if (!rc_parse_file(source, module, error))
            return report(error);
    }
    if (!rc_finish_module(module, error))
        return report(error);
    std::string message;
    bool written = o.binary ? rc_write_binary(module, o.output, message)
                            : rc_write_source(module, o.module_name, o.kind, o.output, message);
    // The depfile is written only after the main output succeeded.
    if (written && !o.depfile.empty())
        written = rc_write_depfile(module, o.output, o.depfile, message);
    // Write failures are reported under the name "rc", for example "rc: cannot write 'x': ...".
    if (!written)
        return report({ "rc", 0, message });
    return 0;
}
