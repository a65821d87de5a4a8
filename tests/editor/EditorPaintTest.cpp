// The status texts the editor keeps for the host.
#include "EditorTestSupport.h"

#include "editor/StatusLine.h"
#include "validation/AllocationCounter.h"

#include <string>
#include <vector>

// Nobody need read the record: it keeps the newest texts only, and posting into a full record
// keeps no memory.
TEST(IGraphics, StatusTextRecordKeepsOnlyTheNewest)
{
    EditorInstance instance;
    const std::string name(1000, 'n');
    auto text = [&name](int i) { return "Preset Loaded-> " + name + " " + std::to_string(i); };
    constexpr int kPosts = 20000;
    for (int i = 0; i < IGraphics::kMaxStatusTexts; ++i)
        PostStatusText(instance.plugin.get(), text(i));

    validation::AllocationTally tally;
    {
        validation::ScopedAllocationCount count;
        for (int i = IGraphics::kMaxStatusTexts; i < kPosts; ++i)
            PostStatusText(instance.plugin.get(), text(i));
        tally = count.Tally();
    }
    EXPECT_EQ(tally.allocations - tally.frees, 0); // every block taken was given back

    const std::vector<std::string> kept = instance.Editor()->TakeStatusTexts();
    ASSERT_EQ(kept.size(), static_cast<size_t>(IGraphics::kMaxStatusTexts));
    for (int k = 0; k < IGraphics::kMaxStatusTexts; ++k)
        ASSERT_EQ(kept[static_cast<size_t>(k)], text(kPosts - IGraphics::kMaxStatusTexts + k)) << k;
    EXPECT_STREQ(instance.plugin->messageLine->TextPointer(), text(kPosts - 1).c_str());

    // Taken, the record starts again from empty.
    EXPECT_TRUE(instance.Editor()->TakeStatusTexts().empty());
    PostStatusText(instance.plugin.get(), "Error Saving");
    EXPECT_EQ(instance.Editor()->TakeStatusTexts(), std::vector<std::string>{"Error Saving"});
}
