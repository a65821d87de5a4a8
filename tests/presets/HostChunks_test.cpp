// The host's session chunk requests: the 56-byte header, another chunk id, set and compare.
#include "PresetTestSupport.h"

#include <cmath>

using namespace presettest;

namespace
{
constexpr uint32_t kChunkId = 0x31583374; // '1X3t'
constexpr uint32_t kOtherId = 0x41424344;

// A chunk record of exactly size bytes, so that a read past its end is caught by the sanitizer.
struct ChunkRecord
{
    // In the initialiser size is the parameter, not the member, which is set after bytes. The
    // trailing parentheses zero the block, so header fields that a test leaves unset read as 0.
    explicit ChunkRecord(size_t size) : bytes(new unsigned char[size]()), size(size) {}
    SFicPlugInChunk* Get() { return reinterpret_cast<SFicPlugInChunk*>(bytes.get()); }
    // Copies what follows the header; the record must be at least kChunkHeaderSize bytes long.
    std::vector<unsigned char> Data() const
    {
        return std::vector<unsigned char>(bytes.get() + kChunkHeaderSize, bytes.get() + size);
    }
    // Sole owner of the block, so a record can be moved but not copied.
    std::unique_ptr<unsigned char[]> bytes;
    size_t size;
};

// Asks for the size first and allocates exactly that, as GetChunk writes into memory the caller
// provides.
ChunkRecord GetChunk(Instance& s)
{
    int32_t size = 0;
    EXPECT_EQ(s.process->GetChunkSize(kChunkId, &size), kHostNoError);
    ChunkRecord record(static_cast<size_t>(size));
    EXPECT_EQ(s.process->GetChunk(kChunkId, record.Get()), kHostNoError);
    return record;
}

// Wraps raw state bytes in a matching header: fSize counts header and data, so 28 bytes of state
// give 84. Tests of bad sizes overwrite fSize afterwards.
ChunkRecord ChunkOf(const std::vector<unsigned char>& data)
{
    ChunkRecord record(kChunkHeaderSize + data.size());
    std::copy(data.begin(), data.end(), record.bytes.get() + kChunkHeaderSize);
    record.Get()->fSize = static_cast<int32_t>(record.size);
    record.Get()->fChunkID = kChunkId;
    return record;
}
} // namespace

TEST(IPlugProcessRTAS, ChunkIsStateBehindHeaderWithTotalSize)
{
    Instance s;
    s.Set(kOutGain, -7.5);
    int32_t size = 0;
    EXPECT_EQ(s.process->GetChunkSize(kChunkId, &size), kHostNoError);
    // 68 bytes of state and 56 of header, 124 in total.
    EXPECT_EQ(size, 68 + 56);
    ChunkRecord record = GetChunk(s);
    EXPECT_EQ(record.Get()->fSize, 124);
    EXPECT_EQ(record.Get()->fChunkID, kChunkId);
    EXPECT_EQ(record.Data(), s.State());
}

TEST(IPlugProcessRTAS, AnotherChunkIdIsUnknown)
{
    Instance s;
    // The record itself carries the right id, so only the id passed as argument can cause the
    // refusal.
    ChunkRecord record = GetChunk(s);
    int32_t size = -1;
    bool equal = true;
    EXPECT_EQ(s.process->GetChunkSize(kOtherId, &size), kHostUnknownChunkError);
    EXPECT_EQ(s.process->GetChunk(kOtherId, record.Get()), kHostUnknownChunkError);
    EXPECT_EQ(s.process->CompareChunk(kOtherId, record.Get(), &equal), kHostUnknownChunkError);

    Instance other;
    // Differs from the 0 in s, so a SetChunk that read the data despite the id would show.
    other.Set(kSaturation, 80.0);
    ChunkRecord changed = GetChunk(other);
    EXPECT_EQ(s.process->SetChunk(kOtherId, changed.Get()), kHostUnknownChunkError);
    EXPECT_EQ(s.Value(kSaturation), 0.0);
}

TEST(IPlugProcessRTAS, SetChunkReadsStateAndTellsHostEveryValue)
{
    Instance a;
    a.Set(kInGain, 4.0);
    a.Set(kSaturation, 35.0);
    a.Set(kPresetSat, 3.0);
    // Comes after Set and replaces the 35, which is why the receiving instance must show 6, along
    // with the fine range.
    a.saturationKnob.SelectValueRange(kFineControl, 6.0, true);
    ChunkRecord record = GetChunk(a);

    Instance b;
    EXPECT_EQ(b.process->SetChunk(kChunkId, record.Get()), kHostNoError);
    EXPECT_EQ(b.Value(kInGain), 4.0);
    EXPECT_EQ(b.Value(kSaturation), 6.0);
    EXPECT_EQ(b.Value(kPresetSat), 3.0);
    EXPECT_EQ(b.saturationKnob.currentRange, kFineControl);
    EXPECT_EQ(b.plugin.fadeSeconds, 0.35);
    for (int i = 0; i < b.plugin.NParams(); ++i)
    {
        const IParam* p = b.plugin.GetParam(i);
        if (!p->IsConfigured())
            continue;
        // The host is sent normalised values, so the comparison uses CurrentNormalised and not the
        // plain value. Parameters that the chunk left unchanged are checked too.
        const double sent = b.process->LastValueSentToHost(IPlugRTAS::ControlForParam(i));
        EXPECT_NEAR(sent, p->CurrentNormalised(), 1e-12) << "parameter " << i;
    }
}

TEST(IPlugProcessRTAS, CompareChunkAgainstLiveState)
{
    Instance s;
    s.Set(kOutGain, 2.0);
    ChunkRecord record = GetChunk(s);
    bool equal = false;
    EXPECT_EQ(s.process->CompareChunk(kChunkId, record.Get(), &equal), kHostNoError);
    EXPECT_TRUE(equal);
    s.Set(kOutGain, 2.5);
    // A difference is no error: the call succeeds and the answer comes back through equal.
    EXPECT_EQ(s.process->CompareChunk(kChunkId, record.Get(), &equal), kHostNoError);
    EXPECT_FALSE(equal);
}

TEST(IPlugProcessRTAS, ShortChunkComparesFalseWithoutReadingPastIt)
{
    Instance s;
    const std::vector<unsigned char> state = s.State();
    // Cut after the header, after three values, one byte short, and a size word below the header.
    for (size_t keep : {size_t(0), size_t(28), size_t(52), state.size() - 1})
    {
        SCOPED_TRACE(keep);
        ChunkRecord record = ChunkOf(
            std::vector<unsigned char>(state.begin(), state.begin() + static_cast<long>(keep)));
        // Starts as true, so a call that returned without writing the answer would fail the test.
        bool equal = true;
        EXPECT_EQ(s.process->CompareChunk(kChunkId, record.Get(), &equal), kHostNoError);
        EXPECT_FALSE(equal);
    }
    ChunkRecord whole = ChunkOf(state);
    // The data is complete and identical, but 12 is less than the 56-byte header. Restoring the
    // size below turns the answer to true, which shows that the size word alone decided it.
    whole.Get()->fSize = 12;
    bool equal = true;
    EXPECT_EQ(s.process->CompareChunk(kChunkId, whole.Get(), &equal), kHostNoError);
    EXPECT_FALSE(equal);
    whole.Get()->fSize = static_cast<int32_t>(whole.size);
    EXPECT_EQ(s.process->CompareChunk(kChunkId, whole.Get(), &equal), kHostNoError);
    EXPECT_TRUE(equal);
}

TEST(IPlugProcessRTAS, SetChunkWithSizeBelowHeaderReadsNothing)
{
    Instance s;
    s.Set(kInGain, 3.0);
    ChunkRecord record = ChunkOf({});
    // Less the header this leaves -156 bytes, which would become a huge count if taken as
    // unsigned. The call still reports success and In Gain keeps its 3.
    record.Get()->fSize = -100;
    EXPECT_EQ(s.process->SetChunk(kChunkId, record.Get()), kHostNoError);
    EXPECT_EQ(s.Value(kInGain), 3.0);
}
