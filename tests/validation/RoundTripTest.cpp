// Random settings (on and off the 0.01 grid, at the bounds, in both Saturation ranges) through
// every way a setting travels: state bytes, host session chunks, FXP files from the preset menu
// and text preset files, the last also under a comma-decimal locale.

#include "validation/HostScript.h"
#include "validation/ValidationRig.h"

#include "core/Kestrovane.h"
#include "core/Registration.h"
#include "platform/IPlugRTAS.h"
#include "platform/WDL_HeapBuf.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace validation;

namespace
{
// An instance of the statically linked library with its editor window.
struct LibraryInstance
{
    // The members are initialised from top to bottom, and the two below are obtained from process,
    // so it has to stay first. They are plain pointers that this struct does not delete.
    std::unique_ptr<CEffectProcess> process{CreateRtasProcess()};
    Kestrovane* plug =
        static_cast<Kestrovane*>(static_cast<IPlugProcessRTAS*>(process.get())->Plug());
    // The window is opened at once because ApplySetting and SelectSaturationRange work through the
    // view.
    CEffectView* view = process->OpenView();
};

// An instance of the bundle with its editor window.
struct BundleInstance
{
    // The stereo type is used throughout. As above, process must come before view, which is opened
    // from it.
    std::unique_ptr<CEffectProcess> process{Bundle::Get().TypeForChannels(2)->CreateProcess()};
    CEffectView* view = process->OpenView();
};

// Stricter than ==: 0.0 and -0.0 count as different, and a NaN matches a NaN with the same bits. A
// round trip has to keep the exact double, not just a close one.
bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// Asks for the size first, then lets the process fill a buffer of that size. Error codes are not
// looked at here, so callers check the length of what they get.
std::vector<unsigned char> Chunk(CEffectProcess* p)
{
    int32_t size = 0;
    p->GetChunkSize(p->ChunkIdentifier(), &size);
    // A negative size would turn into a huge one in the cast, so it is raised to 0 first.
    std::vector<unsigned char> bytes(static_cast<size_t>(std::max(size, 0)));
    p->GetChunk(p->ChunkIdentifier(), reinterpret_cast<SFicPlugInChunk*>(bytes.data()));
    return bytes;
}

// The range index the state bytes carry for the Saturation knob.
int StateRange(const unsigned char* state)
{
    int32_t range = -1;
    // Copied byte by byte because a pointer into raw bytes need not be aligned for an int32_t. The
    // state must hold at least 20 bytes; the caller has already checked for 68.
    std::memcpy(&range, state + 16, sizeof(range));
    return range;
}

// Scales a round count down for shorter runs but never to zero, so a loop runs at least once: a
// fraction of 0.25 of 10000 gives 2500, and 0.00001 gives 1.
int Count(double fraction, int full)
{
    return std::max(1, static_cast<int>(full * fraction));
}

// Restores the process locale however the test ends.
class ScopedLocale
{
public:
    // Passing nullptr only asks for the current name. It is copied into a string because the next
    // setlocale call may overwrite the storage it points to.
    explicit ScopedLocale(const char* name) : saved(std::setlocale(LC_ALL, nullptr))
    {
        // When the named locale is missing, setlocale returns null and changes nothing, so the
        // object stays inactive and the caller can skip.
        active = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, saved.c_str()); }
    // A copy would put the locale back a second time, perhaps after someone else had changed it.
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool Active() const { return active; }

private:
    std::string saved;
    bool active = false;
};
} // namespace

// Writes the state of a, reads it into b and writes it again from b. Both instances serve all
// rounds, so a field that ReadState failed to replace would still hold the previous round's value
// and show up as a difference.
TEST(KestrovaneBundle, StateBytesRoundTripExactly)
{
    const uint64_t seed = 0x4B31A7E5C0DE0101ull;
    // One stream feeds all the rounds. Round k can be repeated only by drawing the settings of the
    // rounds before it from the same seed.
    Random random(seed);
    LibraryInstance a, b;
    const int rounds = Count(kWorkScale, 10000);
    for (int k = 0; k < rounds; ++k)
    {
        const Setting s = RandomSetting(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(k) + ": " +
                     s.Describe());
        ApplySetting(a.process.get(), a.view, s);
        WDL_HeapBuf first;
        ASSERT_TRUE(a.plug->WriteState(first));
        // The values start at byte 28 and five doubles take 40 bytes, which ends at 68. The size
        // is asserted before any offset is read.
        ASSERT_EQ(first.GetSize(), 68);
        EXPECT_EQ(StateRange(first.Get()), s.range);
        for (int p = 0; p < 5; ++p)
        {
            double stored = 0.0;
            std::memcpy(&stored, first.Get() + 28 + 8 * p, sizeof(stored));
            // The stored double must be the very one that was set, so a value off the 0.01 grid
            // may not be rounded on its way in.
            ASSERT_TRUE(SameBits(stored, s.values[p]))
                << "parameter " << p << " stored as " << stored;
        }
        ASSERT_TRUE(a.plug->StateMatches(first.Get()));

        // b reads from offset 0, and the 68 returned equals the full size, so the whole state was
        // taken.
        ASSERT_EQ(b.plug->ReadState(first, 0), 68);
        WDL_HeapBuf second;
        b.plug->WriteState(second);
        ASSERT_EQ(second.GetSize(), first.GetSize());
        ASSERT_EQ(std::memcmp(first.Get(), second.Get(), 68), 0) << "the rewritten state differs";
        for (int p = 0; p < 5; ++p)
            ASSERT_TRUE(SameBits(b.plug->GetParam(p)->value, s.values[p])) << "parameter " << p;
        ASSERT_TRUE(b.plug->StateMatches(first.Get()));

        if (k % 10 == 0)
        {
            // A change of one value beyond the float tolerance, or of the range, no longer matches.
            const int p = k / 10 % 3;
            const double v = s.values[p];
            // A positive value goes down and any other goes up, so a value at a bound moves
            // inward: 100 becomes 99.5, 0 becomes 0.5 and -24 becomes -23.5. A step outward could
            // be limited back to the old value.
            b.process->SetControlValue(ControlOf(p), v > 0.0 ? v - 0.5 : v + 0.5);
            EXPECT_FALSE(b.plug->StateMatches(first.Get())) << "after changing parameter " << p;
            SelectSaturationRange(b.view, 1 - s.range);
            EXPECT_FALSE(b.plug->StateMatches(first.Get())) << "after changing the range";
        }
    }
    std::printf("[ figures  ] state bytes: %d round trips\n", rounds);
}

// The same trip through the host's chunk calls on two bundle instances, where the state travels
// behind a chunk header.
TEST(KestrovaneBundle, SessionChunksRoundTripExactly)
{
    const uint64_t seed = 0x4B31A7E5C0DE0102ull;
    Random random(seed);
    BundleInstance a, b;
    CEffectProcess* pa = a.process.get();
    CEffectProcess* pb = b.process.get();
    const int rounds = Count(kWorkScale, 10000);
    for (int k = 0; k < rounds; ++k)
    {
        const Setting s = RandomSetting(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(k) + ": " +
                     s.Describe());
        ApplySetting(pa, a.view, s);
        const std::vector<unsigned char> first = Chunk(pa);
        ASSERT_EQ(first.size(), static_cast<size_t>(kChunkHeaderSize + 68));
        // This points into first and is used until the round ends, so first must not be resized or
        // changed; the altered chunks below are made from copies.
        const auto* chunk = reinterpret_cast<const SFicPlugInChunk*>(first.data());
        ASSERT_EQ(chunk->fSize, kChunkHeaderSize + 68);
        ASSERT_EQ(pb->SetChunk(pb->ChunkIdentifier(), chunk), kHostNoError);
        const std::vector<unsigned char> second = Chunk(pb);
        // The whole vectors are compared, so the header written by b has to match as well as the
        // 68 state bytes.
        ASSERT_EQ(first, second) << "the chunk written back differs";
        for (int p = 0; p < 5; ++p)
            ASSERT_TRUE(SameBits(pb->ControlValue(ControlOf(p)), s.values[p])) << "parameter " << p;
        // Starts as false so that a true can only have been written by CompareChunk. The negative
        // checks below start from true for the same reason.
        bool equal = false;
        ASSERT_EQ(pb->CompareChunk(pb->ChunkIdentifier(), chunk, &equal), kHostNoError);
        ASSERT_TRUE(equal);

        if (k % 10 == 0)
        {
            std::vector<unsigned char> changed = first;
            double v = 0.0;
            // Skips the chunk header and the 28 bytes ahead of the values, then picks one of the
            // first three doubles; k / 10 % 3 moves on every tenth round.
            const size_t offset = kChunkHeaderSize + 28 + 8 * static_cast<size_t>(k / 10 % 3);
            std::memcpy(&v, changed.data() + offset, sizeof(v));
            v += v > 0.0 ? -0.5 : 0.5;
            std::memcpy(changed.data() + offset, &v, sizeof(v));
            equal = true;
            pb->CompareChunk(pb->ChunkIdentifier(),
                             reinterpret_cast<const SFicPlugInChunk*>(changed.data()), &equal);
            EXPECT_FALSE(equal) << "a changed value still compares equal";
            // A chunk that says it is shorter than a state compares false instead of reading on.
            std::vector<unsigned char> shortChunk(first.begin(),
                                                  first.begin() + kChunkHeaderSize + 20);
            // The size field is set to the real length, so the chunk is consistent but ends 20
            // bytes into the state, before the first value at byte 28.
            reinterpret_cast<SFicPlugInChunk*>(shortChunk.data())->fSize = kChunkHeaderSize + 20;
            equal = true;
            pb->CompareChunk(pb->ChunkIdentifier(),
                             reinterpret_cast<const SFicPlugInChunk*>(shortChunk.data()), &equal);
            EXPECT_FALSE(equal) << "a short chunk compares equal";
            // The chunk itself is good here; only the identifier is foreign, so the error can come
            // from nothing else.
            EXPECT_EQ(pb->SetChunk(FourCC("nope"), chunk), kHostUnknownChunkError);
        }
    }
    std::printf("[ figures  ] session chunks: %d round trips\n", rounds);
}

// Saves from a's preset menu, loads into b and saves again from there. Each menu action must also
// post its message, so an action that did nothing is caught even when a file from the previous
// round is still there.
TEST(KestrovaneBundle, ProgramFilesFromThePresetMenuRoundTripByteForByte)
{
    const uint64_t seed = 0x4B31A7E5C0DE0103ull;
    Random random(seed);
    // Declared before the instances, so it is destroyed after them and the folder outlasts both.
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    BundleInstance a, b;
    const int rounds = Count(kWorkScale, 10000);
    for (int k = 0; k < rounds; ++k)
    {
        const Setting s = RandomSetting(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(k) + ": " +
                     s.Describe());
        ApplySetting(a.process.get(), a.view, s);
        // The names are the same in each round, so the files of one round replace those of the
        // last.
        const std::string first = folder.File("first.fxp"), second = folder.File("second.fxp");
        ASSERT_TRUE(Posted(RunPresetMenu(a.view, "Save setting to FXP", first), "Saved to FXP"));
        const std::vector<unsigned char> firstBytes = ReadFileBytes(first);
        ASSERT_EQ(firstBytes.size(), 136u);
        ASSERT_TRUE(
            Posted(RunPresetMenu(b.view, "Load setting from FXP", first), "Loaded from FXP"));
        // The values must come back bit for bit, which the text format below cannot promise
        // because it keeps six decimals.
        for (int p = 0; p < 5; ++p)
            ASSERT_TRUE(SameBits(b.process->ControlValue(ControlOf(p)), s.values[p]))
                << "parameter " << p;
        ASSERT_TRUE(Posted(RunPresetMenu(b.view, "Save setting to FXP", second), "Saved to FXP"));
        ASSERT_EQ(ReadFileBytes(second), firstBytes) << "the FXP saved after loading differs";
    }
    std::printf("[ figures  ] FXP files: %d round trips\n", rounds);
}

namespace
{
// One text preset round trip: save from a, compare with the line the format gives, load into b,
// save again. Returns the saved line.
std::string TextRoundTrip(BundleInstance& a, BundleInstance& b, const Setting& s,
                          const TempFolder& folder)
{
    const std::string first = folder.File("first.txt"), second = folder.File("second.txt");
    ApplySetting(a.process.get(), a.view, s);
    // The checks in this helper are EXPECT and not ASSERT, because ASSERT returns without a value
    // and this function returns a string. After a failure it therefore runs on, and the calling
    // loops stop by asking HasFailure().
    EXPECT_TRUE(
        Posted(RunPresetMenu(a.view, "Save setting to text file", first), "Preset File Saved"));
    const std::vector<unsigned char> bytes = ReadFileBytes(first);
    const std::string line(bytes.begin(), bytes.end());
    EXPECT_EQ(line, ExpectedPresetLine(s.values));
    EXPECT_TRUE(Posted(RunPresetMenu(b.view, "Load setting from text file", first),
                       "Preset Loaded-> preset"));
    // b holds what the line says: six decimals, "true" or "false", the truncated voicing.
    double expected[5];
    // Works out what six decimals leave of a value by printing and parsing it: 12.3456789 becomes
    // "12.345679" and then the double nearest to that. Both calls ignore the locale, so the
    // expectation holds under a decimal comma too.
    for (int p = 0; p < 3; ++p)
    {
        char text[64];
        const auto r =
            std::to_chars(text, text + sizeof(text), s.values[p], std::chars_format::fixed, 6);
        // to_chars writes no terminating zero, so r.ptr marks the end of the text.
        std::from_chars(text, r.ptr, expected[p]);
    }
    // The switch is saved as a word, so anything from 0.5 up returns as exactly 1.0 and anything
    // below as 0.0.
    expected[3] = s.values[3] >= 0.5 ? 1.0 : 0.0;
    // The fraction is cut off, not rounded: 3.7 is loaded as 3.
    expected[4] = std::trunc(s.values[4]);
    for (int p = 0; p < 5; ++p)
        EXPECT_TRUE(SameBits(b.process->ControlValue(ControlOf(p)), expected[p]))
            << "parameter " << p << " loaded as " << b.process->ControlValue(ControlOf(p))
            << ", the line says " << expected[p];
    EXPECT_TRUE(
        Posted(RunPresetMenu(b.view, "Save setting to text file", second), "Preset File Saved"));
    // The first save may round, but the second may not change anything more: a value read from
    // "12.345679" has to print as "12.345679" again.
    EXPECT_EQ(ReadFileBytes(second), bytes) << "the text saved after loading differs";
    return line;
}
} // namespace

TEST(KestrovaneBundle, TextPresetFilesRoundTripToTheSameLine)
{
    const uint64_t seed = 0x4B31A7E5C0DE0104ull;
    Random random(seed);
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    BundleInstance a, b;
    const int rounds = Count(kWorkScale, 10000);
    // A failure inside TextRoundTrip does not leave this loop by itself, so the condition ends it
    // after the first bad round.
    for (int k = 0; k < rounds && !HasFailure(); ++k)
    {
        const Setting s = RandomSetting(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(k) + ": " +
                     s.Describe());
        TextRoundTrip(a, b, s, folder);
    }
    std::printf("[ figures  ] text preset files: %d round trips\n", rounds);
}

// The text trip again while the process uses a decimal comma. A writer or reader that followed the
// locale would produce "12,345679" or stop at the point, and the line or the loaded values would
// differ.
TEST(KestrovaneBundle, TextPresetsIgnoreACommaDecimalLocale)
{
    const uint64_t seed = 0x4B31A7E5C0DE0105ull;
    Random random(seed);
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    BundleInstance a, b;
    // Declared last, so it is destroyed first and the old locale is back before the instances and
    // the folder go. It also means that a and b were created under the old locale.
    ScopedLocale german("de_DE.UTF-8");
    if (!german.Active())
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/setup.sh installs it)";
    // Makes sure the locale really uses a comma; otherwise the rounds would pass without testing
    // anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    // Kept as a copy for the check after each round, which would catch a plug-in that switches the
    // locale for its own number formatting and does not put it back.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    const int rounds = Count(kWorkScale, 10000);
    for (int k = 0; k < rounds && !HasFailure(); ++k)
    {
        const Setting s = RandomSetting(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(k) + ": " +
                     s.Describe());
        TextRoundTrip(a, b, s, folder);
        ASSERT_EQ(std::setlocale(LC_ALL, nullptr), locale)
            << "the plug-in changed the process locale";
    }
    std::printf("[ figures  ] text preset files under de_DE.UTF-8: %d round trips\n", rounds);
}
