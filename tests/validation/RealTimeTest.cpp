// G10: the audio path allocates and frees nothing. Every block of every group runs inside a
// counting scope (the rig fails a block that allocates); this test proves the count reaches into
// the dlopen'ed bundle and sweeps the paths a block can take.

#include "validation/AllocationCounter.h"
#include "validation/ValidationRig.h"

#include "core/Kestrovane.h"
#include "platform/WDL_HeapBuf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <sstream>

using namespace validation;

// Checks the allocation counter first, then processes noise along many routes and collects what
// each rig reports. The first block takes one tally around a bundle call and one around a library
// call, and both must be above zero before a silent count can be believed. The first sweep crosses
// voicings, layouts, block sizes and four kinds of run on rigs with both sides; the second picks
// engine paths directly on engine-only rigs. Each combination gets a new Rig, set up before its
// blocks, and failures wait in the log until the end.
TEST(KestrovaneBundle, RenderAllocatesNothingOnAnyPath)
{
    // The count sees what the bundle and the library allocate, so a zero count means something.
    {
        Rig rig(2, Side::Both);
        // A rig that did not come up would leave the pointers used below without meaning, so the
        // test stops here.
        ASSERT_TRUE(rig.Ok()) << rig.Failure();
        int32_t size = 0;
        AllocationTally bundleTally, libraryTally;
        {
            ScopedAllocationCount count;
            rig.HostProcess()->GetChunkSize(rig.HostProcess()->ChunkIdentifier(), &size);
            // The tally is copied out while the scope is still open, because count is gone after
            // the brace.
            bundleTally = count.Tally();
        }
        {
            ScopedAllocationCount count;
            // The buffer is declared inside the scope so that its growth is counted. It is still
            // alive when the tally is taken, so its own release is not in it, and just the
            // allocations are checked for the library.
            WDL_HeapBuf state;
            rig.EnginePlug()->WriteState(state);
            libraryTally = count.Tally();
        }
        EXPECT_GT(bundleTally.allocations, 0)
            << "the counter does not see the bundle's allocations";
        EXPECT_GT(bundleTally.frees, 0) << "the counter does not see the bundle's frees";
        EXPECT_GT(libraryTally.allocations, 0)
            << "the counter does not see the library's allocations";
    }

    const uint64_t seed = 0x4B31A7E5C0DE000Aull;
    const int blockSizes[] = {1, 64, 4096, 16384};
    // The loop below walks these as integers from kProcessed to kEmptyBlocks, so a new path must
    // go between those two or the loop's end must move.
    enum Path
    {
        kProcessed,
        kBypassed,
        kMasterBypassed,
        kEmptyBlocks
    };
    FailureLog log(seed);
    int64_t blocks = 0;
    for (int voicing = 0; voicing < kVoicings; ++voicing)
        for (int channels = 1; channels <= 2; ++channels)
            for (int blockSize : blockSizes)
                for (int path = kProcessed; path <= kEmptyBlocks; ++path)
                {
                    std::ostringstream name;
                    name << "voicing " << voicing << ", " << (channels == 1 ? "mono" : "stereo")
                         << ", blocks of " << blockSize << ", path " << path;
                    Rig rig(channels, Side::Both);
                    rig.SetSampleRate(48000);
                    rig.Initialize();
                    rig.SetParam(kParamSaturation, 100.0);
                    rig.SetParam(kParamMode, voicing);
                    if (path == kBypassed)
                        rig.SetParam(kParamBypass, 1.0);
                    if (path == kMasterBypassed)
                        rig.SetMasterBypass(true);
                    // The seed depends on the voicing alone, so all layouts, sizes and paths of a
                    // voicing start from the same noise seed.
                    SignalSource source(SignalKind::Noise, 48000,
                                        seed + static_cast<uint64_t>(voicing), 0.9);
                    std::vector<float> buffer[2];
                    // Large blocks run three times to keep the sweep short: 3 blocks of 4096 make
                    // 12288 frames, while 64 blocks of 64 make 4096.
                    const int count = blockSize >= 4096 ? 3 : 64;
                    for (int b = 0; b < count && rig.Ok(); ++b)
                    {
                        // On the empty path the even blocks have 0 frames, the very first one
                        // included, so an empty block comes both before any audio and between full
                        // ones. Three blocks of 4096 become 0, 4096, 0.
                        const int n = path == kEmptyBlocks && b % 2 == 0 ? 0 : blockSize;
                        // The test's own buffers grow here, before Process() is called, so that
                        // their allocations do not fall into the block.
                        for (auto& ch : buffer)
                            ch.resize(static_cast<size_t>(n));
                        source.Fill(buffer[0].data(), buffer[1].data(), n);
                        const float* in[2] = {buffer[0].data(), buffer[1].data()};
                        rig.Process(in, n);
                    }
                    blocks += rig.Blocks();
                    log.Note(name.str(), rig);
                }
    // Every processing path the engine can select, straight into the block processing.
    const EnginePath paths[] = {EnginePath::Direct, EnginePath::Baseline, EnginePath::Avx2,
                                EnginePath::Avx512};
    int pathsRun = 0;
    for (EnginePath enginePath : paths)
    {
        // A path this machine cannot run is passed over without a failure; pathsRun shows in the
        // printed figures how many were really covered.
        if (!EnginePathSupported(enginePath))
            continue;
        ++pathsRun;
        for (int voicing = 0; voicing < kVoicings; ++voicing)
            for (int blockSize : {1, 64, 4096})
            {
                std::ostringstream name;
                name << "engine path " << static_cast<int>(enginePath) << ", voicing " << voicing
                     << ", blocks of " << blockSize;
                Rig rig(2, Side::Engine);
                // The path is chosen before the rate is set and the rig initialised. A refusal is
                // logged as a failure, unlike an unsupported path, because support was confirmed
                // above.
                if (!rig.EnginePlug()->SelectEnginePath(enginePath))
                {
                    log.Note(name.str(), "the path could not be selected", 0);
                    continue;
                }
                rig.SetSampleRate(44100);
                rig.Initialize();
                rig.SetParam(kParamInGain, 24.0);
                rig.SetParam(kParamSaturation, 100.0);
                rig.SetParam(kParamMode, voicing);
                SignalSource source(SignalKind::Noise, 44100, seed + static_cast<uint64_t>(voicing),
                                    1.0);
                std::vector<float> buffer[2];
                // About half a second at 44100 Hz, but at least 4 blocks: 22050 blocks of 1, 344
                // of 64 or 5 of 4096.
                const int count = static_cast<int>(std::max<int64_t>(4, 22050 / blockSize));
                for (int b = 0; b < count && rig.Ok(); ++b)
                {
                    // Bypass comes on halfway, so one run covers processing, the change and the
                    // bypassed state. With 5 blocks, 0 and 1 are processed and the change comes
                    // before block 2.
                    if (b == count / 2)
                        rig.SetParam(kParamBypass, 1.0);
                    for (auto& ch : buffer)
                        ch.resize(static_cast<size_t>(blockSize));
                    source.Fill(buffer[0].data(), buffer[1].data(), blockSize);
                    const float* in[2] = {buffer[0].data(), buffer[1].data()};
                    rig.Process(in, blockSize);
                }
                blocks += rig.Blocks();
                log.Note(name.str(), rig);
            }
    }
    std::printf("[ figures  ] G10: %" PRId64
                " blocks counted here (%d engine paths), besides every block of G1 "
                "to G9\n",
                blocks, pathsRun);
    EXPECT_TRUE(log.Empty()) << log.Report();
}
