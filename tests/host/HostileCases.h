#pragma once
// The host under hostile input and outside trouble: one row a case, each the command, the exit
// code, the cause its message names, and what is on disk afterwards. The rows live in a file a
// section, so the sections build side by side; HostileCasesTest.cpp runs them.
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace hostile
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
inline void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

inline std::string RowName(const testing::TestParamInfo<HostileCase>& info)
{
    return info.param.name;
}

inline std::string InFolder(std::string text, const std::string& folder)
{
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
        text.replace(at, 5, folder);
    return text;
}

inline std::string Nothing(const ScratchFolder&, HostRunOptions&)
{
    return "";
}

// What a failed run must leave in place of its output.
inline const std::string kOldOutput = "the old output";

inline void OldOutputKept(const ScratchFolder& dir, const HostResult&)
{
    EXPECT_EQ(ReadWholeFile(dir.File("out.wav")), kOldOutput);
}

class HostileCases : public testing::TestWithParam<HostileCase>
{
};
} // namespace hostile
