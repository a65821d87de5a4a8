// Hostile host cases: audio input and output (formats, cut and streamed input, rates, long input
// paths).
#include "HostileCases.h"
#include "host/AudioFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace hostile;

// Keeps the first `fraction` of a file, as a copy cut short would.
void CutFile(const std::string& path, double fraction)
{
    const std::uintmax_t size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, std::uintmax_t(double(size) * fraction));
}

// An Ogg, Opus, FLAC or MP3 file of 200000 stereo frames, cut to `fraction` of its size, and an
// old output that a failure must keep.
std::function<std::string(const ScratchFolder&, HostRunOptions&)>
CutCodedFile(const char* name, int format, int rate, double fraction)
{
    return [=](const ScratchFolder& dir, HostRunOptions&)
    {
        EXPECT_TRUE(WriteAudio(dir.File(name), 2, rate, format, Sine(2, 200000, rate)));
        CutFile(dir.File(name), fraction);
        WriteWholeFile(dir.File("out.wav"), kOldOutput);
        return std::string();
    };
}

// An MP3 file of 200000 stereo frames without the length tag libsndfile writes (its magic
// spoilt), cut in the middle of a frame.
std::function<std::string(const ScratchFolder&, HostRunOptions&)> UntaggedMp3(int bitrateMode)
{
    return [=](const ScratchFolder& dir, HostRunOptions&)
    {
        const std::string path = dir.File("untagged.mp3");
        EXPECT_TRUE(WriteAudio(path, 2, 44100, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                               Sine(2, 200000, 44100), {}, bitrateMode));
        std::string bytes = ReadWholeFile(path);
        for (const char* tag : {"Xing", "Info"})
            if (const size_t at = bytes.find(tag); at < 4096)
                bytes.replace(at, 4, "none");
        WriteWholeFile(path, bytes.substr(0, bytes.size() / 2 + 101));
        return std::string();
    };
}

// The WAV bytes a program writes to a pipe: 16-bit stereo at 44.1 kHz, with the RIFF and data
// sizes it leaves when it cannot seek back.
std::string StreamedWav(int channels, int rate, int frames, uint32_t riffBytes, uint32_t dataBytes)
{
    const auto le = [](uint32_t v, int bytes)
    {
        std::string s;
        for (int i = 0; i < bytes; ++i)
            s += char((v >> (8 * i)) & 0xFF);
        return s;
    };
    std::string wav = "RIFF" + le(riffBytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
                      le(uint32_t(channels), 2) + le(uint32_t(rate), 4) +
                      le(uint32_t(rate * channels * 2), 4) + le(uint32_t(channels * 2), 2) +
                      le(16, 2) + "data" + le(dataBytes, 4);
    const std::vector<float> samples = Sine(channels, frames, rate, 0.25);
    for (const float v : samples)
        wav += le(uint32_t(uint16_t(int16_t(std::lrint(v * 32767.0f)))), 2);
    return wav;
}

// The output holds the frames, and nothing was printed on standard error.
// A file of 22050 stereo frames the test writes, then feeds whole through standard input.
std::function<std::string(const ScratchFolder&, HostRunOptions&)> PipedFile(const char* name,
                                                                            int format)
{
    return [=](const ScratchFolder& dir, HostRunOptions& run)
    {
        EXPECT_TRUE(WriteAudio(dir.File(name), 2, 44100, format, Sine(2, 22050, 44100)));
        run.stdinBytes = ReadWholeFile(dir.File(name));
        return std::string();
    };
}

std::function<void(const ScratchFolder&, const HostResult&)> RenderedWithoutAWord(const char* out,
                                                                                  size_t frames)
{
    return [=](const ScratchFolder& dir, const HostResult& result)
    {
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(ReadAudio(dir.File(out)).Frames(), frames);
    };
}

// A float WAV whose samples include finite values far beyond full scale and non-finite ones.
const float kHugeSamples[] = {1e20f, -3.4e38f, -1e6f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity()};

// Mono at 8000 Hz, which every format holds but FastTracker 2 XI (44100 Hz only).
std::string WriteHugeSamples(const ScratchFolder& dir, HostRunOptions&)
{
    for (const int rate : {8000, 44100})
    {
        std::vector<float> samples = Sine(1, 2000, rate, 0.25);
        for (size_t i = 0; i < std::size(kHugeSamples); ++i)
            samples[100 * (i + 1)] = kHugeSamples[i];
        EXPECT_TRUE(WriteAudio(dir.File("huge" + std::to_string(rate) + ".wav"), 1, rate,
                               SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples));
    }
    return "";
}

// One row a format: every sample value in, no signal out; float keeps the values as they are,
// an encoder gets at most its limit, integer samples saturate.
std::vector<HostileCase> HugeSampleCases()
{
    // The rows' names live as long as the program: "HugeSamplesIntoWav", ...
    static const std::vector<std::string> kExtensions = []
    {
        std::vector<std::string> extensions;
        for (const OutputFormat& f : OutputFormats())
            extensions.push_back(
                std::string(f.extensions).substr(0, std::strcspn(f.extensions, " ")));
        return extensions;
    }();
    static const std::vector<std::string> kNames = []
    {
        std::vector<std::string> names;
        for (const std::string& ext : kExtensions)
            names.push_back("HugeSamplesInto" + std::string(1, char(std::toupper(ext[0]))) +
                            ext.substr(1));
        return names;
    }();
    std::vector<HostileCase> rows;
    for (size_t i = 0; i < OutputFormats().size(); ++i)
    {
        const OutputFormat& f = OutputFormats()[i];
        const std::string& ext = kExtensions[i];
        const float limit = SampleLimit(f.major | f.defaultSubtype);
        const bool keeps = f.defaultSubtype == SF_FORMAT_FLOAT;
        std::string cause = "2 output samples are not finite (NaN or infinity); ";
        cause += keeps ? "kept as they are" : "written as 0";
        if (limit > 0.0f)
            cause = limit == 1.0f ? "3 output samples are beyond +-1 (more than the "
                                  : "3 output samples are beyond +-256 (more than the ";
        const std::string out = "out." + ext;
        rows.push_back({kNames[i].c_str(),
                        WriteHugeSamples,
                        {"process", ext == "xi" ? "{dir}/huge44100.wav" : "{dir}/huge8000.wav",
                         "{dir}/" + out, "--bypass", "on"},
                        0,
                        cause,
                        [out, limit, keeps](const ScratchFolder& dir, const HostResult&)
                        {
                            const Audio a = ReadAudio(dir.File(out));
                            ASSERT_EQ(a.Frames(), 2000u) << out;
                            float peak = 0.0f;
                            for (const float v : a.samples)
                                peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : peak;
                            if (keeps)
                            {
                                EXPECT_EQ(a.samples[100], 1e20f);
                                EXPECT_EQ(a.samples[200], -3.4e38f);
                            }
                            else
                            {
                                // A lossy coder overshoots a little around a sample at its limit.
                                EXPECT_LE(peak, limit > 1.0f ? 1.25f * limit : 1.0f) << out;
                            }
                        }});
    }
    return rows;
}

// Folders of 100-byte names nested to more than 1024 bytes of path, with an audio file inside.
std::string LongPathFolder(const ScratchFolder& dir)
{
    std::string path = dir.path;
    for (int i = 0; i < 11; ++i)
        path += "/" + std::string(100, char('a' + i));
    std::filesystem::create_directories(path);
    return path;
}

std::string WriteLongPathInput(const ScratchFolder& dir, HostRunOptions&)
{
    // Written under a short name: libsndfile's own opening refuses the long one.
    EXPECT_TRUE(WriteAudio(dir.File("in.wav"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                           Sine(2, 4410, 44100)));
    std::filesystem::rename(dir.File("in.wav"), LongPathFolder(dir) + "/in.wav");
    return "";
}

std::string LongPathInput()
{
    std::string path = "{dir}";
    for (int i = 0; i < 11; ++i)
        path += "/" + std::string(100, char('a' + i));
    return path + "/in.wav";
}

void NoLibraryWords(const ScratchFolder&, const HostResult& result)
{
    for (const char* words : {"System error", "Format not recognised", "Error :"})
        EXPECT_EQ(result.err.find(words), std::string::npos) << result.err;
}

std::vector<HostileCase> AudioCases()
{
    std::vector<HostileCase> rows = {
        {"MissingInputNamesTheCause",
         Nothing,
         {"process", "{dir}/absent.wav", "{dir}/out.wav"},
         1,
         "absent.wav: No such file or directory",
         [](const ScratchFolder& dir, const HostResult&)
         { EXPECT_FALSE(FileExists(dir.File("out.wav"))); }},

        // A finite sample of 1e20 reaches no encoder: limited, counted and warned about.
        {"HugeSampleIntoMp3IsLimited",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             std::vector<float> samples(4410, 0.0f);
             samples[2000] = 1e20f;
             EXPECT_TRUE(
                 WriteAudio(dir.File("h.wav"), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples));
             return std::string();
         },
         {"process", "{dir}/h.wav", "{dir}/o.mp3", "--bypass", "on"},
         0,
         "warning: 1 output sample is beyond +-256 (more than the MP3 encoder takes); written as "
         "+-256",
         [](const ScratchFolder& dir, const HostResult& result)
         {
             EXPECT_EQ(ReadAudio(dir.File("o.mp3")).Frames(), 4410u);
             EXPECT_NE(result.out.find("peak 48.16 dBFS"), std::string::npos) << result.out;
         }},
        {"HugeSampleThroughTheEffectIntoMp3",
         WriteHugeSamples,
         {"process", "{dir}/huge44100.wav", "{dir}/o.mp3", "--saturation", "80"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult&)
         { EXPECT_EQ(ReadAudio(dir.File("o.mp3")).Frames(), 2000u); }},

        // Coded input cut short fails and keeps the old output; the first two render nothing
        // or part of the audio with no word otherwise.
        {"OggCutAtAQuarterFails",
         CutCodedFile("cut.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 0.25),
         {"process", "{dir}/cut.ogg", "{dir}/out.wav"},
         1,
         "cut.ogg: is cut short (its Ogg stream has no last page); decoding stopped after 0 frames",
         OldOutputKept},
        {"OpusCutHalfwayFails",
         CutCodedFile("cut.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 0.5),
         {"process", "{dir}/cut.opus", "{dir}/out.wav"},
         1,
         "cut.opus: is cut short (its Ogg stream has no last page); decoding stopped after ",
         OldOutputKept},
        {"SnapshotOfCutOpusFails",
         CutCodedFile("cut.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 0.5),
         {"snapshot", "{dir}/o.png", "--input", "{dir}/cut.opus"},
         1,
         "cut.opus: is cut short (its Ogg stream has no last page); decoding stopped after ",
         [](const ScratchFolder& dir, const HostResult&)
         { EXPECT_FALSE(FileExists(dir.File("o.png"))); }},
        {"Mp3CutHalfwayFails",
         CutCodedFile("cut.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 0.5),
         {"process", "{dir}/cut.mp3", "{dir}/out.wav"},
         1,
         " of the 200000 frames the file declares",
         [](const ScratchFolder& dir, const HostResult& result)
         {
             OldOutputKept(dir, result);
             EXPECT_EQ(LineCount(result.err), 1) << result.err; // nothing of the decoder's own
         }},
        {"FlacCutHalfwayFails",
         CutCodedFile("cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 0.5),
         {"process", "{dir}/cut.flac", "{dir}/out.wav"},
         1,
         "cut.flac: decoding failed after ",
         OldOutputKept},
        // Without its length tag an MP3 file's length is an estimate: a warning naming both
        // lengths, not a failure. libsndfile stops at its estimate, which for a variable bitrate
        // is far short of the frames the file holds.
        {"Mp3WithoutLengthTagCutWarns",
         UntaggedMp3(SF_BITRATE_MODE_CONSTANT),
         {"process", "{dir}/untagged.mp3", "{dir}/out.wav"},
         0,
         "warning: {dir}/untagged.mp3: ends inside an MPEG audio frame (cut short?); decoded ",
         [](const ScratchFolder& dir, const HostResult&)
         { EXPECT_GT(ReadAudio(dir.File("out.wav")).Frames(), 90000u); }},
        {"VariableBitrateMp3WithoutLengthTagWarns",
         UntaggedMp3(SF_BITRATE_MODE_VARIABLE),
         {"process", "{dir}/untagged.mp3", "{dir}/out.wav"},
         0,
         "warning: {dir}/untagged.mp3: decoding stopped after ",
         [](const ScratchFolder& dir, const HostResult& result)
         {
             EXPECT_NE(result.err.find(" its MPEG audio frames hold"), std::string::npos);
             EXPECT_GT(ReadAudio(dir.File("out.wav")).Frames(), 0u);
         }},
        {"HeaderOnlyWavHoldsNoAudio",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             EXPECT_TRUE(
                 WriteAudio(dir.File("empty.wav"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}));
             return std::string();
         },
         {"process", "{dir}/empty.wav", "{dir}/out.wav"},
         0,
         "warning: {dir}/empty.wav: holds no audio\n",
         [](const ScratchFolder& dir, const HostResult&)
         {
             EXPECT_TRUE(FileExists(dir.File("out.wav")));
             EXPECT_EQ(ReadAudio(dir.File("out.wav")).Frames(), 0u);
         }},
        {"EmptyDataChunkBeforeAudioHoldsNoAudio",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             WriteWholeFile(dir.File("zero.wav"), StreamedWav(2, 44100, 1000, 36 + 4000, 0));
             return std::string();
         },
         {"process", "{dir}/zero.wav", "{dir}/out.wav"},
         0,
         "zero.wav: holds no audio (its data chunk declares 0 bytes, and 4000 bytes follow it)",
         [](const ScratchFolder& dir, const HostResult&)
         { EXPECT_EQ(ReadAudio(dir.File("out.wav")).Frames(), 0u); }},

        // A header written to a pipe declares no length: read to the end, with no warning.
        {"StreamedWavIntoAiff",
         [](const ScratchFolder&, HostRunOptions& run)
         {
             run.stdinBytes = StreamedWav(2, 44100, 22050, 0xFFFFFFFF, 0xFFFFFFFF);
             return std::string();
         },
         {"process", "-", "{dir}/o.aiff"},
         0,
         "",
         RenderedWithoutAWord("o.aiff", 22050)},
        {"StreamedWavWithZeroSizesIntoWav",
         [](const ScratchFolder&, HostRunOptions& run)
         {
             run.stdinBytes = StreamedWav(2, 44100, 22050, 0, 0);
             return std::string();
         },
         {"process", "-", "{dir}/o.wav"},
         0,
         "",
         RenderedWithoutAWord("o.wav", 22050)},
        // An RF64 file with its real sizes, as the host writes one, piped whole.
        {"StreamedRf64IsReadWhole",
         PipedFile("in.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16),
         {"process", "-", "{dir}/o.wav"},
         0,
         "",
         RenderedWithoutAWord("o.wav", 22050)},
        // FLAC and MP3 are read from a file, whatever comes through the pipe.
        {"StreamedFlacIsRead",
         PipedFile("in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16),
         {"process", "-", "{dir}/o.wav"},
         0,
         "",
         RenderedWithoutAWord("o.wav", 22050)},
        // The output's limit applies to what was rendered: one frame more than a MIDI sample
        // dump holds.
        {"StreamLongerThanTheOutputHoldsFails",
         [](const ScratchFolder& dir, HostRunOptions& run)
         {
             run.stdinBytes = StreamedWav(1, 8000, 1 << 21, 0xFFFFFFFF, 0xFFFFFFFF);
             WriteWholeFile(dir.File("o.sds"), kOldOutput);
             return std::string();
         },
         {"process", "-", "{dir}/o.sds"},
         1,
         "o.sds: MIDI SDS holds at most 2097151 frames",
         [](const ScratchFolder& dir, const HostResult&)
         { EXPECT_EQ(ReadWholeFile(dir.File("o.sds")), kOldOutput); }},

        // Refused before the one-second warm-up, which would be 2^31 frames.
        {"AbsurdSampleRateIsRefused",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             EXPECT_TRUE(WriteAudio(dir.File("rate.wav"), 2, 2147483647,
                                    SF_FORMAT_WAV | SF_FORMAT_FLOAT, Sine(2, 10, 44100)));
             return std::string();
         },
         {"process", "{dir}/rate.wav", "{dir}/out.wav"},
         1,
         "rate.wav: its sample rate of 2147483647 Hz is outside the 1 to 768000 Hz the host "
         "renders",
         [](const ScratchFolder& dir, const HostResult& result)
         {
             EXPECT_EQ(result.out, "");
             EXPECT_FALSE(FileExists(dir.File("out.wav")));
         }},

        // Every path the system accepts, however long.
        {"InputPathOver1024BytesIsRead",
         WriteLongPathInput,
         {"process", LongPathInput(), "{dir}/out.wav"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult&)
         { EXPECT_EQ(ReadAudio(dir.File("out.wav")).Frames(), 4410u); }},
        {"SnapshotInputPathOver1024BytesIsRead",
         WriteLongPathInput,
         {"snapshot", "{dir}/out.png", "--input", LongPathInput()},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult&)
         { EXPECT_TRUE(FileExists(dir.File("out.png"))); }},

        // Messages in the host's words: the file, then the cause.
        {"FolderAsInputIsNamed",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             std::filesystem::create_directory(dir.File("folder.wav"));
             return std::string();
         },
         {"process", "{dir}/folder.wav", "{dir}/out.wav"},
         1,
         "folder.wav: is a folder",
         NoLibraryWords},
        // The same file is named for what it is before anything else is asked of it.
        {"ReadOnlyInputAsOutputIsTheInput",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             EXPECT_TRUE(WriteAudio(dir.File("in.wav"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                    Sine(2, 4410, 44100)));
             chmod(dir.File("in.wav").c_str(), 0444);
             return std::string();
         },
         {"process", "{dir}/in.wav", "{dir}/in.wav"},
         1,
         "in.wav: is the input file; write the output to another name",
         [](const ScratchFolder& dir, const HostResult&)
         { EXPECT_EQ(ReadAudio(dir.File("in.wav")).Frames(), 4410u); }},
        {"TextAsInputIsNotAudio",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             WriteWholeFile(dir.File("notes.wav"), "these are not samples\n");
             return std::string();
         },
         {"process", "{dir}/notes.wav", "{dir}/out.wav"},
         1,
         "notes.wav: not an audio file (no format the host reads)",
         NoLibraryWords},
        {"OggAt768kHzNamesWhatHolds",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             EXPECT_TRUE(WriteAudio(dir.File("fast.wav"), 2, 768000,
                                    SF_FORMAT_WAV | SF_FORMAT_FLOAT, Sine(2, 100, 768000)));
             return std::string();
         },
         {"process", "{dir}/fast.wav", "{dir}/o.ogg"},
         1,
         "o.ogg: Ogg Vorbis cannot hold 768000 Hz; use a rate of 8000 to 192000 Hz, or write .wav",
         NoLibraryWords},
    };
    for (HostileCase& row : HugeSampleCases())
        rows.push_back(std::move(row));
    return rows;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(HostAudio, HostileCases, testing::ValuesIn(AudioCases()), RowName);
