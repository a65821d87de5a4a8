// The host under hostile input and outside trouble: one row a case, each the command, the exit
// code, the cause its message names, and what is on disk afterwards.
#include "TestAudio.h"
#include "host/AudioFiles.h"
#include "platform/TestAcl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
struct HostileCase
{
    const char* name; // the test's name: letters and digits only
    // Makes the fixtures in the folder and sets how the program is run; returns a reason to skip
    // the row when the machine cannot set it up, else "".
    std::function<std::string(const ScratchFolder& dir, HostRunOptions& run)> prepare;
    std::vector<std::string> args; // "{dir}" stands for the folder
    int exitCode;
    std::string cause; // found on standard error; "" when nothing is printed that matters
    // What is on disk afterwards (and anything else the row checks of the result).
    std::function<void(const ScratchFolder& dir, const HostResult& result)> afterwards;
};

// Rows print by name in test reports.
void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string InFolder(std::string text, const std::string& folder)
{
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
        text.replace(at, 5, folder);
    return text;
}

std::string Nothing(const ScratchFolder&, HostRunOptions&)
{
    return "";
}

// What a failed run must leave in place of its output.
const std::string kOldOutput = "the old output";

// -- Audio input and output: formats, cut and streamed input, rates, long input paths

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

void OldOutputKept(const ScratchFolder& dir, const HostResult&)
{
    EXPECT_EQ(ReadWholeFile(dir.File("out.wav")), kOldOutput);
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
        // FLAC and MP3 are read from a file, whatever comes through the pipe.
        {"StreamedFlacIsRead",
         [](const ScratchFolder& dir, HostRunOptions& run)
         {
             EXPECT_TRUE(WriteAudio(dir.File("in.flac"), 2, 44100,
                                    SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Sine(2, 22050, 44100)));
             run.stdinBytes = ReadWholeFile(dir.File("in.flac"));
             return std::string();
         },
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
// -- end of audio cases

// -- Files the host replaces and its own streams: full devices, size limits, long names, ACLs

// {dir}/in.wav: a second of 16-bit stereo, 176 kB; its float render takes 353 kB.
std::string WithInput(const ScratchFolder& dir)
{
    std::vector<float> samples(2 * 44100);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.25f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    return WriteAudio(dir.File("in.wav"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples)
               ? ""
               : "cannot write the input";
}

// A name of exactly that many bytes, ending in the extension.
std::string NameOfBytes(size_t bytes, const std::string& extension)
{
    return std::string(bytes - extension.size(), 'n') + extension;
}

// Rows whose names only fit where the folder holds names of up to 255 bytes, as most do.
std::string WithInputAndNameMax255(const ScratchFolder& dir, HostRunOptions&)
{
    if (pathconf(dir.path.c_str(), _PC_NAME_MAX) != 255)
        return "names here are not limited to 255 bytes";
    return WithInput(dir);
}

// The small filesystem a row mounts while it prepares and drops when it checks what is on disk.
std::unique_ptr<SmallFilesystem>& RowDisk()
{
    static std::unique_ptr<SmallFilesystem> disk;
    return disk;
}

std::vector<HostileCase> FileCases()
{
    return {
        {"StandardOutputOnAFullDeviceFails",
         [](const ScratchFolder&, HostRunOptions& run)
         {
             struct stat st
             {
             };
             if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
                 return std::string("no /dev/full here");
             run.stdoutPath = "/dev/full";
             return std::string();
         },
         {"info"},
         1,
         "kestrovane info: standard output: cannot be written (No space left on device)",
         [](const ScratchFolder&, const HostResult& r) { EXPECT_EQ(LineCount(r.err), 1); }},
        {"ClosedStandardOutputTakesNoFile",
         [](const ScratchFolder& dir, HostRunOptions& run)
         {
             run.closeStdout = true;
             return WithInput(dir);
         },
         {"process", "{dir}/in.wav", "{dir}/out.wav"},
         1,
         "kestrovane process: standard output: cannot be written (Bad file descriptor)",
         [](const ScratchFolder& dir, const HostResult&)
         {
             // The summary is refused, not written into the output file.
             EXPECT_EQ(ReadAudio(dir.File("out.wav")).Frames(), 44100u);
             EXPECT_EQ(ReadWholeFile(dir.File("out.wav")).find("taken"), std::string::npos);
         }},
        {"FileSizeLimitRefusesTheOutput",
         [](const ScratchFolder& dir, HostRunOptions& run)
         {
             WriteWholeFile(dir.File("out.wav"), kOldOutput);
             run.fileSizeLimit = 100 * 1024; // ulimit -f 100
             return WithInput(dir);
         },
         {"process", "{dir}/in.wav", "{dir}/out.wav"},
         1,
         "{dir}/out.wav: cannot be written (File too large)",
         [](const ScratchFolder& dir, const HostResult&)
         {
             EXPECT_EQ(ReadWholeFile(dir.File("out.wav")), kOldOutput);
             EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
         }},
        {"LongestOutputNameIsWritten",
         WithInputAndNameMax255,
         {"process", "{dir}/in.wav", "{dir}/" + NameOfBytes(255, ".wav"), "--bypass", "on"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult&)
         {
             EXPECT_EQ(ReadAudio(dir.File(NameOfBytes(255, ".wav"))).Frames(), 44100u);
             EXPECT_EQ(dir.Entries().size(), 2u);
         }},
        {"OverlongOutputNameFailsBeforeTheRender",
         WithInputAndNameMax255,
         {"process", "{dir}/in.wav", "{dir}/" + NameOfBytes(256, ".wav")},
         1,
         ".wav: cannot be written (File name too long",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             EXPECT_EQ(r.out, "");
             EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.wav"});
         }},
        {"OverlongSnapshotNameFailsBeforeTheRender",
         WithInputAndNameMax255,
         {"snapshot", "{dir}/" + NameOfBytes(256, ".png"), "--input", "{dir}/in.wav"},
         1,
         ".png: cannot be written (File name too long",
         [](const ScratchFolder& dir, const HostResult&)
         { EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.wav"}); }},
        {"ReplacedFileKeepsItsAclAndAttributes",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             const std::string path = dir.File("x.fxp");
             WriteWholeFile(path, kOldOutput);
             chmod(path.c_str(), 0644);
             if (!SetAttribute(path, "user.tag", "blue") ||
                 !SetAttribute(path, kAccessAcl, NobodyMayWriteAcl()))
                 return "no extended attributes or ACLs on this filesystem";
             return "";
         },
         {"save", "{dir}/x.fxp", "--saturation", "20"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult&)
         {
             const std::string path = dir.File("x.fxp");
             EXPECT_NE(ReadWholeFile(path), kOldOutput);
             EXPECT_EQ(AttributeOf(path, "user.tag"), "blue");
             EXPECT_EQ(AttributeOf(path, kAccessAcl), NobodyMayWriteAcl()); // group::r--
             struct stat st
             {
             };
             ASSERT_EQ(stat(path.c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0664u);
         }},
        {"HardLinkedOutputIsANewFile",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             WriteWholeFile(dir.File("out.wav"), kOldOutput);
             if (link(dir.File("out.wav").c_str(), dir.File("other.wav").c_str()) != 0)
                 return std::string("no hard links here");
             return WithInput(dir);
         },
         {"process", "{dir}/in.wav", "{dir}/out.wav"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult&)
         {
             EXPECT_EQ(ReadAudio(dir.File("out.wav")).Frames(), 44100u);
             EXPECT_EQ(ReadWholeFile(dir.File("other.wav")), kOldOutput);
         }},
        {"FullDiskNamesTheCause",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             RowDisk() = std::make_unique<SmallFilesystem>(dir.File("disk"), "64k");
             if (RowDisk()->path.empty())
             {
                 RowDisk().reset();
                 return "no tmpfs can be mounted here (needs root)";
             }
             WriteWholeFile(dir.File("disk/x.fxp"), kOldOutput);
             const int fill = open(dir.File("disk/fill").c_str(), O_WRONLY | O_CREAT, 0644);
             const std::string block(4096, 'f');
             while (fill >= 0 && write(fill, block.data(), block.size()) > 0)
             {
             }
             close(fill);
             return "";
         },
         {"save", "{dir}/disk/x.fxp", "--saturation", "20"},
         1,
         "{dir}/disk/x.fxp: cannot be written (No space left on device)",
         [](const ScratchFolder& dir, const HostResult&)
         {
             EXPECT_EQ(ReadWholeFile(dir.File("disk/x.fxp")), kOldOutput);
             std::vector<std::string> names; // and no temporary left beside them
             for (const auto& e : std::filesystem::directory_iterator(dir.File("disk")))
                 names.push_back(e.path().filename().string());
             std::sort(names.begin(), names.end());
             EXPECT_EQ(names, (std::vector<std::string>{"fill", "x.fxp"}));
             RowDisk().reset();
         }},
        {"ReadOnlyFolderIsTheCause",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             const std::string folder = dir.File("ro");
             // Root writes into any folder it may not: its folder is a read-only filesystem.
             if (geteuid() == 0)
             {
                 RowDisk() = std::make_unique<SmallFilesystem>(folder, "1m");
                 if (RowDisk()->path.empty())
                 {
                     RowDisk().reset();
                     return std::string("no tmpfs can be mounted here");
                 }
             }
             else
                 mkdir(folder.c_str(), 0755);
             WriteWholeFile(folder + "/out.wav", kOldOutput);
             chmod((folder + "/out.wav").c_str(), 0666);
             if (geteuid() == 0 ? !RowDisk()->MakeReadOnly() : chmod(folder.c_str(), 0555) != 0)
                 return std::string("the folder cannot be made read-only");
             return WithInput(dir);
         },
         {"process", "{dir}/in.wav", "{dir}/ro/out.wav"},
         1,
         "{dir}/ro/out.wav: cannot be written (cannot create a file in folder {dir}/ro: ",
         [](const ScratchFolder& dir, const HostResult&)
         {
             EXPECT_EQ(ReadWholeFile(dir.File("ro/out.wav")), kOldOutput);
             RowDisk().reset();
             chmod(dir.File("ro").c_str(), 0755);
         }},
    };
}
// -- end of file cases

// -- Event scripts, the snapshot's editor, escaped messages and the bundle

// A row's preparation that writes one file and nothing else.
std::function<std::string(const ScratchFolder&, HostRunOptions&)> WithFile(std::string name,
                                                                           std::string text)
{
    return [name, text](const ScratchFolder& dir, HostRunOptions&)
    {
        WriteWholeFile(dir.File(name), text);
        return std::string();
    };
}

// A script that saves the setting through the preset menu to the file it names.
std::string SaveScript(const std::string& item, const std::string& file)
{
    return "menu " + item + "\nfile " + file + "\nclick 10 193\n";
}

// snapshot o.png --events SCRIPT, in the row's folder.
std::vector<std::string> SnapshotWith(const std::string& script)
{
    return {"snapshot", "{dir}/o.png", "--events", script};
}

void NoSnapshot(const ScratchFolder& dir, const HostResult&)
{
    EXPECT_FALSE(FileExists(dir.File("o.png")));
}

std::vector<HostileCase> EditorCases()
{
    const std::string kSaveFxp = "Save setting to FXP";
    return {
        // Event scripts are read as settings files are: regular files of a bounded size.
        {"EventsFromAFifoFailAtOnce",
         [](const ScratchFolder& dir, HostRunOptions&)
         { return ::mkfifo(dir.File("s.ev").c_str(), 0600) == 0 ? "" : "no FIFO here"; },
         SnapshotWith("{dir}/s.ev"), 1, "s.ev: is not a regular file", NoSnapshot},
        {"EventsFromADeviceFailAtOnce", Nothing, SnapshotWith("/dev/zero"), 1,
         "/dev/zero: is not a regular file", NoSnapshot},
        {"EventsFromAFolderFail", Nothing, SnapshotWith("{dir}"), 1, "{dir}: is a folder",
         NoSnapshot},
        {"EventsOverOneMebibyteFail", WithFile("big.ev", std::string((1 << 20) + 1, '\n')),
         SnapshotWith("{dir}/big.ev"), 1, "big.ev: is too large (1048577 bytes, at most 1048576)",
         NoSnapshot},
        {"EventLineOverTheLimitNamesTheLine",
         WithFile("long.ev", "tick\n" + std::string(9000, '#') + "\n"),
         SnapshotWith("{dir}/long.ev"), 2,
         "long.ev:2: the line is 9000 bytes long; a line holds at most 8192", NoSnapshot},
        {"EventLineWithNulIsShownEscaped",
         WithFile("nul.ev", std::string("tick\nfile a\0b\x1b[2J\n", 18)),
         SnapshotWith("{dir}/nul.ev"), 2,
         "nul.ev:2: the line holds a NUL byte ('file a\\x00b\\x1b[2J')",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             NoSnapshot(dir, r);
             EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
         }},
        {"UnknownEventIsShownEscaped", WithFile("esc.ev", "tick\x1b]0;title\x07 3\n"),
         SnapshotWith("{dir}/esc.ev"), 2, "esc.ev:1: unknown event 'tick\\x1b]0;title\\x07'",
         NoSnapshot},
        // Messages about scripts name their cause and their line.
        {"MissingEventsNameTheCause", Nothing, SnapshotWith("{dir}/absent.ev"), 1,
         "absent.ev: cannot be opened (No such file or directory)", NoSnapshot},
        {"UnreadableEventsNameTheCause",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             WriteWholeFile(dir.File("locked.ev"), "tick\n");
             ::chmod(dir.File("locked.ev").c_str(), 0);
             return ::geteuid() == 0 ? "run as root: every file can be read" : "";
         },
         SnapshotWith("{dir}/locked.ev"), 1, "locked.ev: cannot be opened (Permission denied)",
         NoSnapshot},
        {"TicksOverTheLimitNameTheLine", WithFile("t.ev", "tick 30000\n\ntick 6000\n"),
         SnapshotWith("{dir}/t.ev"), 2,
         "t.ev:3: the script's 36000 ticks and the frame painted after them come to more than "
         "36000 editor frames",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             NoSnapshot(dir, r);
             EXPECT_EQ(r.err.find("--frames"), std::string::npos) << r.err;
         }},
        // The snapshot's editor saves over none of the files the run reads or writes.
        {"EditorSaveKeepsTheInputAudio",
         [kSaveFxp](const ScratchFolder& dir, HostRunOptions&)
         {
             const std::vector<float> samples(2000, 0.25f);
             WriteAudio(dir.File("a.fxp"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples);
             WriteWholeFile(dir.File("a.orig"), ReadWholeFile(dir.File("a.fxp")));
             WriteWholeFile(dir.File("s.ev"), SaveScript(kSaveFxp, dir.File("a.fxp")));
             return std::string();
         },
         {"snapshot", "{dir}/o.png", "--input", "{dir}/a.fxp", "--events", "{dir}/s.ev"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             EXPECT_EQ(ReadWholeFile(dir.File("a.fxp")), ReadWholeFile(dir.File("a.orig")));
             EXPECT_EQ(r.out.find("Saved to FXP"), std::string::npos) << r.out;
             EXPECT_TRUE(FileExists(dir.File("o.png")));
         }},
        {"EditorSaveKeepsItsOwnScript",
         [](const ScratchFolder& dir, HostRunOptions& run)
         {
             run.folder = dir.path;
             WriteWholeFile(dir.File("x.txt"), SaveScript("Save setting to text file", "x.txt"));
             return std::string();
         },
         {"snapshot", "o.png", "--events", "x.txt"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             EXPECT_EQ(ReadWholeFile(dir.File("x.txt")),
                       SaveScript("Save setting to text file", "x.txt"));
             EXPECT_NE(r.out.find("status: \"Error Saving\""), std::string::npos) << r.out;
         }},
        {"EditorSaveKeepsTheSnapshotBehindALink",
         [kSaveFxp](const ScratchFolder& dir, HostRunOptions&)
         {
             WriteWholeFile(dir.File("o.png"), "old");
             WriteWholeFile(dir.File("s.ev"), SaveScript(kSaveFxp, dir.File("link.fxp")));
             return ::symlink("o.png", dir.File("link.fxp").c_str()) == 0 ? "" : "no links here";
         },
         SnapshotWith("{dir}/s.ev"), 0, "",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             EXPECT_EQ(r.out.find("Saved to FXP"), std::string::npos) << r.out;
             EXPECT_EQ(ReadWholeFile(dir.File("o.png")).substr(1, 3), "PNG");
         }},
        // Paths and texts from files reach neither stream as terminal control sequences.
        {"ShowEscapesTheNameInItsMessage",
         Nothing,
         {"show", "{dir}/f\x1b[31mred\x07.fxp"},
         1,
         "f\\x1b[31mred\\x07.fxp: ",
         [](const ScratchFolder&, const HostResult& r)
         {
             EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
             EXPECT_EQ(r.err.find_first_of("\x1b\x07"), std::string::npos) << r.err;
             EXPECT_EQ(LineCount(r.err), 1);
         }},
        // UTF-8 stays readable; a C1 control (CSI as U+009B) and a stray byte do not.
        {"MessagesKeepUtf8AndEscapeTheRest",
         Nothing,
         {"show", "{dir}/M\xc3\xbcller\xc2\x9b\xff.fxp"},
         1,
         "M\xc3\xbcller\\xc2\\x9b\\xff.fxp: ",
         nullptr},
        {"ProcessSummaryEscapesOut",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             const std::vector<float> samples(2000, 0.25f);
             return WriteAudio(dir.File("in.wav"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                               samples)
                        ? ""
                        : "cannot write the input";
         },
         {"process", "{dir}/in.wav", "{dir}/o\x1b[2J.wav"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             EXPECT_NE(r.out.find("o\\x1b[2J.wav: "), std::string::npos) << r.out;
             EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
             EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
             EXPECT_TRUE(FileExists(dir.File("o\x1b[2J.wav")));
         }},
        // A bundle is always a file named by its path, never a library the system finds.
        {"BundleNameIsNeverLookedUp",
         [](const ScratchFolder& dir, HostRunOptions& run)
         {
             run.folder = dir.path;
             return std::string();
         },
         {"--bundle", "libm.so.6", "info"},
         1,
         "./libm.so.6: the plug-in bundle cannot be opened (No such file or directory)",
         [](const ScratchFolder&, const HostResult& r)
         {
             EXPECT_EQ(r.out, "");
             EXPECT_EQ(LineCount(r.err), 1);
         }},
        {"BundleNameInItsFolderLoads",
         [](const ScratchFolder&, HostRunOptions& run)
         {
             run.folder = KESTROVANE_BUNDLE_DIR;
             return std::string();
         },
         {"--bundle", "Kestrovane.so", "info"},
         0,
         "",
         [](const ScratchFolder&, const HostResult& r)
         { EXPECT_NE(r.out.find("type 'EFN2'"), std::string::npos) << r.err; }},
        {"BundleThatIsNoLibraryIsNamed",
         WithFile("fake.so", "not a library\n"),
         {"--bundle", "{dir}/fake.so", "info"},
         1,
         "fake.so: cannot be loaded as a library (",
         [](const ScratchFolder&, const HostResult& r)
         {
             EXPECT_EQ(r.err.find("cannot open shared object file"), std::string::npos) << r.err;
             EXPECT_EQ(LineCount(r.err), 1);
         }},
        {"BundleThatIsAFifoFailsAtOnce",
         [](const ScratchFolder& dir, HostRunOptions&)
         { return ::mkfifo(dir.File("fifo.so").c_str(), 0600) == 0 ? "" : "no FIFO here"; },
         {"--bundle", "{dir}/fifo.so", "info"},
         1,
         "fifo.so: the plug-in bundle is not a regular file",
         nullptr},
    };
}
// -- end of editor cases

std::vector<HostileCase> AllCases()
{
    std::vector<HostileCase> all;
    for (auto* section : {AudioCases, FileCases, EditorCases})
        for (HostileCase& c : section())
            all.push_back(std::move(c));
    return all;
}

class HostileCases : public testing::TestWithParam<HostileCase>
{
};
} // namespace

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

INSTANTIATE_TEST_SUITE_P(Host, HostileCases, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<HostileCase>& info)
                         { return std::string(info.param.name); });
