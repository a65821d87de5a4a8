#include "platform/WDL_HeapBuf.h"

#include <gtest/gtest.h>

#include <climits>

TEST(WDL_HeapBuf, PutThenReadRoundTripsAndStopsAtTheEnd)
{
    WDL_HeapBuf buf;
    ASSERT_TRUE(buf.Put(1.5));
    ASSERT_TRUE(buf.Put(int32_t(-7)));
    EXPECT_EQ(buf.GetSize(), 12);
    double d = 0.0;
    int32_t i = 0;
    EXPECT_EQ(buf.Read(&d, 0), 8);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(buf.Read(&i, 8), 12);
    EXPECT_EQ(i, -7);
    // Out of bytes, before the start, or so far out that pos + size would overflow.
    for (int pos : {12, 9, -1, INT_MAX - 2})
    {
        SCOPED_TRACE(pos);
        EXPECT_EQ(buf.Read(&i, pos), -1);
    }
}

TEST(WDL_HeapBuf, AppendRefusesBadArgumentsAndTakesPartOfItself)
{
    WDL_HeapBuf buf("abcd", 4);
    EXPECT_FALSE(buf.Append(nullptr, 3));
    EXPECT_FALSE(buf.Append("x", -1));
    EXPECT_TRUE(buf.Append(nullptr, 0));
    // Many times over, so the storage has to grow while the source lies inside it.
    for (int k = 0; k < 10; ++k)
        ASSERT_TRUE(buf.Append(buf.Get() + 1, 2));
    ASSERT_EQ(buf.GetSize(), 24);
    for (int k = 0; k < 10; ++k)
    {
        EXPECT_EQ(buf.Get()[4 + 2 * k], 'b');
        EXPECT_EQ(buf.Get()[5 + 2 * k], 'c');
    }
    EXPECT_FALSE(buf.ChangeSize(-1));
    EXPECT_TRUE(buf.ChangeSize(2));
    EXPECT_EQ(buf.GetSize(), 2);
}
