#pragma once
// An audio file as `process` and `snapshot` read it. The host opens the file itself, so that
// every path the system accepts works and a missing file or a folder is named in its own words,
// and hands libsndfile the descriptor. "-" is standard input. A stream (pipe, FIFO, socket) is
// read to its end: the WAV and AIFF headers written to one carry placeholder sizes (0,
// 0xFFFFFFFF) that declare no length. FLAC and MP3 streams are kept in a temporary file first,
// and read as files. After the last frame, Finish() tells whether the input was read whole.

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

// The highest input rate rendered; the one-second warm-up is as many frames as the rate.
constexpr int kMaxInputSampleRate = 768000;

// How reading an input ended.
struct InputEnding
{
    enum Kind
    {
        kWhole,   // read to the end of its audio
        kWarning, // rendered, with a warning in message
        kFailure, // the render fails with message
    };
    Kind kind = kWhole;
    std::string message; // the cause, without the path
};

// [main thread] A stream is copied into the pipe libsndfile reads on a thread of its own, which
// the destructor stops.
class AudioInput
{
public:
    AudioInput();
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // Opens path ("-": standard input). false with the cause, without the path: "No such file
    // or directory", "is a folder", "not an audio file (...)", a sample rate outside 1 to
    // kMaxInputSampleRate Hz.
    bool Open(const std::string& path, std::string& error);
    SNDFILE* File() const { return file; }
    const SF_INFO& Info() const { return info; }
    // Whether the file at path is this input (device and inode, links followed).
    bool IsFile(const std::string& path) const;
    // The frames the input holds, known before reading; -1 when only reading to the end tells (a
    // stream's placeholder header, an Ogg file cut short, an MP3 without a length tag).
    int64_t ExactFrames() const;
    // The frames it should hold, for a progress bar: its header's count or the estimate; -1 when
    // there is none.
    int64_t ExpectedFrames() const;
    // Reads up to `frames` interleaved frames; 0 at the end, or on a failure Finish names.
    sf_count_t Read(float* interleaved, sf_count_t frames);
    // After Read has returned 0: whether the input was read whole, given the frames read. A
    // stream is read on to its end to tell.
    InputEnding Finish(int64_t framesRead);

    struct Layout; // what the host found in the file's bytes itself

private:
    bool OpenStream(std::string& error);
    bool KeepStream(const std::vector<unsigned char>& head, std::string& error);
    bool OpenLibrary(std::string& error);
    bool StreamIsOver();

    SNDFILE* file = nullptr;
    SF_INFO info = {};
    int sourceFd = -1;  // the file or stream as opened
    int libraryFd = -1; // what libsndfile reads: sourceFd, or the pump's pipe for a stream
    struct stat source = {};
    bool stream = false;
    std::unique_ptr<Layout> layout;
    class StreamPump;
    std::unique_ptr<StreamPump> pump;
};
