// Runs every row of the hostile host cases; the rows are instantiated by their sections' files.
#include "HostileCases.h"

using namespace hostile;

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
