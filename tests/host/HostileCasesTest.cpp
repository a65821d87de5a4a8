// The host under hostile input and outside trouble: one row a case, each the command, the exit
// code, the cause its message names, and what is on disk afterwards.
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
struct HostileCase
{
    const char* name; // the test's name: letters and digits only
    // Makes the fixtures in the folder and sets how the program is run; returns a reason to skip
    // the row when the machine cannot set it up, else "".
    std::function<std::string(const ScratchFolder& dir, HostRunOptions& run)> prepare;
    std::vector<std::string> args; // "{dir}" stands for the folder
    int exitCode;
    std::string cause; // found on standard error; "" when nothing is printed that matters
    // What is on disk afterwards (and anything else the row checks of the result).
    std::function<void(const ScratchFolder& dir, const HostResult& result)> afterwards;
};

// Rows print by name in test reports.
void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string InFolder(std::string text, const std::string& folder)
{
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
        text.replace(at, 5, folder);
    return text;
}

std::string Nothing(const ScratchFolder&, HostRunOptions&)
{
    return "";
}

// -- Audio input and output: items 1, 2, 3, 5, 7 (input paths), 12 (audio messages)
std::vector<HostileCase> AudioCases()
{
    return {
        {"MissingInputNamesTheCause",
         Nothing,
         {"process", "{dir}/absent.wav", "{dir}/out.wav"},
         1,
         "absent.wav: No such file or directory",
         [](const ScratchFolder& dir, const HostResult&)
         { EXPECT_FALSE(FileExists(dir.File("out.wav"))); }},
    };
}
// -- end of audio cases

// -- Files the host replaces and its own streams: items 6, 7 (output names), 9
std::vector<HostileCase> FileCases()
{
    return {};
}
// -- end of file cases

// -- Event scripts, the snapshot's editor, messages and the bundle: items 4, 8, 10, 11, 12
std::vector<HostileCase> EditorCases()
{
    return {};
}
// -- end of editor cases

std::vector<HostileCase> AllCases()
{
    std::vector<HostileCase> all;
    for (auto* section : {AudioCases, FileCases, EditorCases})
        for (HostileCase& c : section())
            all.push_back(std::move(c));
    return all;
}

class HostileCases : public testing::TestWithParam<HostileCase>
{
};
} // namespace

TEST_P(HostileCases, EndAsTheRowSays)
{
    const HostileCase& c = GetParam();
    ScratchFolder dir;
    ASSERT_FALSE(dir.path.empty());
    HostRunOptions run;
    run.limitSeconds = 120;
    if (const std::string skip = c.prepare(dir, run); !skip.empty())
        GTEST_SKIP() << skip;
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(InFolder(a, dir.path));
    const HostResult r = RunHostWith(args, run);
    // No input ends the host with a signal.
    EXPECT_LT(r.exitCode, 128) << r.err;
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (!c.cause.empty())
    {
        EXPECT_NE(r.err.find(InFolder(c.cause, dir.path)), std::string::npos) << r.err;
    }
    if (c.exitCode != 0)
    {
        EXPECT_EQ(r.err.rfind("kestrovane ", 0), 0u) << r.err;
    }
    if (c.afterwards)
        c.afterwards(dir, r);
}

INSTANTIATE_TEST_SUITE_P(Host, HostileCases, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<HostileCase>& info)
                         { return std::string(info.param.name); });
