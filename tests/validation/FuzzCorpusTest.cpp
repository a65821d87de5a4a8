// The committed fuzz corpora and past findings replayed as plain tests, together with seeded
// damage done to each file (every truncation, flipped bits, overwritten and dropped bytes): every
// reader of outside bytes survives them, leaves every parameter finite and inside its bounds, and
// what the instance then writes reads back to the same bytes.

#include "validation/HostScript.h"
#include "validation/ValidationRig.h"

#include "core/Kestrovane.h"
#include "core/Registration.h"
#include "platform/IPlugRTAS.h"
#include "platform/WDL_HeapBuf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace validation;

namespace
{
// Gathers the regular files below both folders at any depth; a folder that does not exist is
// passed over.
std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> files;
    const std::filesystem::path root =
        std::filesystem::path(KESTROVANE_SOURCE_DIR) / "tests" / "fuzz";
    for (const char* folder : {"corpus", "regressions"})
    {
        std::error_code error;
        const std::filesystem::path base = root / folder;
        if (!std::filesystem::is_directory(base, error))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(base, error))
            if (entry.is_regular_file())
                files.push_back(entry.path().string());
    }
    // Directory order is unspecified, and one random stream runs through all the files, so a
    // stable order is what makes the same seed give the same damage for the same set of files.
    std::sort(files.begin(), files.end());
    return files;
}

// The file itself, each truncation, and seeded damage.
std::vector<std::vector<unsigned char>> Damaged(const std::vector<unsigned char>& original,
                                                Random& random, int mutations)
{
    std::vector<std::vector<unsigned char>> inputs;
    inputs.push_back(original);
    // Lengths run from 0 to one byte short of the original, so the empty input is included. A
    // 100-byte file with 160 mutations yields 1 + 100 + 160 = 261 inputs; an empty file yields
    // only itself.
    for (size_t n = 0; n < original.size(); ++n)
        inputs.emplace_back(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(n));
    static const unsigned char kBytes[] = {0x00, 0xFF, 0x7F, 0x80, 0xF0,
                                           0x7B, 0x13, 0x22, 0x2C, 0x3B};
    for (int m = 0; m < mutations && !original.empty(); ++m)
    {
        std::vector<unsigned char> v = original;
        const int edits = random.Int(1, 4);
        // Dropping bytes can empty a short input halfway through its edits, and then there is no
        // position left to pick.
        for (int e = 0; e < edits && !v.empty(); ++e)
        {
            // The position is drawn afresh for each edit because the drops and insertions change
            // the length.
            const size_t at = static_cast<size_t>(random.Int(0, static_cast<int>(v.size()) - 1));
            switch (random.Int(0, 4))
            {
            case 0:
                v[at] ^= static_cast<unsigned char>(1u << random.Int(0, 7));
                break;
            case 1:
                v[at] = kBytes[random.Int(0, static_cast<int>(std::size(kBytes)) - 1)];
                break;
            case 2: // a double that is not a number, infinite or huge, aligned to 8 bytes
            {
                static const double kDoubles[] = {NAN,        INFINITY, -INFINITY, 1e308,
                                                  -8675309.0, 20000.0,  10005.0};
                const double d = kDoubles[random.Int(0, static_cast<int>(std::size(kDoubles)) - 1)];
                // Rounds down to a multiple of 8: position 21 gives slot 16, which covers bytes 16
                // to 23. If fewer than 8 bytes remain from the slot on, this edit changes nothing.
                const size_t slot = at / 8 * 8;
                if (slot + 8 <= v.size())
                    std::memcpy(v.data() + slot, &d, sizeof(d));
                break;
            }
            case 3:
                // Everything behind the dropped byte moves forward by one, so later fields are
                // read out of step; the insertion below shifts them the other way.
                v.erase(v.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            default:
                v.insert(v.begin() + static_cast<std::ptrdiff_t>(at),
                         static_cast<unsigned char>(random.Next()));
                break;
            }
        }
        inputs.push_back(std::move(v));
    }
    return inputs;
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // Truncation matters because the same path is reused for every input, and a shorter one must
    // not keep the tail of the last. The stream closes on return, so the bytes are in the file
    // before the menu opens it.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Empty when every parameter of the process is finite and inside its host control's bounds.
std::string CheckBounds(CEffectProcess* p)
{
    for (int param = 0; param < kParamTotal; ++param)
    {
        const HostControlInfo info = p->ControlInfo(ControlOf(param));
        const double v = p->ControlValue(ControlOf(param));
        // The finite test has to stand on its own: NaN compares false with both bounds and would
        // otherwise pass. The bounds themselves are allowed values.
        if (!std::isfinite(v) || v < info.minimum || v > info.maximum)
            return "parameter " + std::to_string(param) + " holds " + DescribeFloat(v);
    }
    return {};
}

// Empty when the state the process writes reads back to the same bytes.
std::string CheckRewrite(CEffectProcess* p)
{
    // Asks for the size first and then has the process write into a buffer of that size; a
    // negative size is taken as 0.
    auto chunk = [p]
    {
        int32_t size = 0;
        p->GetChunkSize(p->ChunkIdentifier(), &size);
        std::vector<unsigned char> bytes(static_cast<size_t>(std::max(size, 0)));
        p->GetChunk(p->ChunkIdentifier(), reinterpret_cast<SFicPlugInChunk*>(bytes.data()));
        return bytes;
    };
    // The order is write, read back, write again, then compare. The process is given its own state
    // in between, so a value that changes on the way in or out shows up as a difference between
    // the two writes.
    const std::vector<unsigned char> first = chunk();
    p->SetChunk(p->ChunkIdentifier(), reinterpret_cast<const SFicPlugInChunk*>(first.data()));
    const std::vector<unsigned char> second = chunk();
    bool equal = false;
    // Compared with the first write after the read, so this tests the process's own comparison
    // separately from the byte comparison.
    p->CompareChunk(p->ChunkIdentifier(), reinterpret_cast<const SFicPlugInChunk*>(first.data()),
                    &equal);
    if (first != second)
        return "the state written after reading differs from the one before";
    if (!equal)
        return "the instance's own state does not compare equal";
    return {};
}
} // namespace

// One library process and one host process live through the whole test, so each input meets
// whatever the previous one left behind. A failure may therefore depend on the inputs before it as
// well as on the traced one.
TEST(KestrovaneBundle, DamagedBytesFromTheFuzzCorporaLeaveSoundParameters)
{
    const std::vector<std::string> files = CorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no fuzz corpora under tests/fuzz";
    const uint64_t seed = 0x4B31A7E5C0DE0106ull;
    Random random(seed);
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());

    // The library's reader directly, and the bundle's readers as the host and the menu reach them.
    std::unique_ptr<CEffectProcess> library(CreateRtasProcess());
    // The pointer is obtained from the process held in library and is used beside it: the reader
    // is called on the plug-in, and the result is then checked through the process as well.
    auto* plug = static_cast<Kestrovane*>(static_cast<IPlugProcessRTAS*>(library.get())->Plug());
    std::unique_ptr<CEffectProcess> host(Bundle::Get().TypeForChannels(2)->CreateProcess());
    ASSERT_TRUE(host);
    CEffectView* view = host->OpenView();
    ASSERT_TRUE(view);

    const int mutations = kReducedRun ? 24 : 160;
    int64_t inputs = 0;
    for (const std::string& file : files)
    {
        const std::vector<std::vector<unsigned char>> damaged =
            Damaged(ReadFileBytes(file), random, mutations);
        for (size_t d = 0; d < damaged.size(); ++d)
        {
            const std::vector<unsigned char>& bytes = damaged[d];
            // The input number tells the kind of damage: 0 is the file itself, 1 to its size are
            // truncations, and the rest are seeded edits. For a 100-byte file, input 41 is its
            // first 40 bytes and input 101 the first edited copy.
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + file + ", input " +
                         std::to_string(d) + " (" + std::to_string(bytes.size()) + " bytes)");
            ++inputs;

            // The state reader, at the start and a few bytes in.
            const WDL_HeapBuf state(bytes.data(), static_cast<int>(bytes.size()));
            for (int start : {0, 4, 12})
            {
                const int end = plug->ReadState(state, start);
                // The reader must either refuse with -1 or return a position between its start and
                // the end of the data. For a 3-byte input read from 4 or 12 no such position
                // exists, so only -1 passes.
                ASSERT_TRUE(end == -1 || (end >= start && end <= state.GetSize()))
                    << "ReadState returned " << end;
            }
            ASSERT_EQ(CheckBounds(library.get()), "");
            ASSERT_EQ(CheckRewrite(library.get()), "");
            // The plug-in's own parameters are checked besides the host controls. NaN fails here
            // without a separate test, since both comparisons must be true.
            for (int p = 0; p < 5; ++p)
            {
                const IParam* param = plug->GetParam(p);
                ASSERT_TRUE(param->value >= param->minimum && param->value <= param->maximum)
                    << "parameter " << p << " holds " << param->value;
            }

            // The same bytes as a host session chunk.
            std::vector<unsigned char> record(kChunkHeaderSize + bytes.size());
            auto* chunk = reinterpret_cast<SFicPlugInChunk*>(record.data());
            chunk->fSize = static_cast<int32_t>(record.size());
            chunk->fChunkID = host->ChunkIdentifier();
            // An empty vector may return a null pointer, which memcpy must not be given even for a
            // length of 0.
            if (!bytes.empty())
                std::memcpy(record.data() + kChunkHeaderSize, bytes.data(), bytes.size());
            bool equal = false;
            // The verdict is not examined; the call puts the damaged bytes through the comparison
            // while the instance still holds its earlier state.
            host->CompareChunk(host->ChunkIdentifier(), chunk, &equal);
            host->SetChunk(host->ChunkIdentifier(), chunk);
            ASSERT_EQ(CheckBounds(host.get()), "");
            ASSERT_EQ(CheckRewrite(host.get()), "");

            // As a file through the preset menu: program, bank and text preset.
            const std::string path = folder.File("input.bin");
            WriteFile(path, bytes);
            // Each input goes to all three loaders whatever format it came from, and the state is
            // checked after each so that a failure names the menu item.
            for (const char* item :
                 {"Load setting from FXP", "Load bank from FXB", "Load setting from text file"})
            {
                SCOPED_TRACE(item);
                RunPresetMenu(view, item, path);
                ASSERT_EQ(CheckBounds(host.get()), "");
                ASSERT_EQ(CheckRewrite(host.get()), "");
            }
        }
    }
    std::printf("[ figures  ] fuzz corpora: %zu files, %lld inputs through five readers\n",
                files.size(), static_cast<long long>(inputs));
}
