/*
 * Turns an output path into a finished audio file through libsndfile. The path's extension picks a
 * row of a constant table; that row, the bit depth, the channel count and the length then give a
 * plan holding the libsndfile format, the RF64 choice and any frame ceiling. The sample rate is
 * tested against that plan by encoding a few silent frames in memory and reading the header back.
 * The writer takes the same plan and must be opened, written and committed in that order, with
 * libsndfile calling back into it for each byte. Failures come back as false with a text meant to
 * follow or name the format.
 */
#include "host/AudioFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace
{
constexpr uint64_t kAiffFrames = 0xFFFFFFFFull;    // COMM's frame count
constexpr uint64_t kFlacFrames = (1ull << 36) - 1; // STREAMINFO's total samples
constexpr uint64_t kHtkFrames = 0x7FFFFFFFull;     // a signed 32-bit sample count
constexpr uint64_t kSdsFrames = (1ull << 21) - 1;  // three 7-bit bytes of length
constexpr sf_count_t kRateCheckFrames = 64;

// Short names for the subtype columns of the table. A 0 in the 16-bit or 24-bit column makes
// PlanOutput refuse that depth, while the default column is filled in for each row.
constexpr int kFloat = SF_FORMAT_FLOAT;
constexpr int k16 = SF_FORMAT_PCM_16;
constexpr int k24 = SF_FORMAT_PCM_24;

// libsndfile also writes RAW (headerless), SD2 (its resource fork has no place here), and WAVEX
// and MAT4, whose extensions are those of WAV and MAT5; those four are left out.
const std::vector<OutputFormat> kFormats = {
    {"wav", "WAV", SF_FORMAT_WAV, kFloat, k16, k24, kFloat, kSizeFieldDataBytes, 0, true, false},
    {"rf64", "RF64", SF_FORMAT_RF64, kFloat, k16, k24, kFloat, 0, 0, false, false},
    {"w64", "Wave64", SF_FORMAT_W64, kFloat, k16, k24, kFloat, 0, 0, false, false},
    {"aiff aif", "AIFF", SF_FORMAT_AIFF, kFloat, k16, k24, kFloat, kSizeFieldDataBytes, kAiffFrames,
     false, false},
    {"caf", "CAF", SF_FORMAT_CAF, kFloat, k16, k24, kFloat, 0, 0, false, false},
    {"flac", "FLAC", SF_FORMAT_FLAC, 0, k16, k24, k24, 0, kFlacFrames, false, false},
    {"ogg oga", "Ogg Vorbis", SF_FORMAT_OGG, 0, 0, 0, SF_FORMAT_VORBIS, 0, 0, false, false},
    {"opus", "Ogg Opus", SF_FORMAT_OGG, 0, 0, 0, SF_FORMAT_OPUS, 0, 0, false, false},
    {"mp3", "MP3", SF_FORMAT_MPEG, 0, 0, 0, SF_FORMAT_MPEG_LAYER_III, 0, 0, false, false},
    {"au snd", "AU", SF_FORMAT_AU, kFloat, k16, k24, kFloat, kSizeFieldDataBytes, 0, false, false},
    {"sf ircam", "IRCAM", SF_FORMAT_IRCAM, kFloat, k16, 0, kFloat, 0, 0, false, false},
    {"nist sph", "NIST Sphere", SF_FORMAT_NIST, 0, k16, k24, k24, 0, 0, false, false},
    {"mat", "MAT5", SF_FORMAT_MAT5, kFloat, k16, 0, kFloat, kSizeFieldDataBytes, 0, false, false},
    {"paf", "PARIS", SF_FORMAT_PAF, 0, k16, k24, k24, kSizeFieldDataBytes, 0, false, false},
    {"voc", "VOC", SF_FORMAT_VOC, 0, k16, 0, k16, kSizeFieldDataBytes, 0, false, false},
    {"avr", "AVR", SF_FORMAT_AVR, 0, k16, 0, k16, kSizeFieldDataBytes, 0, false, false},
    {"pvf", "PVF", SF_FORMAT_PVF, 0, k16, 0, k16, 0, 0, false, false},
    {"mpc", "MPC 2000", SF_FORMAT_MPC2K, 0, k16, 0, k16, kSizeFieldDataBytes, 0, false, false},
    {"htk", "HTK", SF_FORMAT_HTK, 0, k16, 0, k16, kSizeFieldDataBytes, kHtkFrames, false, true},
    {"iff svx 8svx", "IFF 8SVX", SF_FORMAT_SVX, 0, k16, 0, k16, kSizeFieldDataBytes, 0, false,
     true},
    {"sds", "MIDI SDS", SF_FORMAT_SDS, 0, k16, k24, k16, 0, kSdsFrames, false, true},
    {"xi", "FastTracker 2 XI", SF_FORMAT_XI, 0, SF_FORMAT_DPCM_16, 0, SF_FORMAT_DPCM_16,
     kSizeFieldDataBytes, 0, false, true},
    {"wve", "Psion WVE", SF_FORMAT_WVE, 0, 0, 0, SF_FORMAT_ALAW, kSizeFieldDataBytes, 0, false,
     true},
};

// Gives the extension in lower case without its dot: "Mix.WAV" gives "wav", and a name without a
// dot gives "".
std::string LowerExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory, so "/takes.old/mix" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Splits at white space, so "aiff aif" gives two words and repeated blanks give no empty ones. An
// empty extension therefore matches no row of the table.
std::vector<std::string> Words(const char* text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// A file in memory, for the rate check.
struct MemoryFile
{
    std::vector<unsigned char> bytes;
    sf_count_t position = 0;

    static sf_count_t Length(void* self) { return sf_count_t(Of(self).bytes.size()); }
    static sf_count_t Seek(sf_count_t offset, int whence, void* self)
    {
        MemoryFile& m = Of(self);
        const sf_count_t base = whence == SEEK_SET   ? 0
                                : whence == SEEK_CUR ? m.position
                                                     : sf_count_t(m.bytes.size());
        // Clamped at the start but not at the end. Past the end, Read returns 0 and Write fills
        // the gap with zero bytes.
        m.position = std::max<sf_count_t>(0, base + offset);
        return m.position;
    }
    static sf_count_t Read(void* data, sf_count_t count, void* self)
    {
        MemoryFile& m = Of(self);
        const sf_count_t size = sf_count_t(m.bytes.size());
        // The difference is negative when the position lies past the end, and the clamp turns that
        // into 0 bytes. It needs count >= 0, since std::clamp requires ordered bounds.
        const sf_count_t n = std::clamp<sf_count_t>(size - m.position, 0, count);
        if (n > 0)
            std::memcpy(data, m.bytes.data() + m.position, size_t(n));
        m.position += n;
        return n;
    }
    static sf_count_t Write(const void* data, sf_count_t count, void* self)
    {
        MemoryFile& m = Of(self);
        // Grows but never shrinks: when the encoder seeks back to 0 to rewrite a header, the audio
        // bytes behind it stay.
        if (size_t(m.position + count) > m.bytes.size())
            m.bytes.resize(size_t(m.position + count));
        std::memcpy(m.bytes.data() + m.position, data, size_t(count));
        m.position += count;
        return count;
    }
    static sf_count_t Tell(void* self) { return Of(self).position; }
    static MemoryFile& Of(void* self) { return *static_cast<MemoryFile*>(self); }
};

} // namespace

const std::vector<OutputFormat>& OutputFormats()
{
    return kFormats;
}

// The first matching row wins, and nullptr means that no row has the extension. The pointer leads
// into the constant table itself, which CheckOutputRate relies on when it compares rows by
// address.
const OutputFormat* OutputFormatForPath(const std::string& path)
{
    const std::string ext = LowerExtension(path);
    for (const OutputFormat& f : kFormats)
        for (const std::string& e : Words(f.extensions))
            if (e == ext)
                return &f;
    return nullptr;
}

// Joins a row's extensions with slashes and the rows with commas, in table order: "wav, rf64, w64,
// aiff/aif, ...".
std::string OutputFormatList()
{
    std::string list;
    for (const OutputFormat& f : kFormats)
    {
        std::string names;
        for (const std::string& e : Words(f.extensions))
            names += (names.empty() ? "" : "/") + e;
        list += (list.empty() ? "" : ", ") + names;
    }
    return list;
}

// The result is 0 for subtypes without a fixed sample size, such as Vorbis, Opus and MP3.
// PlanOutput reads 0 as "no limit in bytes can be worked out".
int BytesPerSample(int subtype)
{
    switch (subtype & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_ULAW:
        return 1;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_DPCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

bool PlanOutput(const OutputFormat& format, int bits, int channels, int64_t frames,
                OutputPlan& plan, std::string& error)
{
    // Reset first and filled in just before a return of true, so a refused plan holds its defaults
    // and nothing from an earlier call.
    plan = OutputPlan();
    // Any depth other than 16 or 24 takes the format's default subtype: FLAC then gets 24-bit PCM
    // and WAV gets float.
    const int subtype = bits == 16   ? format.pcm16Subtype
                        : bits == 24 ? format.pcm24Subtype
                                     : format.defaultSubtype;
    if (subtype == 0)
    {
        error = std::string(format.name) + " holds no " + std::to_string(bits) + "-bit samples";
        if (format.pcm16Subtype == 0 && format.pcm24Subtype == 0)
            error += " (its samples are coded; leave out --bits)";
        return false;
    }
    if (format.monoOnly && channels > 1)
    {
        error = std::string(format.name) + " holds only mono audio, and the input has " +
                std::to_string(channels) + " channels";
        return false;
    }
    // Counting at least one channel means that frameBytes is 0 only for a subtype without a fixed
    // size. 24-bit stereo gives 3 * 2 = 6 bytes.
    const uint64_t frameBytes = uint64_t(BytesPerSample(subtype)) * uint64_t(std::max(channels, 1));
    // The largest int64_t stands for "no limit". Each limit that applies can only lower it, so the
    // result still fits the signed plan.maxFrames.
    uint64_t limit = std::numeric_limits<int64_t>::max();
    if (format.maxDataBytes != 0 && frameBytes != 0)
        limit = std::min(limit, format.maxDataBytes / frameBytes);
    // The tighter of the two limits holds. MIDI SDS has only this one: 2097151 frames, about 47.5
    // seconds at 44100 Hz.
    if (format.maxFrames != 0)
        limit = std::min(limit, format.maxFrames);
    const bool unlimited = limit == uint64_t(std::numeric_limits<int64_t>::max());

    // Such a format changes container instead of being refused, so it returns before the length
    // check and leaves plan.maxFrames at its default. Exactly `limit` frames still make a plain
    // file; one more makes it RF64.
    if (format.rf64WhenLarge)
    {
        // A render of unknown length goes to RF64 too: libsndfile writes it as a plain WAV if
        // it ends small enough.
        const bool large = frames < 0 || uint64_t(frames) > limit;
        plan.format = (large ? SF_FORMAT_RF64 : format.major) | subtype;
        plan.autoDowngrade = large;
        return true;
    }
    // A negative count means the length is unknown. It passes here, and plan.maxFrames below tells
    // the caller where the render has to stop.
    if (frames >= 0 && uint64_t(frames) > limit)
    {
        // Finds which limit was the binding one, so the message speaks of bytes or of frames
        // alone. On a tie the wording in bytes is used.
        const bool bytesBind = format.maxDataBytes != 0 && frameBytes != 0 &&
                               format.maxDataBytes / frameBytes == limit;
        error = std::string(format.name) + " holds at most " +
                (bytesBind ? "4 GiB of audio (" + std::to_string(limit) + " frames of this kind)"
                           : std::to_string(limit) + " frames") +
                ", and this render has " + std::to_string(frames) +
                " frames; write .wav, .rf64, .w64 or .caf instead";
        return false;
    }
    plan.format = format.major | subtype;
    plan.maxFrames = unlimited ? -1 : int64_t(limit);
    return true;
}

namespace
{
// The rates a refusal suggests instead, in order.
const int kCommonRates[] = {8000,  11025, 12000,  16000,  22050,  24000,  32000,  44100, 48000,
                            88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000};

// Whether a format (libsndfile major | subtype) holds the rate: a short file written in memory
// and read back. false with the rate it would store in `headerRate` when its header would store
// another rate.
bool HoldsRate(int format, int sampleRate, int channels, int& headerRate)
{
    // Set before any early return, so a refusal that never reaches the read-back reports the
    // requested rate and CheckOutputRate leaves out its remark about the header.
    headerRate = sampleRate;
    SF_INFO info = {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info))
        return false;
    // libsndfile leaks its MP3 encoder when the encoder refuses a rate at opening, so the MPEG
    // rates are checked here first.
    constexpr int kMpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG &&
        std::find(std::begin(kMpegRates), std::end(kMpegRates), sampleRate) == std::end(kMpegRates))
        return false;
    MemoryFile memory;
    SF_VIRTUAL_IO io = {MemoryFile::Length, MemoryFile::Seek, MemoryFile::Read, MemoryFile::Write,
                        MemoryFile::Tell};
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!file)
        return false;
    // Some encoders (Vorbis) refuse the rate only at the first write.
    std::vector<float> silence(size_t(kRateCheckFrames) * size_t(channels), 0.0f);
    const bool written =
        sf_writef_float(file, silence.data(), kRateCheckFrames) == kRateCheckFrames &&
        sf_error(file) == SF_ERR_NO_ERROR;
    // sf_close stands first in the test so that it runs even after a failed write; the other order
    // would leak the handle. Closing also completes the header that is read back below.
    if (sf_close(file) != 0 || !written)
        return false;

    // Reading shares the position that writing left behind, so it has to go back to the start.
    memory.position = 0;
    // libsndfile expects a zero format when it opens a file for reading and detects the type
    // itself.
    SF_INFO back = {};
    file = sf_open_virtual(&io, SFM_READ, &back, &memory);
    if (!file)
        return true; // what cannot be read back here is taken as libsndfile accepted it
    sf_close(file);
    // A header that keeps the sample period as a whole number of 100 ns units, for example, would
    // turn 44100 Hz into 226 and read it back as 44247 Hz.
    headerRate = back.samplerate;
    return back.samplerate == sampleRate;
}

// "8000 to 192000 Hz" for a run of the common rates, else "8000, 16000 or 48000 Hz".
std::string RatesText(const std::vector<int>& held)
{
    // `held` must not be empty, as front() is read below; CheckOutputRate returns early in that
    // case. Its rates must also come from kCommonRates, in that order, for a run to be found.
    const size_t all = std::size(kCommonRates);
    size_t first = 0;
    while (first < all && kCommonRates[first] != held.front())
        ++first;
    // {44100, 48000, 88200} are neighbours in kCommonRates and give "44100 to 88200 Hz"; {8000,
    // 16000, 48000} skip some and are listed. The size test keeps std::equal from reading past the
    // array.
    const bool run = held.size() > 2 && first + held.size() <= all &&
                     std::equal(held.begin(), held.end(), kCommonRates + first);
    if (run)
        return std::to_string(held.front()) + " to " + std::to_string(held.back()) + " Hz";
    std::string text;
    for (size_t i = 0; i < held.size(); ++i)
        text += (i == 0 ? "" : i + 1 == held.size() ? " or " : ", ") + std::to_string(held[i]);
    return text + " Hz";
}
} // namespace

// An accepted rate costs one trial encode. A refused one costs a trial for each common rate and
// then for other formats, all to word the error.
bool CheckOutputRate(const OutputFormat& format, const OutputPlan& plan, int sampleRate,
                     int channels, std::string& error)
{
    int headerRate = sampleRate;
    if (HoldsRate(plan.format, sampleRate, channels, headerRate))
        return true;
    std::vector<int> held;
    for (const int rate : kCommonRates)
        if (int ignored = 0; HoldsRate(plan.format, rate, channels, ignored))
            held.push_back(rate);
    // When no common rate works either, the rate is not what stands in the way, so the message
    // names the channel count instead.
    if (held.empty())
    {
        error = std::string(format.name) + " cannot hold " + std::to_string(channels) +
                "-channel audio of this kind";
        return false;
    }
    // The formats that do hold the rate, among the first ones --help lists.
    constexpr size_t kOtherFormats = 6;
    std::vector<std::string> others;
    for (const OutputFormat& f : OutputFormats())
    {
        // Leaves out the refused format by address, so `format` has to be the table's own row; a
        // copy would be offered as its own alternative.
        const bool fits = &f != &format && (!f.monoOnly || channels == 1);
        // The cheap tests come first, so trial encodes stop once six names are found. Each format
        // is tried with its default subtype, not with the plan's.
        if (int ignored = 0; others.size() < kOtherFormats && fits &&
                             HoldsRate(f.major | f.defaultSubtype, sampleRate, channels, ignored))
            others.push_back("." + Words(f.extensions).front());
    }
    error =
        std::string(format.name) + " cannot hold " + std::to_string(sampleRate) + " Hz" +
        (headerRate != sampleRate ? " (its header would say " + std::to_string(headerRate) + " Hz)"
                                  : "") +
        "; use a rate of " + RatesText(held);
    for (size_t i = 0; i < others.size(); ++i)
        error += (i == 0 ? ", or write " : i + 1 == others.size() ? " or " : ", ") + others[i];
    return false;
}

// Looks at the subtype bits alone, so a full major | subtype value works as well. PCM, float and
// DPCM all fall to the 0 at the end.
float SampleLimit(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return kCodedSampleLimit;
    case SF_FORMAT_ALAW:
    case SF_FORMAT_ULAW:
        return 1.0f;
    default:
        return 0.0f;
    }
}

void CopyTextFields(SNDFILE* from, SNDFILE* to)
{
    // Every field libsndfile knows; a format without a place for one refuses it, and it is left.
    const int kFields[] = {SF_STR_TITLE,   SF_STR_COPYRIGHT,  SF_STR_SOFTWARE, SF_STR_ARTIST,
                           SF_STR_COMMENT, SF_STR_DATE,       SF_STR_ALBUM,    SF_STR_LICENSE,
                           SF_STR_GENRE,   SF_STR_TRACKNUMBER};
    // An empty string is skipped like a missing one, so the output gets no blank fields.
    for (const int field : kFields)
        if (const char* text = sf_get_string(from, field); text && *text)
            (void)sf_set_string(to, field, text);
}

// Covers a writer that was opened but not committed. sf_close may still write through WriteBytes,
// which works here because the members, `replacement` among them, are destroyed after this body.
AudioWriter::~AudioWriter()
{
    if (file)
        sf_close(file);
}

sf_count_t AudioWriter::Length(void* self)
{
    return static_cast<AudioWriter*>(self)->length;
}

sf_count_t AudioWriter::Seek(sf_count_t offset, int whence, void* self)
{
    AudioWriter& w = *static_cast<AudioWriter*>(self);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? w.position : w.length;
    // Only this number moves. pread and pwrite are given the offset explicitly, so the
    // descriptor's own file offset plays no part.
    w.position = std::max<sf_count_t>(0, base + offset);
    return w.position;
}

sf_count_t AudioWriter::Read(void* data, sf_count_t bytes, void* self)
{
    AudioWriter& w = *static_cast<AudioWriter*>(self);
    sf_count_t done = 0;
    while (done < bytes)
    {
        const ssize_t n =
            ::pread(w.fd, static_cast<char*>(data) + done, size_t(bytes - done), off_t(w.position));
        if (n < 0 && errno == EINTR)
            continue;
        // 0 is the end of the file and a negative value is an error. Both end the loop with a
        // short count, and neither is recorded in writeErrno.
        if (n <= 0)
            break;
        done += n;
        w.position += n;
    }
    return done;
}

// pwrite may take fewer bytes than asked, so the loop carries on from where it stopped until
// everything is written or a call fails.
sf_count_t AudioWriter::WriteBytes(const void* data, sf_count_t bytes, void* self)
{
    AudioWriter& w = *static_cast<AudioWriter*>(self);
    sf_count_t done = 0;
    while (done < bytes)
    {
        const ssize_t n = ::pwrite(w.fd, static_cast<const char*>(data) + done,
                                   size_t(bytes - done), off_t(w.position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // Keeps the first failure, since later ones are often just its consequences. A write
            // of 0 bytes sets no errno and is reported as a full disk.
            if (w.writeErrno == 0)
                w.writeErrno = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
        w.position += n;
        // A high-water mark: rewriting the header at offset 0 moves the position back but leaves
        // the length alone.
        w.length = std::max(w.length, w.position);
    }
    return done;
}

sf_count_t AudioWriter::Tell(void* self)
{
    return static_cast<AudioWriter*>(self)->position;
}

// The system's reason goes before the library's, because libsndfile sees just a short count from
// WriteBytes and not the errno behind it.
std::string AudioWriter::Cause(int libraryError) const
{
    if (writeErrno != 0)
        return "cannot be written (" + std::string(std::strerror(writeErrno)) + ")";
    return "cannot be written (" +
           std::string(libraryError != 0 ? sf_error_number(libraryError) : "unknown error") + ")";
}

bool AudioWriter::Open(const std::string& path, const OutputPlan& plan, int sampleRate,
                       int channels, std::string& error)
{
    if (!replacement.Open(path))
    {
        error = replacement.Error();
        return false;
    }
    fd = replacement.Descriptor();
    SF_INFO info = {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = plan.format;
    SF_VIRTUAL_IO io = {Length, Seek, Read, WriteBytes, Tell};
    // libsndfile keeps `this` for its callbacks until sf_close, so the writer must stay at the
    // same address while the file is open. The descriptor has to be set before this call, which
    // may already write a header.
    file = sf_open_virtual(&io, SFM_WRITE, &info, this);
    if (!file)
    {
        // sf_strerror(nullptr) gives the reason for the last failed open, as there is no handle to
        // ask.
        error = writeErrno != 0 ? Cause(0)
                                : "cannot be written (" + LibraryCause(sf_strerror(nullptr)) + ")";
        replacement.Discard();
        return false;
    }
    // Has to come before the first samples: libsndfile ignores this command once audio has been
    // written.
    if (plan.autoDowngrade)
        sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // Integer formats saturate rather than wrap for samples beyond full scale (bypass).
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // No PEAK chunk: it carries the time of writing, and equal renders give equal files.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return true;
}

// Needs a successful Open and no Commit yet. After a failure the file stays open, to be closed by
// Commit or the destructor.
bool AudioWriter::Write(const float* interleaved, sf_count_t frames, std::string& error)
{
    const sf_count_t written = sf_writef_float(file, interleaved, frames);
    // writeErrno is not cleared here, so once a byte write has failed, later calls fail too, even
    // if libsndfile reports the full count.
    if (written == frames && writeErrno == 0)
        return true;
    error = Cause(sf_error(file));
    return false;
}

bool AudioWriter::Commit(std::string& error)
{
    // Closing writes what is still buffered and the final header, so a full disk may show up only
    // here. It must precede replacement.Commit(), or an incomplete file would be committed.
    const int closed = sf_close(file);
    // The handle is gone whatever sf_close returned; clearing it keeps the destructor from closing
    // it twice.
    file = nullptr;
    if (closed != 0 || writeErrno != 0)
    {
        error = Cause(closed);
        replacement.Discard();
        return false;
    }
    if (!replacement.Commit())
    {
        error = replacement.Error();
        return false;
    }
    return true;
}

// Trims a libsndfile message to fit inside brackets: "System error : No space left on device."
// becomes "no space left on device". A null text gives "unknown error".
std::string LibraryCause(const char* text)
{
    std::string cause = text ? text : "unknown error";
    // rfind with position 0 tests just the beginning of the string, so the same words further in
    // are left alone.
    for (const char* prefix : {"Error : ", "System error : "})
        if (cause.rfind(prefix, 0) == 0)
            cause.erase(0, std::strlen(prefix));
    while (!cause.empty() && (cause.back() == '.' || cause.back() == '\n' || cause.back() == ' '))
        cause.pop_back();
    // The second letter must be lower case, so "Format not known" loses its capital while a
    // leading abbreviation such as "RIFF" keeps it.
    if (cause.size() > 1 && std::isupper(static_cast<unsigned char>(cause[0])) &&
        std::islower(static_cast<unsigned char>(cause[1])))
        cause[0] = char(std::tolower(static_cast<unsigned char>(cause[0])));
    return cause;
}
