// kestrovane process and the files around a render: every output format, what a format cannot
// hold, a full disk, damaged inputs, non-finite samples, text fields, a file that is its own
// output, and the start of the file, which must not be faded in.
#include "TestAudio.h"
#include "host/AudioFiles.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
std::string Field(const std::string& path, int field)
{
    SF_INFO info = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return "(unreadable)";
    const char* text = sf_get_string(f, field);
    const std::string value = text ? text : "";
    sf_close(f);
    return value;
}

} // namespace

TEST(ProcessFiles, EveryFormatIsWrittenByItsExtension)
{
    ScratchFolder dir;
    // Most formats at 48 kHz stereo (Opus takes 48 kHz, not 44.1); the mono-only ones at a rate
    // their headers hold exactly.
    ASSERT_TRUE(WriteAudio(dir.File("s48.wav"), 2, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                           Sine(2, 4800, 48000)));
    ASSERT_TRUE(WriteAudio(dir.File("m8.wav"), 1, 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                           Sine(1, 800, 8000)));
    ASSERT_TRUE(WriteAudio(dir.File("m44.wav"), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                           Sine(1, 4410, 44100)));
    for (const OutputFormat& f : OutputFormats())
    {
        for (const std::string& extension :
             {std::string(f.extensions).substr(0, std::string(f.extensions).find(' '))})
        {
            SCOPED_TRACE(f.name);
            const std::string in = !f.monoOnly               ? dir.File("s48.wav")
                                   : f.major == SF_FORMAT_XI ? dir.File("m44.wav")
                                                             : dir.File("m8.wav");
            const Audio source = ReadAudio(in);
            const std::string out = dir.File("out." + extension);
            const HostResult r = Process(in, out, {"--mode", "4"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            const Audio a = ReadAudio(out);
            EXPECT_EQ(a.format & SF_FORMAT_TYPEMASK, f.major);
            EXPECT_EQ(a.format & SF_FORMAT_SUBMASK, f.defaultSubtype);
            EXPECT_EQ(a.channels, source.channels);
            EXPECT_EQ(a.rate, source.rate);
            // Coded formats pad to their frames; the others hold the render frame for frame.
            if (f.defaultSubtype == SF_FORMAT_VORBIS || f.defaultSubtype == SF_FORMAT_OPUS ||
                f.major == SF_FORMAT_MPEG)
                EXPECT_NEAR(double(a.Frames()), double(source.Frames()), 2000.0);
            else
                EXPECT_EQ(a.Frames(), source.Frames());
        }
    }
    // .rf64 always is RF64; a .wav of this size stays a plain WAV.
    EXPECT_EQ(ReadAudio(dir.File("out.rf64")).format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_EQ(ReadAudio(dir.File("out.wav")).format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

TEST(ProcessFiles, WhatTheFormatCannotHoldIsRefusedBeforeRendering)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteAudio(dir.File("s44.wav"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                           Sine(2, 1000, 44100)));
    ASSERT_TRUE(WriteAudio(dir.File("s768k.wav"), 2, 768000, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                           Sine(2, 10, 44100)));
    ASSERT_TRUE(WriteAudio(dir.File("m44.wav"), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                           Sine(1, 10, 44100)));
    // One frame more than a MIDI sample dump's length field holds: a modest file where the
    // AIFF limit would take 4 GiB.
    ASSERT_TRUE(WriteAudio(dir.File("long8k.wav"), 1, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                           std::vector<float>(size_t(1) << 21, 0.25f)));
    struct Case
    {
        const char* in;
        const char* out;
        std::vector<std::string> extra;
        const char* cause;
    };
    const Case kCases[] = {
        {"s768k.wav",
         "o.ogg",
         {},
         "Ogg Vorbis cannot hold 768000 Hz; use a rate of 8000 to "
         "192000 Hz, or write .wav, .rf64, .w64, .aiff, .caf or .au"},
        {"s768k.wav", "o.flac", {}, "FLAC cannot hold 768000 Hz; use a rate of 8000 to 384000 Hz"},
        {"s44.wav",
         "o.opus",
         {},
         "Ogg Opus cannot hold 44100 Hz; use a rate of 8000, 12000, "
         "16000, 24000 or 48000 Hz, or write .wav"},
        {"m44.wav", "o.wve", {}, "Psion WVE cannot hold 44100 Hz (its header would say 8000 Hz)"},
        {"long8k.wav", "o.sds", {}, "MIDI SDS holds at most 2097151 frames"},
        {"s44.wav", "o.sds", {}, "only mono"},
        {"s44.wav", "o.ogg", {"--bits", "24"}, "leave out --bits"},
        {"s44.wav", "o.voc", {"--bits", "24"}, "VOC holds no 24-bit samples"},
    };
    const std::vector<std::string> before = dir.Entries();
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.out);
        const HostResult r = Process(dir.File(c.in), dir.File(c.out), c.extra);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(LineCount(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("kestrovane process: " + dir.File(c.out) + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir.Entries(), before);
    }
    // At a rate SDS holds exactly, one frame fewer is written.
    ASSERT_TRUE(WriteAudio(dir.File("fits8k.wav"), 1, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                           std::vector<float>((size_t(1) << 21) - 1, 0.25f)));
    const HostResult fits =
        Process(dir.File("fits8k.wav"), dir.File("fits.sds"), {"--bypass", "on"});
    ASSERT_EQ(fits.exitCode, 0) << fits.err;
    EXPECT_EQ(ReadAudio(dir.File("fits.sds")).Frames(), (size_t(1) << 21) - 1);
}

TEST(ProcessFiles, FullDiskFailsWithTheSystemsCauseAndKeepsTheOldOutput)
{
    ScratchFolder dir;
    // Noise, so that FLAC cannot make it small: about 1.7 MB of samples for a 512 KiB disk.
    std::vector<float> noise(2 * 441000);
    uint32_t state = 12345;
    for (float& v : noise)
    {
        state = state * 1664525u + 1013904223u;
        v = float(int32_t(state) / 4294967296.0);
    }
    ASSERT_TRUE(
        WriteAudio(dir.File("noise.wav"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, noise));
    SmallFilesystem disk(dir.File("disk"), "512k");
    if (disk.path.empty())
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    // FLAC's encoder carries on after a refused write; the writer sees the refusal all the same.
    for (const char* name : {"out.flac", "out.wav"})
    {
        SCOPED_TRACE(name);
        const std::string out = disk.path + "/" + name;
        {
            std::ofstream(out, std::ios::binary) << "the old output";
        }
        const HostResult r = Process(dir.File("noise.wav"), out, {"--bits", "16"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err,
                  "kestrovane process: " + out + ": cannot be written (No space left on device)\n");
        EXPECT_EQ(ReadWholeFile(out), "the old output");
    }
}

TEST(ProcessFiles, ShortInputWarnsAndDamagedCodedInputFails)
{
    ScratchFolder dir;
    const std::vector<float> source = Sine(2, 100000, 44100);
    for (const char* name : {"short.wav", "short.aiff"})
    {
        SCOPED_TRACE(name);
        const std::string in = dir.File(name);
        ASSERT_TRUE(WriteAudio(in, 2, 44100,
                               (std::string(name) == "short.wav" ? SF_FORMAT_WAV : SF_FORMAT_AIFF) |
                                   SF_FORMAT_PCM_16,
                               source));
        // Cut the file at 40000 frames' worth of samples; the header still says 100000.
        std::filesystem::resize_file(in, 40000 * 4 + 100);
        const HostResult r = Process(in, dir.File(std::string("out-") + name + ".wav"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const size_t frames = ReadAudio(dir.File(std::string("out-") + name + ".wav")).Frames();
        EXPECT_GT(frames, 39000u);
        EXPECT_LT(frames, 40100u);
        EXPECT_EQ(r.err, "kestrovane process: warning: " + in + ": the file ends after " +
                             std::to_string(frames) +
                             " of the 100000 frames its header declares; the output is as "
                             "short\n");
    }

    // Ogg pages overwritten in the middle: the decoder stops early, and that is a failure.
    const std::string ogg = dir.File("damaged.ogg");
    ASSERT_TRUE(
        WriteAudio(ogg, 2, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS, Sine(2, 200000, 44100)));
    {
        std::fstream f(ogg, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0, std::ios::end);
        const std::streamoff size = f.tellp();
        f.seekp(size / 2);
        const std::string junk(3000, '\x55');
        f.write(junk.data(), std::streamsize(junk.size()));
    }
    const HostResult r = Process(ogg, dir.File("from-ogg.wav"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(ogg + ": decoding failed after "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" of the 200000 frames the file declares"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(dir.File("from-ogg.wav")));
}

TEST(ProcessFiles, NonFiniteSamplesAreCountedAndWrittenAsZeroInIntegerFormats)
{
    ScratchFolder dir;
    std::vector<float> source = Sine(2, 2000, 44100, 0.25);
    source[100] = std::numeric_limits<float>::quiet_NaN();
    source[501] = std::numeric_limits<float>::infinity();
    source[1000] = -std::numeric_limits<float>::infinity();
    source[1500] = 0.5f; // the peak of the finite samples: -6.02 dBFS
    ASSERT_TRUE(WriteAudio(dir.File("in.wav"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, source));

    const HostResult pcm =
        Process(dir.File("in.wav"), dir.File("pcm.wav"), {"--bypass", "on", "--bits", "16"});
    ASSERT_EQ(pcm.exitCode, 0) << pcm.err;
    EXPECT_EQ(pcm.err, "kestrovane process: warning: 3 output samples are not finite (NaN or "
                       "infinity); written as 0, and left out of the peak\n");
    EXPECT_NE(pcm.out.find("peak -6.02 dBFS"), std::string::npos) << pcm.out;
    const Audio written = ReadAudio(dir.File("pcm.wav"));
    ASSERT_EQ(written.samples.size(), source.size());
    for (size_t i : {100, 501, 1000})
        EXPECT_EQ(written.samples[i], 0.0f) << i;
    EXPECT_NEAR(written.samples[1500], 0.5f, 1e-4f);

    // Float keeps them as they are: bypass stays bit for bit.
    const HostResult kept = Process(dir.File("in.wav"), dir.File("float.wav"), {"--bypass", "on"});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_NE(kept.err.find("3 output samples are not finite"), std::string::npos) << kept.err;
    EXPECT_NE(kept.out.find("peak -6.02 dBFS"), std::string::npos) << kept.out;
    const Audio copied = ReadAudio(dir.File("float.wav"));
    ASSERT_EQ(copied.samples.size(), source.size());
    EXPECT_EQ(std::memcmp(copied.samples.data(), source.data(), source.size() * sizeof(float)), 0);
}

TEST(ProcessFiles, TextFieldsGoFromInToOutWhereTheFormatHoldsThem)
{
    ScratchFolder dir;
    const std::vector<std::pair<int, std::string>> fields = {
        {SF_STR_TITLE, "Night Drive"}, {SF_STR_ARTIST, "The Orvantica Band"},
        {SF_STR_COMMENT, "take 3"},    {SF_STR_ALBUM, "Roads"},
        {SF_STR_DATE, "2026-12-19"},   {SF_STR_GENRE, "Ambient"},
    };
    ASSERT_TRUE(WriteAudio(dir.File("in.wav"), 2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                           Sine(2, 4800, 48000), fields));
    // AIFF holds a title, an artist and a comment; the others hold all six.
    for (const char* name : {"out.wav", "out.flac", "out.ogg", "out.opus", "out.caf", "out.aiff"})
    {
        SCOPED_TRACE(name);
        const std::string out = dir.File(name);
        const HostResult r = Process(dir.File("in.wav"), out);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const bool aiff = std::string(name) == "out.aiff";
        for (const auto& [field, text] : fields)
        {
            SCOPED_TRACE(field);
            const bool held =
                !aiff || field == SF_STR_TITLE || field == SF_STR_ARTIST || field == SF_STR_COMMENT;
            if (held)
            {
                EXPECT_EQ(Field(out, field), text);
            }
        }
    }
    // And back from FLAC into WAV.
    ASSERT_EQ(Process(dir.File("out.flac"), dir.File("back.wav")).exitCode, 0);
    EXPECT_EQ(Field(dir.File("back.wav"), SF_STR_TITLE), "Night Drive");
    EXPECT_EQ(Field(dir.File("back.wav"), SF_STR_ARTIST), "The Orvantica Band");
}

TEST(ProcessFiles, NoCommandWritesOverItsOwnInput)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteAudio(dir.File("in.wav"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                           Sine(2, 1000, 44100)));
    ASSERT_EQ(RunHost({"save", dir.File("s.fxp")}).exitCode, 0);
    std::filesystem::create_symlink("in.wav", dir.File("link.wav"));
    std::filesystem::create_hard_link(dir.File("in.wav"), dir.File("hard.wav"));
    const std::string audio = ReadWholeFile(dir.File("in.wav"));
    const std::string preset = ReadWholeFile(dir.File("s.fxp"));
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Case kCases[] = {
        {{"process", dir.File("in.wav"), dir.File("in.wav")}, 1, "is the input file"},
        {{"process", dir.File("in.wav"), dir.File("link.wav")}, 1, "is the input file"},
        {{"process", dir.File("hard.wav"), dir.File("./in.wav")}, 1, "is the input file"},
        {{"process", dir.File("in.wav"), dir.File("s.fxp.wav"), "--load", dir.File("s.fxp")},
         0,
         ""},
        {{"save", dir.File("s.fxp"), "--load", dir.File("s.fxp")}, 1, "is the file --load reads"},
        {{"snapshot", dir.File("in.wav"), "--input", dir.File("in.wav")},
         2,
         "a snapshot is a PNG image"},
        {{"snapshot", dir.File("in.WAV.png"), "--input", dir.File("in.wav")}, 0, ""},
        {{"snapshot", dir.File("in.WAV.png"), "--events", dir.File("in.WAV.png")},
         1,
         "is the file --events reads"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const HostResult r = RunHost(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadWholeFile(dir.File("in.wav")), audio);
        EXPECT_EQ(ReadWholeFile(dir.File("s.fxp")), preset);
    }
}

TEST(ProcessFiles, TheFileIsNotFadedIn)
{
    // A fresh instance fades its first 0.1 s in, a "Bypass" change 0.15 s and a state read
    // 0.35 s. The host runs a second of silence first, so the file starts at full level: with
    // voicing 4 at Saturation 0 (the filters only) the output follows the input from its first
    // frames.
    ScratchFolder dir;
    const std::vector<float> source = Sine(2, 44100, 44100, 0.5);
    ASSERT_TRUE(WriteAudio(dir.File("in.wav"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, source));
    ASSERT_EQ(RunHost({"save", dir.File("clean.state"), "--mode", "4"}).exitCode, 0);
    const std::vector<std::vector<std::string>> kCases = {
        {"--mode", "4"},
        {"--mode", "4", "--block", "1"},
        {"--load", dir.File("clean.state")},
    };
    for (const std::vector<std::string>& extra : kCases)
    {
        SCOPED_TRACE(extra.back());
        const HostResult r = Process(dir.File("in.wav"), dir.File("out.wav"), extra);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Audio a = ReadAudio(dir.File("out.wav"));
        ASSERT_EQ(a.samples.size(), source.size());
        // Window by window over the first 0.4 s: the output's energy is the input's, where a
        // fade would give 0.07 at 10 ms and 0.66 at 100 ms (in amplitude).
        for (size_t start = 0; start < 17640; start += 441)
        {
            double in = 0.0, out = 0.0;
            for (size_t i = 2 * start; i < 2 * (start + 441); ++i)
            {
                in += double(source[i]) * source[i];
                out += double(a.samples[i]) * a.samples[i];
            }
            ASSERT_NEAR(std::sqrt(out / in), 1.0, 0.05) << "frame " << start;
        }
    }
}

TEST(ProcessFiles, WavOfUnknownLengthGoesThroughRf64AndStaysRiffWhenSmall)
{
    // A cut Ogg file has no length libsndfile knows before reading it all: the .wav is then
    // written as RF64, which libsndfile turns into a RIFF file (with the extensible format
    // header RF64 uses) when it ends small.
    ScratchFolder dir;
    const std::string in = dir.File("cut.ogg");
    ASSERT_TRUE(WriteAudio(in, 2, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS, Sine(2, 200000, 44100)));
    std::filesystem::resize_file(in, 20000);
    SF_INFO info = {};
    SNDFILE* f = sf_open(in.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    ASSERT_EQ(info.frames, SF_COUNT_MAX) << "the cut file's length is known; the case is lost";

    const HostResult r = Process(in, dir.File("out.wav"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string bytes = ReadWholeFile(dir.File("out.wav"));
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    const Audio a = ReadAudio(dir.File("out.wav"));
    EXPECT_EQ(a.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
    EXPECT_GT(a.Frames(), 0u);
}
