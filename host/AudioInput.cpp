#include "host/AudioInput.h"
#include "host/AudioFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// A stream's first bytes, read before libsndfile sees them: enough for any header the host
// patches or looks into.
constexpr size_t kMaxHeadBytes = 64 * 1024;
// Data sizes from here up are what streaming writers leave when they cannot seek back (0xFFFFFFFF
// from ffmpeg, 0xFFFFFFFC from SoX, 0x7F000000 bytes in SoX's AIFF), not a length.
constexpr uint64_t kPlaceholderDataBytes = 0x7F000000ull;
constexpr int kMaxChunks = 4096;
constexpr size_t kSearchBlock = 64 * 1024;

uint32_t LittleEndian32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint64_t LittleEndian64(const unsigned char* p)
{
    return uint64_t(LittleEndian32(p)) | (uint64_t(LittleEndian32(p + 4)) << 32);
}

uint32_t BigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t BigEndian16(const unsigned char* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

// Repeats a read or a write until all `count` bytes are through; false when the system refuses or
// the bytes run out first. step(done) moves the bytes from `done` on.
template <typename Step> bool AllBytes(size_t count, Step step)
{
    for (size_t done = 0; done < count;)
    {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC; // nothing moved and no cause given: for a write, a full disk
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// One read from a stream, waiting for it where its descriptor does not wait (O_NONBLOCK from the
// caller): the bytes read, 0 at its end, -1 with errno set.
ssize_t ReadSome(int fd, unsigned char* into, size_t count)
{
    for (;;)
    {
        const ssize_t n = ::read(fd, into, count);
        if (n >= 0 || (errno != EINTR && errno != EAGAIN))
            return n;
        if (errno == EAGAIN)
        {
            pollfd ready = {fd, POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                return -1;
        }
    }
}

// The bytes of a file (read where they are) or of a stream's head (what was read of it).
struct ByteSource
{
    int fd = -1;
    const std::vector<unsigned char>* head = nullptr;
    uint64_t size = 0;

    bool At(uint64_t offset, unsigned char* into, size_t count) const
    {
        if (offset > size || count > size - offset)
            return false;
        if (head)
        {
            std::memcpy(into, head->data() + offset, count);
            return true;
        }
        return AllBytes(count, [&](size_t done)
                        { return ::pread(fd, into + done, count - done, off_t(offset + done)); });
    }
};

// What a WAV, RF64 or AIFF header says about its audio data.
struct ContainerHeader
{
    bool found = false;      // a data (SSND) chunk was found
    uint64_t sizeField = 0;  // where the RIFF data chunk's 32-bit size is
    uint64_t dataOffset = 0; // where the audio starts
    uint64_t dataBytes = 0;  // what the header declares (0xFFFFFFFF and 0 included)
    uint64_t frameBytes = 0; // bytes per frame, 0 when not known
    int64_t frames = -1;     // declared, -1 when the sizes declare no length
    bool rf64 = false;       // RF64: the sizes are in its ds64 chunk
    uint64_t ds64Offset = 0; // where the ds64 chunk is
};

ContainerHeader ReadRiffHeader(const ByteSource& bytes, bool rf64)
{
    ContainerHeader h;
    h.rf64 = rf64;
    const uint64_t unknown = rf64 ? ~0ull : 0xFFFFFFFFull;
    uint64_t offset = 12;
    uint64_t ds64Bytes = 0;
    unsigned char chunk[8];
    for (int i = 0; i < kMaxChunks && bytes.At(offset, chunk, 8); ++i)
    {
        const uint64_t size = LittleEndian32(chunk + 4);
        if (std::memcmp(chunk, "ds64", 4) == 0 && rf64)
        {
            unsigned char ds64[16];
            if (!bytes.At(offset + 8, ds64, 16))
                return h;
            h.ds64Offset = offset;
            ds64Bytes = LittleEndian64(ds64 + 8);
        }
        else if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            unsigned char fmt[14];
            if (!bytes.At(offset + 8, fmt, 14))
                return h;
            h.frameBytes = unsigned(fmt[12]) | (unsigned(fmt[13]) << 8);
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            h.found = true;
            h.sizeField = offset + 4;
            h.dataOffset = offset + 8;
            h.dataBytes = rf64 ? ds64Bytes : size;
            // 0 and 0xFFFFFFFF are what streaming writers leave; libsndfile then reads on.
            if (h.dataBytes != 0 && h.dataBytes != unknown && h.frameBytes > 0)
                h.frames = int64_t(h.dataBytes / h.frameBytes);
            return h;
        }
        offset += 8 + size + (size & 1);
    }
    return h;
}

ContainerHeader ReadAiffHeader(const ByteSource& bytes)
{
    ContainerHeader h;
    uint64_t offset = 12;
    int64_t frames = -1;
    unsigned char chunk[8];
    for (int i = 0; i < kMaxChunks && bytes.At(offset, chunk, 8); ++i)
    {
        const uint64_t size = BigEndian32(chunk + 4);
        if (std::memcmp(chunk, "COMM", 4) == 0)
        {
            unsigned char comm[8];
            if (!bytes.At(offset + 8, comm, 8))
                return h;
            frames = BigEndian32(comm + 2);
            h.frameBytes = uint64_t(BigEndian16(comm)) * ((BigEndian16(comm + 6) + 7u) / 8u);
            h.frames = frames;
        }
        else if (std::memcmp(chunk, "SSND", 4) == 0)
        {
            h.found = true;
            h.dataOffset = offset + 16;
            h.dataBytes = size >= 8 ? size - 8 : 0;
            if (frames >= 0)
                return h;
        }
        offset += 8 + size + (size & 1);
    }
    return h;
}

ContainerHeader ReadContainerHeader(const ByteSource& bytes)
{
    unsigned char head[12];
    if (!bytes.At(0, head, 12))
        return ContainerHeader();
    if (std::memcmp(head + 8, "WAVE", 4) == 0 &&
        (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0))
        return ReadRiffHeader(bytes, std::memcmp(head, "RF64", 4) == 0);
    if (std::memcmp(head, "FORM", 4) == 0 &&
        (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
        return ReadAiffHeader(bytes);
    return ContainerHeader();
}

// Whether a stream's header declares no length: the sizes its writer could not go back to fill.
bool IsPlaceholder(const ContainerHeader& h)
{
    if (!h.found)
        return false;
    if (h.frames == 0 || h.dataBytes == 0 || h.dataBytes >= kPlaceholderDataBytes)
        return true;
    return h.frameBytes > 0 &&
           uint64_t(std::max<int64_t>(h.frames, 0)) * h.frameBytes >= kPlaceholderDataBytes;
}

// Rewrites a stream's WAV header where libsndfile would not read the stream to its end: it reads
// a data chunk of 0xFFFFFFFF bytes on, but stops at once at 0 bytes, and reads RF64 from a pipe
// a few bytes off. A placeholder's data size becomes 0xFFFFFFFF; an RF64 header becomes a RIFF
// one, its ds64 chunk a JUNK chunk, and a real size (below the placeholder bound, so it fits)
// goes into the data chunk's own field.
void PatchStreamHeader(std::vector<unsigned char>& head, const ContainerHeader& h, bool placeholder)
{
    if (!h.found || h.sizeField == 0 || h.sizeField + 4 > head.size())
        return;
    const auto put = [&head](uint64_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            head[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    if (h.rf64)
    {
        std::memcpy(head.data(), "RIFF", 4);
        if (h.ds64Offset != 0)
            std::memcpy(head.data() + h.ds64Offset, "JUNK", 4);
    }
    put(4, 0xFFFFFFFFu);
    put(h.sizeField, placeholder ? 0xFFFFFFFFu : uint32_t(h.dataBytes));
}

// How many bytes of a stream's head the host wants before handing it on: up to its WAV data
// chunk or AIFF sound chunk; 0 when it has enough.
size_t HeadBytesWanted(const std::vector<unsigned char>& head)
{
    if (head.size() < 12)
        return 12;
    const unsigned char* p = head.data();
    const bool riff = (std::memcmp(p, "RIFF", 4) == 0 || std::memcmp(p, "RF64", 4) == 0) &&
                      std::memcmp(p + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp(p, "FORM", 4) == 0;
    if (riff || aiff)
    {
        uint64_t offset = 12;
        for (int i = 0; i < kMaxChunks && offset < kMaxHeadBytes; ++i)
        {
            if (offset + 16 > head.size())
                return size_t(offset + 16);
            const uint64_t size =
                riff ? LittleEndian32(p + offset + 4) : BigEndian32(p + offset + 4);
            if (std::memcmp(p + offset, riff ? "data" : "SSND", 4) == 0)
                return 0;
            offset += 8 + size + (size & 1);
        }
        return 0;
    }
    return 0;
}

// --- Ogg: whether the bytes end with the page that closes the stream.

// Follows the pages of an Ogg stream through its bytes, fed in order. Bytes that are no page
// (damage, or junk behind the stream) are passed over to the next capture pattern.
class OggPageTracker
{
public:
    void Feed(const unsigned char* data, size_t size)
    {
        while (size > 0)
        {
            if (bodyLeft > 0)
            {
                const size_t n = size_t(std::min<uint64_t>(bodyLeft, size));
                bodyLeft -= n;
                data += n;
                size -= n;
                lastCloses = bodyLeft == 0 ? pageCloses : lastCloses;
                continue;
            }
            if (header.size() < 4)
            {
                // Looking for "OggS": what is kept is always a beginning of it.
                header.push_back(*data++);
                --size;
                while (!header.empty() && std::memcmp(header.data(), "OggS", header.size()) != 0)
                    header.erase(header.begin());
                continue;
            }
            const size_t wanted = header.size() < 27 ? 27 : 27 + size_t(header[26]);
            const size_t n = std::min(wanted - header.size(), size);
            header.insert(header.end(), data, data + n);
            data += n;
            size -= n;
            if (header.size() >= 27 && header.size() == 27 + size_t(header[26]))
            {
                bodyLeft = 0;
                for (size_t i = 27; i < header.size(); ++i)
                    bodyLeft += header[i];
                pageCloses = (header[5] & 0x04) != 0;
                lastCloses = bodyLeft == 0 ? pageCloses : lastCloses;
                header.clear();
            }
        }
    }

    // Whether the last page is whole and closes the stream: false for a stream cut short.
    bool EndsWhole() const { return header.empty() && bodyLeft == 0 && lastCloses; }

private:
    std::vector<unsigned char> header; // of the page being read: 27 bytes, then its segments
    uint64_t bodyLeft = 0;             // of the page being read
    bool pageCloses = false;           // the page being read has the end-of-stream flag
    bool lastCloses = false;           // the last whole page had it
};

bool OggFileEndsWhole(const ByteSource& bytes)
{
    OggPageTracker pages;
    std::vector<unsigned char> block(kSearchBlock);
    for (uint64_t at = 0; at < bytes.size; at += kSearchBlock)
    {
        const size_t count = size_t(std::min<uint64_t>(kSearchBlock, bytes.size - at));
        if (!bytes.At(at, block.data(), count))
            return false;
        pages.Feed(block.data(), count);
    }
    return pages.EndsWhole();
}

// --- MPEG audio: its length tag, and its frames walked one by one.

struct MpegFrame
{
    uint32_t bytes = 0;
    uint32_t samples = 0; // per channel
    int versionBits = 0;  // 3 MPEG 1, 2 MPEG 2, 0 MPEG 2.5
    int layer = 0;
    int rate = 0;
    bool mono = false;
};

bool ParseMpegHeader(const unsigned char* h, MpegFrame& f)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    // Free-format frames (bitrate index 0) carry no length in the header: they are not walked.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3)
        return false;
    static const int kKbps[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG 1, I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG 1, II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG 1, III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG 2, I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG 2, II, III
    };
    static const int kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = versionBits == 3;
    f.versionBits = versionBits;
    f.layer = 4 - layerBits;
    f.rate = kRates[rateIndex] >> (mpeg1 ? 0 : versionBits == 2 ? 1 : 2);
    const int row = mpeg1 ? f.layer - 1 : f.layer == 1 ? 3 : 4;
    const uint32_t bitsPerSecond = uint32_t(kKbps[row][bitrateIndex]) * 1000u;
    const uint32_t padding = (h[2] >> 1) & 1;
    f.mono = (h[3] >> 6) == 3;
    if (f.layer == 1)
    {
        f.bytes = (12u * bitsPerSecond / uint32_t(f.rate) + padding) * 4u;
        f.samples = 384;
    }
    else if (f.layer == 2 || mpeg1)
    {
        f.bytes = 144u * bitsPerSecond / uint32_t(f.rate) + padding;
        f.samples = 1152;
    }
    else
    {
        f.bytes = 72u * bitsPerSecond / uint32_t(f.rate) + padding;
        f.samples = 576;
    }
    return f.bytes >= 4;
}

bool SameStream(const MpegFrame& a, const MpegFrame& b)
{
    return a.versionBits == b.versionBits && a.layer == b.layer && a.rate == b.rate;
}

// Whether a frame starts at offset and, unless the bytes end first, another of its stream
// follows it (one header alone is too easily found in other bytes).
bool MpegFrameAt(const ByteSource& bytes, uint64_t offset, MpegFrame& frame)
{
    unsigned char h[4];
    if (!bytes.At(offset, h, 4) || !ParseMpegHeader(h, frame))
        return false;
    MpegFrame next;
    if (!bytes.At(offset + frame.bytes, h, 4))
        return true;
    return ParseMpegHeader(h, next) && SameStream(frame, next);
}

// The first place from `from` on where a frame starts and another follows it (of the same
// stream as `like`, when given); bytes.size when there is none before `end`.
uint64_t NextMpegFrame(const ByteSource& bytes, uint64_t from, uint64_t end, const MpegFrame* like,
                       MpegFrame& frame)
{
    std::vector<unsigned char> block(kSearchBlock);
    end = std::min(end, bytes.size);
    for (uint64_t at = from; at + 4 <= end; at += kSearchBlock)
    {
        const size_t count = size_t(std::min<uint64_t>(kSearchBlock, end - at));
        if (!bytes.At(at, block.data(), count))
            break;
        for (size_t i = 0; i < count; ++i)
            if (block[i] == 0xFF && MpegFrameAt(bytes, at + i, frame) &&
                (!like || SameStream(*like, frame)))
                return at + i;
    }
    return bytes.size;
}

// Where the first frame is, past an ID3v2 tag; bytes.size when none is found near the start.
uint64_t FirstMpegFrame(const ByteSource& bytes, MpegFrame& frame)
{
    uint64_t offset = 0;
    unsigned char id3[10];
    if (bytes.At(0, id3, 10) && std::memcmp(id3, "ID3", 3) == 0)
        offset = 10 +
                 ((uint64_t(id3[6] & 0x7F) << 21) | (uint64_t(id3[7] & 0x7F) << 14) |
                  (uint64_t(id3[8] & 0x7F) << 7) | uint64_t(id3[9] & 0x7F)) +
                 ((id3[5] & 0x10) ? 10 : 0);
    return NextMpegFrame(bytes, offset, offset + kSearchBlock, nullptr, frame);
}

// Whether the first frame is a length tag (Xing or Info with its frame count, or VBRI): the
// decoder then knows the exact length.
bool HasMpegLengthTag(const ByteSource& bytes, uint64_t offset, const MpegFrame& frame)
{
    const uint64_t sideInfo =
        frame.versionBits == 3 ? (frame.mono ? 17 : 32) : (frame.mono ? 9 : 17);
    unsigned char tag[8];
    if (bytes.At(offset + 4 + sideInfo, tag, 8) &&
        (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0))
        return (tag[7] & 0x01) != 0;
    return bytes.At(offset + 36, tag, 4) && std::memcmp(tag, "VBRI", 4) == 0;
}

struct MpegWalk
{
    bool walked = false; // the frames could be followed to the end of the file
    int64_t samples = 0; // in the whole audio frames, per channel
    int samplesPerFrame = 0;
    bool cut = false; // the last frame runs past the end of the file
};

// Follows the frames from the first to the end of the file, passing damage to the next frame;
// tags behind the audio (ID3v1, APE, Lyrics3) end the walk.
MpegWalk WalkMpegFrames(const ByteSource& bytes, uint64_t offset, const MpegFrame& first)
{
    MpegWalk walk;
    walk.samplesPerFrame = int(first.samples);
    while (offset < bytes.size)
    {
        unsigned char h[4] = {};
        MpegFrame frame;
        const bool headerWhole = bytes.At(offset, h, 4);
        if (headerWhole && ParseMpegHeader(h, frame) && SameStream(first, frame))
        {
            if (offset + frame.bytes > bytes.size)
            {
                walk.cut = true;
                break;
            }
            walk.samples += frame.samples;
            offset += frame.bytes;
            continue;
        }
        if (!headerWhole)
        {
            // Fewer than four bytes are left: the start of a header the cut kept, or nothing.
            unsigned char rest = 0;
            walk.cut = bytes.At(offset, &rest, 1) && rest == 0xFF;
            break;
        }
        if (std::memcmp(h, "TAG", 3) == 0 || std::memcmp(h, "APET", 4) == 0 ||
            std::memcmp(h, "LYRI", 4) == 0)
            break;
        // Damage: on to the next place two frames of the stream follow each other.
        offset = NextMpegFrame(bytes, offset + 1, bytes.size, &first, frame);
    }
    walk.walked = true;
    return walk;
}

// mpg123 prints notes of its own on the C library's stderr ("Note: Trying to resync...", "Xing
// stream size off"); what they mean is told in the host's words, so they go nowhere.
class ScopedQuietDecoder
{
public:
    explicit ScopedQuietDecoder(bool quiet) : saved(stderr)
    {
        static FILE* const nowhere = std::fopen("/dev/null", "w");
        if (quiet && nowhere)
            stderr = nowhere;
    }
    ~ScopedQuietDecoder() { stderr = saved; }
    ScopedQuietDecoder(const ScopedQuietDecoder&) = delete;
    ScopedQuietDecoder& operator=(const ScopedQuietDecoder&) = delete;

private:
    FILE* saved;
};

std::string FramesText(int64_t frames)
{
    return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}
} // namespace

struct AudioInput::Layout
{
    ContainerHeader container; // a WAV, RF64 or AIFF header
    bool placeholder = false;  // a stream's header that declares no length
    bool oggWhole = true;      // an Ogg file ends with the page that closes its stream
    bool mpegExact = false;    // an MPEG file's length tag gives the decoder its length
    MpegWalk mpeg;             // an MPEG file's frames, walked
    uint64_t fileBytes = 0;    // of a file; 0 for a stream
};

// Copies a stream into a pipe for libsndfile, its head first (patched where it declares no
// length), and notes whether the stream reached its end.
class AudioInput::StreamPump
{
public:
    // tracksOgg: the stream is Ogg, and whether it ends whole is followed.
    StreamPump(int from, std::vector<unsigned char> first, bool tracksOgg)
        : source(from), head(std::move(first)), ogg(tracksOgg)
    {
    }
    ~StreamPump() { Stop(); }
    StreamPump(const StreamPump&) = delete;
    StreamPump& operator=(const StreamPump&) = delete;

    // Starts copying; the pipe's read end in readEnd. false with the system's cause.
    bool Start(int& readEnd, std::string& error)
    {
        int pipeEnds[2] = {-1, -1};
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0 || ::pipe2(stopPipe, O_CLOEXEC) != 0)
        {
            error = "cannot be read (" + std::string(std::strerror(errno)) + ")";
            for (const int fd : pipeEnds)
                if (fd >= 0)
                    ::close(fd);
            return false;
        }
        writeEnd = pipeEnds[1];
        try
        {
            thread = std::thread(&StreamPump::Run, this);
        }
        catch (const std::system_error& e)
        {
            error = "cannot be read (" + std::string(std::strerror(e.code().value())) + ")";
            for (int* fd : {&pipeEnds[0], &writeEnd, &stopPipe[0], &stopPipe[1]})
            {
                ::close(*fd);
                *fd = -1;
            }
            return false;
        }
        readEnd = pipeEnds[0];
        return true;
    }

    // Stops copying and waits for the copy. The caller closes the read end first, so that a
    // write waiting on libsndfile returns.
    void Stop()
    {
        if (stopPipe[1] >= 0)
        {
            (void)!::write(stopPipe[1], "x", 1);
            ::close(stopPipe[1]);
            stopPipe[1] = -1;
        }
        if (thread.joinable())
            thread.join();
        if (stopPipe[0] >= 0)
            ::close(stopPipe[0]);
        stopPipe[0] = -1;
    }

    // Whether the stream reached its end: everything in it went into the pipe.
    bool Ended() const { return ended.load(); }
    int ReadErrno() const { return readErrno.load(); }
    // Once Ended: whether an Ogg stream ends with the page that closes it.
    bool OggEndsWhole() const { return Ended() && pages.EndsWhole(); }

private:
    // [pump thread] No signal is taken here: SIGPIPE, when libsndfile has stopped reading, is
    // an EPIPE from write; the others go to the main thread.
    void Run()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::vector<unsigned char> block(kSearchBlock);
        if (ogg)
            pages.Feed(head.data(), head.size());
        bool open = WriteAll(head.data(), head.size());
        while (open)
        {
            pollfd ready[2] = {{source, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                readErrno = errno;
                break;
            }
            if (ready[1].revents != 0)
                break;
            const ssize_t n = ::read(source, block.data(), block.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n < 0)
            {
                readErrno = errno;
                break;
            }
            if (n == 0)
            {
                ended = true;
                break;
            }
            if (ogg)
                pages.Feed(block.data(), size_t(n));
            open = WriteAll(block.data(), size_t(n));
        }
        ::close(writeEnd);
    }

    bool WriteAll(const unsigned char* data, size_t size)
    {
        return AllBytes(size,
                        [&](size_t done) { return ::write(writeEnd, data + done, size - done); });
    }

    int source;
    std::vector<unsigned char> head;
    bool ogg;
    OggPageTracker pages; // [pump thread] until Ended
    int writeEnd = -1;
    int stopPipe[2] = {-1, -1};
    std::thread thread;
    std::atomic<bool> ended{false};
    std::atomic<int> readErrno{0};
};

AudioInput::AudioInput() = default;

AudioInput::~AudioInput()
{
    if (file)
    {
        ScopedQuietDecoder quiet(true);
        sf_close(file);
    }
    if (libraryFd >= 0 && libraryFd != sourceFd)
        ::close(libraryFd);
    pump.reset();
    if (sourceFd >= 0)
        ::close(sourceFd);
}

bool AudioInput::Open(const std::string& path, std::string& error)
{
    if (path == "-")
    {
        if (::isatty(STDIN_FILENO) == 1)
        {
            error = "standard input is a terminal; pipe or redirect the audio into it";
            return false;
        }
        sourceFd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    }
    else
        sourceFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (sourceFd < 0 || ::fstat(sourceFd, &source) != 0)
    {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(source.st_mode))
    {
        error = "is a folder";
        return false;
    }
    layout = std::make_unique<Layout>();
    stream = !S_ISREG(source.st_mode);
    if (stream && !OpenStream(error))
        return false;
    if (!stream) // a file, or a stream kept in one
    {
        struct stat kept = {};
        if (::fstat(sourceFd, &kept) != 0)
        {
            error = "cannot be read (" + std::string(std::strerror(errno)) + ")";
            return false;
        }
        if (kept.st_size == 0)
        {
            error = "not an audio file (it is empty)";
            return false;
        }
        libraryFd = sourceFd;
        layout->fileBytes = uint64_t(kept.st_size);
        layout->container = ReadContainerHeader(ByteSource{sourceFd, nullptr, layout->fileBytes});
    }
    if (!OpenLibrary(error))
        return false;
    if (info.samplerate < 1 || info.samplerate > kMaxInputSampleRate)
    {
        error = "its sample rate of " + std::to_string(info.samplerate) +
                " Hz is outside the 1 to " + std::to_string(kMaxInputSampleRate) +
                " Hz the host renders";
        return false;
    }
    if (!stream)
    {
        const ByteSource bytes{sourceFd, nullptr, layout->fileBytes};
        const int major = info.format & SF_FORMAT_TYPEMASK;
        MpegFrame first;
        uint64_t at = 0;
        if (major == SF_FORMAT_OGG)
            layout->oggWhole = OggFileEndsWhole(bytes);
        else if (major == SF_FORMAT_MPEG && (at = FirstMpegFrame(bytes, first)) < bytes.size)
        {
            layout->mpegExact = HasMpegLengthTag(bytes, at, first);
            if (!layout->mpegExact)
                layout->mpeg = WalkMpegFrames(bytes, at, first);
        }
    }
    return true;
}

bool AudioInput::OpenStream(std::string& error)
{
    std::vector<unsigned char> head;
    head.reserve(kMaxHeadBytes);
    for (size_t wanted;
         (wanted = HeadBytesWanted(head)) > head.size() && head.size() < kMaxHeadBytes;)
    {
        const size_t before = head.size();
        head.resize(std::min(kMaxHeadBytes, std::max(wanted, before + 4096)));
        const ssize_t n = ReadSome(sourceFd, head.data() + before, head.size() - before);
        if (n < 0)
        {
            error = "cannot be read (" + std::string(std::strerror(errno)) + ")";
            return false;
        }
        head.resize(before + size_t(n));
        if (n == 0)
            break;
    }
    if (head.empty())
    {
        error = "not an audio file (the stream is empty)";
        return false;
    }
    // libsndfile reads FLAC only from a file (it seeks), and MPEG audio from a pipe past the end
    // of its buffer: those streams are kept in a file first, as libsndfile itself tells them.
    const bool flac = head.size() >= 4 && std::memcmp(head.data(), "fLaC", 4) == 0;
    const bool mpeg = (head.size() >= 3 && std::memcmp(head.data(), "ID3", 3) == 0) ||
                      (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0);
    if (flac || mpeg)
        return KeepStream(head, error);
    const ByteSource bytes{-1, &head, head.size()};
    layout->container = ReadContainerHeader(bytes);
    layout->placeholder = IsPlaceholder(layout->container);
    if (layout->placeholder || layout->container.rf64)
        PatchStreamHeader(head, layout->container, layout->placeholder);
    const bool ogg = std::memcmp(head.data(), "OggS", std::min<size_t>(4, head.size())) == 0;
    pump = std::make_unique<StreamPump>(sourceFd, std::move(head), ogg);
    return pump->Start(libraryFd, error);
}

bool AudioInput::KeepStream(const std::vector<unsigned char>& head, std::string& error)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    // Unnamed where the filesystem allows, else named only for a moment.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        std::string name = folder + "/kestrovane-stream-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    const auto keepFailed = [&](int code)
    {
        error = "cannot be read (the stream cannot be kept in a temporary file in " + folder +
                ": " + std::strerror(code) + ")";
        return false;
    };
    if (fd < 0)
        return keepFailed(errno);
    const auto write = [fd](const unsigned char* data, size_t size)
    { return AllBytes(size, [&](size_t done) { return ::write(fd, data + done, size - done); }); };
    bool kept = write(head.data(), head.size());
    std::vector<unsigned char> block(kSearchBlock);
    while (kept)
    {
        const ssize_t n = ReadSome(sourceFd, block.data(), block.size());
        if (n < 0)
        {
            error = "cannot be read (" + std::string(std::strerror(errno)) + ")";
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        kept = write(block.data(), size_t(n));
    }
    if (!kept)
    {
        const int code = errno;
        ::close(fd);
        return keepFailed(code);
    }
    ::close(sourceFd);
    sourceFd = fd;
    stream = false;
    // libsndfile takes the descriptor's position for the start of the file.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return keepFailed(errno);
    return true;
}

bool AudioInput::OpenLibrary(std::string& error)
{
    {
        ScopedQuietDecoder quiet(true);
        file = sf_open_fd(libraryFd, SFM_READ, &info, SF_FALSE);
    }
    if (file)
        return true;
    switch (sf_error(nullptr))
    {
    case SF_ERR_UNRECOGNISED_FORMAT:
        error = "not an audio file (no format the host reads)";
        break;
    case SF_ERR_SYSTEM:
        error = "cannot be read (" + LibraryCause(sf_strerror(nullptr)) + ")";
        break;
    case SF_ERR_MALFORMED_FILE:
        error = "not an audio file (its header is damaged or cut short)";
        break;
    case SF_ERR_UNSUPPORTED_ENCODING:
        error = "not an audio file the host reads (its samples are in an encoding libsndfile "
                "does not decode)";
        break;
    default:
    {
        // "Error in WAV file. No 'data' chunk marker." and the like.
        std::string cause = LibraryCause(sf_strerror(nullptr));
        const size_t file = cause.find(" file. ");
        if (cause.rfind("error in ", 0) == 0 && file != std::string::npos)
            cause = "its " + cause.substr(9, file - 9) +
                    " header is damaged: " + LibraryCause(cause.substr(file + 7).c_str());
        error = "not an audio file (" + cause + ")";
        break;
    }
    }
    return false;
}

bool AudioInput::IsFile(const std::string& path) const
{
    struct stat other = {};
    return sourceFd >= 0 && ::stat(path.c_str(), &other) == 0 && other.st_dev == source.st_dev &&
           other.st_ino == source.st_ino;
}

int64_t AudioInput::ExactFrames() const
{
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (!file || info.frames == SF_COUNT_MAX || (stream && layout->placeholder) ||
        (major == SF_FORMAT_MPEG && !layout->mpegExact) ||
        (major == SF_FORMAT_OGG && !layout->oggWhole))
        return -1;
    return info.frames;
}

int64_t AudioInput::ExpectedFrames() const
{
    if (!file || (stream && layout->placeholder))
        return -1;
    const int64_t reported = info.frames == SF_COUNT_MAX ? -1 : info.frames;
    return std::max(reported, layout->container.frames);
}

sf_count_t AudioInput::Read(float* interleaved, sf_count_t frames)
{
    ScopedQuietDecoder quiet((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG);
    return std::max<sf_count_t>(0, sf_readf_float(file, interleaved, frames));
}

bool AudioInput::StreamIsOver()
{
    // What libsndfile left in the pipe: nothing at all once the stream has ended.
    unsigned char rest[4096];
    for (;;)
    {
        const ssize_t n = ::read(libraryFd, rest, sizeof rest);
        if (n < 0 && errno == EINTR)
            continue;
        return n <= 0;
    }
}

InputEnding AudioInput::Finish(int64_t framesRead)
{
    InputEnding end;
    const auto fail = [&end](const std::string& message)
    {
        end.kind = InputEnding::kFailure;
        end.message = message;
        return end;
    };
    const auto warn = [&end](const std::string& message)
    {
        end.kind = InputEnding::kWarning;
        end.message = message;
        return end;
    };
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int libraryError = sf_error(file);
    const std::string read = FramesText(framesRead);
    const bool stopped = pump && !StreamIsOver(); // and when not, the pump is done
    if (pump && pump->ReadErrno() != 0)
        return fail("cannot be read after " + read + " (" + std::strerror(pump->ReadErrno()) + ")");

    // Coded samples: a decoder that stops before the end of a stream has failed.
    const bool coded = major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG;
    if (coded && stopped)
        return fail("decoding stopped after " + read + ", before the end of the stream");
    if (major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG ||
        (major == SF_FORMAT_MPEG && layout->mpegExact))
    {
        // Coded samples of an exact length: decoding that stops short of it has failed.
        const int64_t declared = ExactFrames();
        if (declared >= 0 && framesRead < declared)
            return fail("decoding failed after " + std::to_string(framesRead) + " of the " +
                        FramesText(declared) + " the file declares");
        if (libraryError != SF_ERR_NO_ERROR)
            return fail("decoding failed after " + read + " (" + LibraryCause(sf_strerror(file)) +
                        ")");
        if (major == SF_FORMAT_OGG && !(pump ? pump->OggEndsWhole() : layout->oggWhole))
            return fail("is cut short (its Ogg stream has no last page); decoding stopped after " +
                        read);
        return framesRead == 0 ? warn("holds no audio") : end;
    }
    if (major == SF_FORMAT_MPEG)
    {
        // Without a length tag the length is an estimate: the frames walked tell what the
        // decoder should have found.
        const MpegWalk& walk = layout->mpeg;
        if (framesRead == 0 && (walk.samples > 0 || libraryError != SF_ERR_NO_ERROR))
            return fail("holds MPEG audio frames, but none of them decodes");
        const bool lost =
            walk.walked && framesRead + 2 * int64_t(walk.samplesPerFrame) < walk.samples;
        // libsndfile stops at its estimate, from the first frame's bitrate: for a variable
        // bitrate that can be long before the end.
        if (lost)
            return warn("decoding stopped after " + std::to_string(framesRead) + " of the about " +
                        FramesText(walk.samples) +
                        " its MPEG audio frames hold (it has no length tag to give the decoder "
                        "its length); the output is as short");
        if (walk.cut)
            return warn("ends inside an MPEG audio frame (cut short?); decoded " +
                        std::to_string(framesRead) + " of the about " +
                        FramesText(info.frames != SF_COUNT_MAX ? info.frames : walk.samples) +
                        " its size suggests; the output is as short");
        return framesRead == 0 ? warn("holds no audio") : end;
    }

    if (libraryError != SF_ERR_NO_ERROR)
        return fail("cannot be read after " + read + " (" + LibraryCause(sf_strerror(file)) + ")");
    if (layout->placeholder && stopped)
        return fail("reading stopped after " + read +
                    ", before the end of the stream (more than its header's sizes can hold)");
    if (framesRead == 0)
    {
        const ContainerHeader& h = layout->container;
        const uint64_t after =
            h.found && !stream && h.dataBytes == 0 && h.dataOffset < layout->fileBytes
                ? layout->fileBytes - h.dataOffset
                : 0;
        return warn(after > 0 ? "holds no audio (its data chunk declares 0 bytes, and " +
                                    std::to_string(after) + " bytes follow it)"
                              : "holds no audio");
    }
    const int64_t declared = ExpectedFrames();
    if (declared >= 0 && framesRead < declared)
        return warn("the file ends after " + std::to_string(framesRead) + " of the " +
                    std::to_string(declared) +
                    " frames its header declares; the output is as short");
    return end;
}
