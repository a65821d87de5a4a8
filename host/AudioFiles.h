#pragma once
// Audio files as `process` reads and writes them: the output formats chosen by extension, what
// each container can hold (length, sample rate, sample kinds), the length a damaged input's
// header declares, and a writer that checks every byte it hands the system.

#include "platform/SafeFile.h"

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

// One output format, found by the extension of OUT.
struct OutputFormat
{
    const char* extensions; // lower case, separated by spaces: "aiff aif"
    const char* name;       // in messages: "AIFF"
    int major;              // libsndfile's major format
    int floatSubtype;       // 32-bit float samples, or 0 when the format has none
    int pcm16Subtype;       // --bits 16, or 0
    int pcm24Subtype;       // --bits 24, or 0
    int defaultSubtype;     // without --bits
    uint64_t maxDataBytes;  // what its size fields hold, or 0 for no limit of its own
    uint64_t maxFrames;     // what its frame count holds, or 0 for no limit of its own
    bool rf64WhenLarge;     // .wav: RF64 once a plain RIFF file cannot hold the render
    bool monoOnly;
};

// Every format `process` writes, in the order --help lists them.
const std::vector<OutputFormat>& OutputFormats();
// The format for OUT's extension (any case), or null.
const OutputFormat* OutputFormatForPath(const std::string& path);
// "wav, rf64, w64, aiff/aif, ...", for the help and the messages.
std::string OutputFormatList();

// Audio data a RIFF, AIFF or other 32-bit container holds: 4 GiB less room for its header and
// text chunks.
constexpr uint64_t kSizeFieldDataBytes = 0xFFFFFFFFull - (1ull << 20);

// How OUT is written.
struct OutputPlan
{
    int format = 0;             // libsndfile major | subtype
    bool autoDowngrade = false; // RF64 that libsndfile writes as a plain WAV if it ends small
    int64_t maxFrames = -1;     // most frames the container holds; -1: no limit
};

// Plans the output of a render of `frames` frames (-1: not known in advance) with `bits` 0
// (the format's default), 16 or 24. A .wav that a plain RIFF file cannot hold goes to RF64, as
// does one of unknown length. false, with the reason in error, when the format cannot hold the
// samples or the length; a length it cannot hold names the formats that can.
bool PlanOutput(const OutputFormat& format, int bits, int channels, int64_t frames,
                OutputPlan& plan, std::string& error);

// Writes a short file of the plan in memory and reads it back: false, with the reason, when the
// format refuses the rate or the channel count, or its header would store another rate. A rate
// it refuses is named with the common rates it holds and the formats that hold this one.
bool CheckOutputRate(const OutputFormat& format, const OutputPlan& plan, int sampleRate,
                     int channels, std::string& error);

// Lossy encoders code samples up to this magnitude (+48 dBFS) as they are; beyond it MP3's
// encoder asserts (from about 1e5 on a full-band signal, 1e7 in one sample), Opus's falls silent
// (from about 4000) and Vorbis's distorts (from about 1000).
constexpr float kCodedSampleLimit = 256.0f;

// The largest magnitude the encoder of a format (libsndfile major | subtype) is handed:
// kCodedSampleLimit for Vorbis, Opus and MPEG; 1 for A-law and u-law, whose tables are indexed
// by the sample; 0 for no limit of its own (float keeps every value, libsndfile saturates
// integer samples at full scale).
float SampleLimit(int format);

// libsndfile's text for a failure as the host's messages put it: without its "Error : " or
// "System error : " prefix and final stop, the first word in lower case.
std::string LibraryCause(const char* text);

// Bytes per sample of a libsndfile subtype, 0 for coded samples (Vorbis, Opus, MPEG, DPCM, ...).
int BytesPerSample(int subtype);

// Copies the text fields (title, artist, album, comment, date, software, ...) that the output's
// format holds. Call before the first frame is written.
void CopyTextFields(SNDFILE* from, SNDFILE* to);

// Writes OUT through a FileReplacement, seeing every write libsndfile makes: a write the system
// refuses fails the render with the system's cause even where libsndfile carries on (its FLAC and
// Ogg encoders do), and the old OUT stays as it was.
class AudioWriter
{
public:
    AudioWriter() = default;
    ~AudioWriter(); // discards what was not committed
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // false with error ("cannot be written (...)", without the path).
    bool Open(const std::string& path, const OutputPlan& plan, int sampleRate, int channels,
              std::string& error);
    SNDFILE* File() const { return file; }
    bool Write(const float* interleaved, sf_count_t frames, std::string& error);
    // Finishes the file and gives it OUT's name.
    bool Commit(std::string& error);

private:
    static sf_count_t Length(void* self);
    static sf_count_t Seek(sf_count_t offset, int whence, void* self);
    static sf_count_t Read(void* data, sf_count_t bytes, void* self);
    static sf_count_t WriteBytes(const void* data, sf_count_t bytes, void* self);
    static sf_count_t Tell(void* self);
    std::string Cause(int libraryError) const;

    FileReplacement replacement;
    SNDFILE* file = nullptr;
    int fd = -1;
    sf_count_t position = 0;
    sf_count_t length = 0;
    int writeErrno = 0; // the first write the system refused
};
