/*
 * Checks the text that the info command prints, the program's handling of general options, and the
 * symbols the plug-in bundle exports. The listing tests split the captured output into lines and
 * pick each one by a key that must occur in exactly one line, then compare the whole line, spacing
 * included. The error tests look for fragments in standard output and standard error instead. The
 * export test does not run the program but reads the bundle's shared object with nm.
 */
#include "HostRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream s(text);
    // A final newline does not produce an extra empty line here, because getline stops at the end
    // of the text.
    for (std::string line; std::getline(s, line);)
        lines.push_back(line);
    return lines;
}

// The one line holding the key, or empty (and a failure) when there is not exactly one.
std::string LineWith(const std::vector<std::string>& lines, const std::string& key)
{
    std::string found;
    int count = 0;
    for (const std::string& line : lines)
        if (line.find(key) != std::string::npos)
        {
            found = line;
            ++count;
        }
    // A missing or repeated key is recorded as a failure without ending the test; with repeats the
    // last match is returned.
    EXPECT_EQ(count, 1) << key;
    return found;
}
} // namespace

TEST(InfoCommand, ListsTheRegistrationValues)
{
    const HostResult r = RunHost({"info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    EXPECT_EQ(LineWith(lines, "maker:"), "maker: Orvantica / Orvantica / Ovtk (code 'Ovtk')");
    EXPECT_EQ(LineWith(lines, "product:"), "product: Kestrovane / 1X3t (number 1)");
    EXPECT_EQ(LineWith(lines, "group codes:"), "group codes: 14");
    EXPECT_EQ(LineWith(lines, "effect types:"), "effect types: 2");
    // The two effect types differ only in their stem formats, 0 for EFN1 and 1 for EFN2.
    EXPECT_EQ(LineWith(lines, "type 'EFN1'"),
              "  type 'EFN1': product '1X3t', category 64, names Kestrovane / 1X3t, option 6, stem "
              "formats in 0 out 0 side-chain 0, type codes 8 48 55");
    EXPECT_EQ(LineWith(lines, "type 'EFN2'"),
              "  type 'EFN2': product '1X3t', category 64, names Kestrovane / 1X3t, option 6, stem "
              "formats in 1 out 1 side-chain 0, type codes 8 48 55");
}

TEST(InfoCommand, ListsTheTenHostControls)
{
    struct ControlLine
    {
        int number;
        const char* identifier;
        const char* name;
        const char* kind;
        const char* range;
        bool automatable;
    };
    const ControlLine kControls[] = {
        {1, "0x62797061", "Master Bypass", "list", "[off, on]", true},
        {2, "0x206C6420", "In Gain", "continuous", "-24 to 24 step 0.01", true},
        {3, "0x206C6421", "Out Gain", "continuous", "-24 to 24 step 0.01", true},
        {4, "0x206C6422", "Saturation", "continuous", "0 to 100 step 0.01", true},
        {5, "0x206C6423", "Bypass", "list", "[off, on]", true},
        {6, "0x206C6424", "Saturation Mode", "stepped", "0 to 5 step 1", true},
        {7, "0x206C6425", "Undo", "list", "[off, on]", false},
        {8, "0x206C6426", "Redo", "list", "[off, on]", false},
        {9, "0x206C6427", "AB Compare", "stepped", "0 to 1 step 1", false},
        {10, "0x206C6428", "AB Copy", "stepped", "0 to 1 step 1", false},
    };
    const HostResult r = RunHost({"info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // The loop below looks up known controls only, so this count is what catches an additional
    // one.
    EXPECT_EQ(LineWith(lines, "host controls:"), "host controls: 10");
    for (const ControlLine& c : kControls)
    {
        SCOPED_TRACE(c.name);
        char prefix[64];
        // The widths must match the program's own columns: the name is padded to 16 characters and
        // the kind to 10, which "continuous" fills exactly. The prefix takes 45 characters for
        // these rows, so the buffer of 64 does not cut it.
        std::snprintf(prefix, sizeof(prefix), "  %2d  %s  %-16s %-10s", c.number, c.identifier,
                      c.name, c.kind);
        const std::string expected = std::string(prefix) + " " + c.range + " default 0 " +
                                     (c.automatable ? "automatable" : "not automatable");
        // The identifier serves as the key because names overlap: "Bypass" also occurs in "Master
        // Bypass", and "Saturation" in "Saturation Mode".
        EXPECT_EQ(LineWith(lines, c.identifier), expected);
    }
}

TEST(InfoCommand, HelpAndUsageErrors)
{
    struct UsageCase
    {
        std::vector<std::string> args;
        int exitCode;
        const char* inOutput;
        const char* inError;
    };
    const UsageCase kCases[] = {
        {{"info", "--help"}, 0, "usage: kestrovane info", ""},
        {{"--help"}, 0, "usage: kestrovane", ""},
        {{"info", "extra"}, 2, "", "kestrovane info: unexpected argument 'extra'"},
        {{}, 2, "", "usage: kestrovane"},
        {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
        {{"--frob", "info"}, 2, "", "unknown option '--frob'"},
        {{"--bundle"}, 2, "", "--bundle needs the path"},
    };
    for (const UsageCase& c : kCases)
    {
        // The empty argument list is handled apart, since taking the first or last element of an
        // empty vector is undefined.
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0] + " " + c.args.back());
        const HostResult r = RunHost(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // An empty fragment is found at position 0 of any text, so it places no demand on that
        // stream.
        EXPECT_NE(r.out.find(c.inOutput), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err;
        if (c.exitCode == 2)
        {
            // Usage errors have an empty output fragment, so only this comparison proves that
            // nothing went to standard output.
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST(InfoCommand, MissingBundleIsAFailureNamingThePath)
{
    const HostResult r = RunHost({"--bundle", "/nonexistent/Kestrovane.bundle", "info"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(LineCount(r.err), 1);
    // The option takes the bundle folder, and the message must name the shared object looked for
    // inside it.
    EXPECT_NE(r.err.find("/nonexistent/Kestrovane.bundle/Kestrovane.so"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(Bundle, ExportsOnlyTheTwoEntryPoints)
{
    // Undefined symbols are left out because they have no address, which would shift the columns
    // read below. The quotes keep a path with spaces in one piece.
    const std::string command = "nm -D --defined-only '" KESTROVANE_BUNDLE_DIR "/Kestrovane.so'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe))
    {
        std::istringstream s(line);
        std::string address, kind, name;
        s >> address >> kind >> name;
        names.push_back(name);
    }
    // A failed nm would otherwise show up only as a wrong list of names.
    ASSERT_EQ(pclose(pipe), 0) << "nm failed";
    // Sorting makes the comparison independent of the order in which nm lists the symbols; the
    // expected names are already sorted.
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {"CloseMachOPlugIn", "NewMachOPlugIn"};
    EXPECT_EQ(names, expected);
}
