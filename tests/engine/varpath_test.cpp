// Path references evaluated in a piece: the expression's value as a native path, an address, a
// FileSpec, and a path text compiled back into the property.
#include "runtime/base/errcode.h"
#include "runtime/engine/vars/varpath_eval.h"
#include "runtime/files/fspec_func.h"
#include "runtime/nodes/node_group.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>
#include <string>

using namespace enginetest;

namespace {

// Each display icon's property 1701 holds a quoted path text, a number or an empty text. "Missing"
// has no such property, so its path has nothing to evaluate, while "Empty" evaluates to the empty
// text.
constexpr const char* kPathsPiece = R"P(kind PCRS
icon map "Top" {
    icon display "Relative" {
        code 1701 "\":Sounds:Bell.wav\""
    }
    icon display "Up" {
        code 1701 "\"::Media:A.png\""
    }
    icon display "Http" {
        code 1701 "\"http://h/a.png?x=1\""
    }
    icon display "File" {
        code 1701 "\"file:///tmp/a.png\""
    }
    icon display "Https" {
        code 1701 "\"https://h/a.png\""
    }
    icon display "Number" {
        code 1701 "42"
    }
    icon display "Empty" {
        code 1701 "\"\""
    }
    icon display "Missing"
}
)P";

class VarPathTest : public EngineTest { };

// Binds a fresh VarPath to property 1701 of the icon. Every test reads that one property, and each
// call returns a new path by value.
VarPath bound(IconId icon)
{
    VarPath path;
    pfs_varpath_set(&path, icon, 1701);
    return path;
}

} // namespace

TEST_F(VarPathTest, ValueBecomesNativePathAddressOrNothing)
{
    ASSERT_EQ(open_piece_file(kPathsPiece), 0);
    // Rows give the text the path yields, the URL flag, and whether a FileSpec resolves. A leading
    // ":" becomes ".\" and "::" becomes "..\", so ":Sounds:Bell.wav" reads ".\Sounds\Bell.wav".
    // Only "Http" and "File" are expected to flag 1, while "Https" flags 0.
    static const struct {
        const char* icon;
        const char* text;
        int is_url;
        bool resolves;
    } rows[] = {
        { "Relative", ".\\Sounds\\Bell.wav", 0, true },
        { "Up", "..\\Media\\A.png", 0, true },
        { "Http", "http://h/a.png?x=1", 1, true },
        { "File", "file:///tmp/a.png", 1, true },
        { "Https", "https://h/a.png", 0, true },
        { "Number", "42", 0, true },
        { "Empty", "", 0, false },
        { "Missing", "", 0, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.icon);
        VarPath path = bound(piece_icon(row.icon));
        // Seeded with "stale" so the empty rows prove the call wrote the empty text over it rather
        // than leaving the buffer alone.
        char text[64] = "stale";
        pfs_varpath_text(&path, text, sizeof text);
        EXPECT_STREQ(text, row.text);
        EXPECT_EQ(pfs_varpath_is_url(&path), row.is_url);
        FileSpec* fspec = pfs_varpath_resolve(&path);
        EXPECT_EQ(fspec != nullptr, row.resolves);
        fspec_free(fspec);
    }
    VarPath relative = bound(piece_icon("Relative"));
    // Six bytes hold five characters and the terminator, so ".\Sounds\Bell.wav" comes back cut to
    // ".\Sou" rather than refused.
    char cut[6];
    pfs_varpath_text(&relative, cut, sizeof cut);
    EXPECT_STREQ(cut, ".\\Sou");
    FileSpec* fspec = pfs_varpath_resolve(&relative);
    ASSERT_NE(fspec, nullptr);
    char name[32];
    fspec_get_name(fspec, name, sizeof name);
    EXPECT_STREQ(name, "Bell.wav");
    fspec_free(fspec);
}

// What a file-reference property of an icon names, as the node store asks for it: the FileSpec
// of the expression's path, or 8004 when it yields none.
TEST_F(VarPathTest, APropertysFileSpecComesFromItsExpression)
{
    ASSERT_EQ(open_piece_file(kPathsPiece), 0);
    static const struct {
        const char* icon;
        int answer;
        const char* name;
    } rows[] = {
        { "Relative", 0, "Bell.wav" },
        { "Up", 0, "A.png" },
        { "Empty", kErrBadValue, "" },
        { "Missing", kErrBadValue, "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.icon);
        // The name is read only when the call answers 0, so a failed call's FileSpec is never
        // inspected, only freed.
        FileSpec* out = fspec_new();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(node_property_file_spec(piece_icon(row.icon), 1701, out), row.answer);
        char name[32] = "";
        if (row.answer == 0)
            fspec_get_name(out, name, sizeof name);
        EXPECT_STREQ(name, row.name);
        fspec_free(out);
    }
}

TEST_F(VarPathTest, PathTextIsCompiledIntoThePropertyAndItsShadowGoes)
{
    ASSERT_EQ(open_piece_file(kPathsPiece), 0);
    IconId icon = piece_icon("Missing");
    // Plants a two-byte "x" in property 1701 + 2000 before the path text is set, so the check
    // below can show that setting the text removes it.
    ASSERT_EQ(node_put_prop(icon, 1701 + 2000, "x", 2), 0);
    VarPath path = bound(icon);

    FileSpec* fspec = nullptr;
    // Backslashes and embedded double quotes must survive being compiled into the expression and
    // evaluated back to the same text.
    ASSERT_EQ(fspec_from_path("C:\\Media\\say \"hi\".wav", &fspec), 0);
    ASSERT_EQ(pfs_varpath_set_path_text(&path, fspec), 0);
    fspec_free(fspec);
    std::string text;
    ASSERT_EQ(pfs_varpath_eval(&path, text), 0);
    EXPECT_EQ(text, "C:\\Media\\say \"hi\".wav");
    EXPECT_EQ(node_get_prop(icon, 1701 + 2000), MemHandle {});

    // Without a path text the expression is the empty text.
    ASSERT_EQ(pfs_varpath_set_path_text(&path, nullptr), 0);
    ASSERT_EQ(pfs_varpath_eval(&path, text), 0);
    EXPECT_EQ(text, "");

    VarPath unbound;
    // A VarPath never bound with pfs_varpath_set answers 8006, even for a null path text that a
    // bound path accepts with 0.
    EXPECT_EQ(pfs_varpath_set_path_text(&unbound, nullptr), 8006);
}
