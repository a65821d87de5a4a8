// The decisions about OUT made before a render: which container, which samples, and what a
// format cannot hold. The 4 GiB limits are far beyond what a test writes, so the decision is
// tested here; the host tests check the same rules through the program with small files.
#include "host/AudioFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const OutputFormat& Format(const char* name)
{
    static const OutputFormat kNone = {};
    const OutputFormat* f = OutputFormatForPath(std::string("out.") + name);
    EXPECT_NE(f, nullptr) << name;
    return f ? *f : kNone;
}
} // namespace

TEST(OutputPlan, WavSwitchesToRf64WhereAPlainRiffFileCannotHoldTheRender)
{
    // Stereo float: 8 bytes a frame, so a plain RIFF file holds kSizeFieldDataBytes / 8 frames.
    const int64_t riffFrames = int64_t(kSizeFieldDataBytes / 8);
    struct Case
    {
        int64_t frames;
        int bits;
        int format;
        bool autoDowngrade;
    };
    const Case kCases[] = {
        {0, 0, SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
        {riffFrames, 0, SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
        {riffFrames + 1, 0, SF_FORMAT_RF64 | SF_FORMAT_FLOAT, true},
        // 16-bit frames are a quarter of the size: the same length still fits.
        {riffFrames + 1, 16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
        {int64_t(kSizeFieldDataBytes / 6) + 1, 24, SF_FORMAT_RF64 | SF_FORMAT_PCM_24, true},
        // Unknown in advance: RF64, which libsndfile writes as a plain WAV if the file ends small.
        {-1, 0, SF_FORMAT_RF64 | SF_FORMAT_FLOAT, true},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.frames);
        SCOPED_TRACE(c.bits);
        OutputPlan plan;
        std::string error;
        ASSERT_TRUE(PlanOutput(Format("wav"), c.bits, 2, c.frames, plan, error)) << error;
        EXPECT_EQ(plan.format, c.format);
        EXPECT_EQ(plan.autoDowngrade, c.autoDowngrade);
        EXPECT_EQ(plan.maxFrames, -1);
    }
}

TEST(OutputPlan, FormatsThatCannotHoldTheLengthAreRefusedNamingOnesThatCan)
{
    struct Case
    {
        const char* extension;
        int channels;
        int bits;
        int64_t limit; // the most frames the format takes
    };
    const Case kCases[] = {
        {"aiff", 2, 0, int64_t(kSizeFieldDataBytes / 8)},
        {"aif", 1, 16, int64_t(kSizeFieldDataBytes / 2)},
        {"au", 2, 24, int64_t(kSizeFieldDataBytes / 6)},
        {"sds", 1, 16, (1 << 21) - 1},
        {"flac", 2, 24, (int64_t(1) << 36) - 1},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.extension);
        OutputPlan plan;
        std::string error;
        ASSERT_TRUE(PlanOutput(Format(c.extension), c.bits, c.channels, c.limit, plan, error))
            << error;
        EXPECT_EQ(plan.maxFrames, c.limit);
        EXPECT_FALSE(plan.autoDowngrade);
        EXPECT_FALSE(PlanOutput(Format(c.extension), c.bits, c.channels, c.limit + 1, plan, error));
        EXPECT_NE(error.find(std::to_string(c.limit)), std::string::npos) << error;
        EXPECT_NE(error.find(".rf64, .w64 or .caf"), std::string::npos) << error;
        // Not known in advance: the writer stops at the limit instead.
        ASSERT_TRUE(PlanOutput(Format(c.extension), c.bits, c.channels, -1, plan, error));
        EXPECT_EQ(plan.maxFrames, c.limit);
    }
    for (const char* unlimited : {"rf64", "w64", "caf", "ogg", "opus", "mp3"})
    {
        SCOPED_TRACE(unlimited);
        OutputPlan plan;
        std::string error;
        ASSERT_TRUE(PlanOutput(Format(unlimited), 0, 2, int64_t(1) << 40, plan, error)) << error;
        EXPECT_EQ(plan.maxFrames, -1);
    }
}

TEST(OutputPlan, SampleKindsAndChannelsTheFormatLacksAreRefused)
{
    struct Case
    {
        const char* extension;
        int bits;
        int channels;
        int format; // 0: refused
        const char* cause;
    };
    const Case kCases[] = {
        {"flac", 0, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, ""},
        {"flac", 16, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ""},
        {"caf", 24, 1, SF_FORMAT_CAF | SF_FORMAT_PCM_24, ""},
        {"ogg", 0, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS, ""},
        {"opus", 0, 2, SF_FORMAT_OGG | SF_FORMAT_OPUS, ""},
        {"mp3", 0, 1, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, ""},
        {"voc", 0, 2, SF_FORMAT_VOC | SF_FORMAT_PCM_16, ""},
        {"ogg", 16, 2, 0, "leave out --bits"},
        {"voc", 24, 2, 0, "no 24-bit samples"},
        {"sf", 24, 2, 0, "no 24-bit samples"},
        {"sds", 16, 2, 0, "only mono"},
        {"htk", 0, 2, 0, "only mono"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::string(c.extension) + " " + std::to_string(c.bits));
        OutputPlan plan;
        std::string error;
        const bool planned = PlanOutput(Format(c.extension), c.bits, c.channels, 1000, plan, error);
        EXPECT_EQ(planned, c.format != 0) << error;
        if (c.format != 0)
            EXPECT_EQ(plan.format, c.format);
        else
            EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    }
}

TEST(OutputPlan, ExtensionsNameTheirFormatsInAnyCase)
{
    EXPECT_EQ(OutputFormatForPath("a/b.WAV")->major, SF_FORMAT_WAV);
    EXPECT_EQ(OutputFormatForPath("b.Aif")->major, SF_FORMAT_AIFF);
    EXPECT_EQ(OutputFormatForPath("x.8svx")->major, SF_FORMAT_SVX);
    EXPECT_EQ(OutputFormatForPath("b.m4a"), nullptr);
    EXPECT_EQ(OutputFormatForPath("wav"), nullptr);
    EXPECT_EQ(OutputFormatForPath("dir.wav/file"), nullptr);
    // Every format of the table is one this libsndfile writes, in stereo or (for the formats
    // that only hold mono) in mono.
    for (const OutputFormat& f : OutputFormats())
    {
        SCOPED_TRACE(f.name);
        SF_INFO info = {};
        info.samplerate = f.major == SF_FORMAT_WVE ? 8000 : 48000;
        info.channels = f.monoOnly ? 1 : 2;
        for (const int subtype : {f.defaultSubtype, f.floatSubtype, f.pcm16Subtype, f.pcm24Subtype})
        {
            if (subtype == 0)
                continue;
            info.format = f.major | subtype;
            EXPECT_TRUE(sf_format_check(&info)) << std::hex << info.format;
        }
    }
}
