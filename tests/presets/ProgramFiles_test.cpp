// Program (.fxp) and bank (.fxb) files, field by field, and what the readers accept.
#include "PresetTestSupport.h"

#include "core/StateFormat.h"
#include "platform/ProgramFiles.h"

#include <bit>
#include <cmath>
#include <dirent.h>

using namespace presettest;

namespace
{
// Most significant byte first, whatever the byte order of the machine: the shift runs 24, 16, 8,
// 0, so 136 is appended as 0, 0, 0, 0x88.
void PutBigEndian(std::vector<unsigned char>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}
// Overwrites four bytes in place and leaves the length alone, so offset + 4 must not pass the end
// of the vector.
void SetBigEndian(std::vector<unsigned char>& b, size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

std::vector<std::string> FolderEntries(const std::string& path)
{
    // A folder that cannot be opened gives the same empty list as a folder with nothing in it. The
    // names come in the order readdir returns them, unsorted.
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str()))
    {
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.emplace_back(e->d_name);
        closedir(dir);
    }
    return names;
}

// A program file of this plug-in around arbitrary chunk bytes.
std::vector<unsigned char> ProgramAround(const std::vector<unsigned char>& chunk)
{
    // The header takes 60 bytes: seven four-byte fields (0 to 27), 28 zero bytes (28 to 55) and
    // the chunk size (56 to 59). The chunk starts at 60, which is why the offsets 56 and 60 return
    // throughout these tests.
    std::vector<unsigned char> b = {'C', 'c', 'n', 'K'};
    // Counts the whole file, header included: a chunk of 76 bytes gives 136.
    PutBigEndian(b, static_cast<uint32_t>(chunk.size() + 60));
    b.insert(b.end(), {'F', 'P', 'C', 'h'});
    PutBigEndian(b, 1);
    b.insert(b.end(), {'1', 'X', '3', 't'});
    PutBigEndian(b, 10005);
    PutBigEndian(b, 13);
    b.insert(b.end(), 28, 0);
    PutBigEndian(b, static_cast<uint32_t>(chunk.size()));
    b.insert(b.end(), chunk.begin(), chunk.end());
    return b;
}
} // namespace

// The 136 bytes are the 60-byte header, an eight-byte prefix that opens the chunk, and the 68-byte
// state. The offsets are written out as numbers so that a shifted field fails at its own line.
TEST(IPlugBase, ProgramFileIs136BytesFieldByField)
{
    Instance s;
    s.Set(kOutGain, 12.0);
    ScratchFolder dir;
    const std::string path = dir.File("setting.fxp");
    ASSERT_TRUE(s.plugin.WriteProgramFile(path.c_str()));
    const std::vector<unsigned char> b = ReadBytes(path);
    ASSERT_EQ(b.size(), 136u);
    EXPECT_EQ(CharsAt(b, 0, 4), "CcnK");
    EXPECT_EQ(BigEndianAt(b, 4), 136u);
    EXPECT_EQ(CharsAt(b, 8, 4), "FPCh");
    EXPECT_EQ(BigEndianAt(b, 12), 1u);
    EXPECT_EQ(CharsAt(b, 16, 4), "1X3t");
    EXPECT_EQ(BigEndianAt(b, 20), 10005u);
    EXPECT_EQ(BigEndianAt(b, 24), 13u);
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 28, b.begin() + 56),
              std::vector<unsigned char>(28, 0));
    // The chunk size covers prefix and state, 8 + 68, and leaves the header out.
    EXPECT_EQ(BigEndianAt(b, 56), 76u);
    EXPECT_EQ(CharsAt(b, 60, 4), "tffp");
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 64, b.begin() + 68),
              (std::vector<unsigned char>{0, 0, 1, 0}));
    // The state stands in the file byte for byte as the instance gives it directly, with nothing
    // after it.
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 68, b.end()), s.State());
}

// The bank header is longer than the program's: 32 bytes of fields, 124 zero bytes and the chunk
// size at 156, so the chunk starts at 160. It holds the eight-byte prefix and no state, which
// makes 168.
TEST(IPlugBase, BankFileIs168BytesWithNoProgram)
{
    Instance s;
    ScratchFolder dir;
    const std::string path = dir.File("bank.fxb");
    ASSERT_TRUE(s.plugin.WriteBankFile(path.c_str()));
    const std::vector<unsigned char> b = ReadBytes(path);
    ASSERT_EQ(b.size(), 168u);
    EXPECT_EQ(CharsAt(b, 0, 4), "CcnK");
    EXPECT_EQ(BigEndianAt(b, 4), 168u);
    EXPECT_EQ(CharsAt(b, 8, 4), "FBCh");
    EXPECT_EQ(BigEndianAt(b, 12), 2u);
    EXPECT_EQ(CharsAt(b, 16, 4), "1X3t");
    EXPECT_EQ(BigEndianAt(b, 20), 10005u);
    EXPECT_EQ(BigEndianAt(b, 24), 0u);
    EXPECT_EQ(BigEndianAt(b, 28), 0u);
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 32, b.begin() + 156),
              std::vector<unsigned char>(124, 0));
    EXPECT_EQ(BigEndianAt(b, 156), 8u);
    EXPECT_EQ(CharsAt(b, 160, 4), "tffp");
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 164, b.end()),
              (std::vector<unsigned char>{0, 0, 1, 0}));
}

TEST(IPlugBase, ProgramFileRoundTripTellsHost)
{
    Instance a;
    a.Set(kInGain, -9.0);
    a.Set(kBypass, 1.0);
    // The range is changed as well as the value, so the file has to carry both: 2.5 alone would
    // also fit the range a fresh instance starts in.
    a.saturationKnob.SelectValueRange(kFineControl, 2.5, true);
    ScratchFolder dir;
    const std::string path = dir.File("a.fxp");
    ASSERT_TRUE(a.plugin.WriteProgramFile(path.c_str()));

    Instance b;
    ASSERT_TRUE(b.plugin.ReadProgramFile(path.c_str()));
    EXPECT_EQ(b.Value(kInGain), -9.0);
    EXPECT_EQ(b.Value(kBypass), 1.0);
    EXPECT_EQ(b.Value(kSaturation), 2.5);
    EXPECT_EQ(b.saturationKnob.currentRange, kFineControl);
    // The host receives the normalised value, not decibels, so it is compared with the parameter's
    // normalised value and not with -9.
    EXPECT_NEAR(b.process->LastValueSentToHost(IPlugRTAS::ControlForParam(kInGain)),
                b.plugin.GetParam(kInGain)->CurrentNormalised(), 1e-12);
    // The editor shows what was read: every control bound to a saved parameter stands at it.
    int shown = 0;
    // Controls without a parameter, or with an index past the plug-in's parameters, have nothing
    // to compare with and are skipped.
    for (int i = 0; i < b.editor.NControls(); ++i)
    {
        const IControl* c = b.editor.GetControl(i);
        if (c->ParamIdx() < 0 || c->ParamIdx() >= b.plugin.paramCount)
            continue;
        SCOPED_TRACE(i);
        EXPECT_NEAR(c->Value(), b.plugin.GetParam(c->ParamIdx())->CurrentNormalised(), 1e-12);
        ++shown;
    }
    // Without this count the loop would also pass if it had skipped every control.
    EXPECT_GE(shown, 5);
}

namespace
{
// A program file of thirteen normalised values in the plain form, cut to count values.
std::vector<unsigned char> PlainProgram(size_t count)
{
    std::vector<unsigned char> b = ProgramAround({});
    // Drops the chunk size that ProgramAround wrote at 56, because in the plain form the values
    // start right there.
    b.resize(56);
    b[8] = 'F', b[9] = 'x', b[10] = 'C', b[11] = 'k';
    // The first value differs from the rest, so a read that starts at the wrong entry shows in In
    // Gain. The header's parameter count stays 13 whatever count is, which is how a test gets a
    // file with too few or too many values.
    for (size_t i = 0; i < count; ++i)
        PutBigEndian(b, std::bit_cast<uint32_t>(i == 0 ? 0.75f : 0.5f));
    return b;
}
// Takes its bytes by value, as With does, so one good file can serve many cases without being
// changed by them.
std::vector<unsigned char> Cut(std::vector<unsigned char> b, size_t n)
{
    b.resize(n);
    return b;
}
std::vector<unsigned char> With(std::vector<unsigned char> b, size_t offset, uint32_t v)
{
    SetBigEndian(b, offset, v);
    return b;
}
} // namespace

// Each case damages one thing in a good file or builds a short one. The file must be refused as a
// whole: a reader that stored the first values and then met the end would leave a half-changed
// setting.
TEST(IPlugBase, CutAndForeignProgramFilesAreRefusedUnread)
{
    Instance a;
    a.Set(kInGain, 5.0);
    a.Set(kOutGain, -4.0);
    a.Set(kPresetSat, 2.0);
    const std::vector<unsigned char> good = ProgramFileBytes(a.plugin); // 136 bytes
    ASSERT_EQ(good.size(), 136u);
    const std::vector<unsigned char> prefixOnly = {'t', 'f', 'f', 'p', 0, 0, 1, 0};
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // In the good file the header ends at 60, the prefix at 68 and the state at 136. A cut at 59
    // therefore splits the chunk size field, 80 falls 12 bytes into the state, and 100 falls
    // inside its first value, which starts at 96. The chunk size 77 is one more than the 76 bytes
    // that follow the header. Thirteen plain values end at 56 + 52 = 108, so the last plain case
    // stops at 107.
    const Case cases[] = {
        {"empty", {}},
        {"cut inside the header", Cut(good, 20)},
        {"cut before the chunk size", Cut(good, 59)},
        {"cut after the header", Cut(good, 60)},
        {"cut inside the state's header", Cut(good, 80)},
        {"cut inside the values", Cut(good, 100)},
        {"cut inside the last value", Cut(good, 135)},
        {"chunk size 0", With(good, 56, 0)},
        {"chunk size 3", With(good, 56, 3)},
        {"chunk of the prefix only", With(Cut(good, 68), 56, 8)},
        {"chunk size negative", With(good, 56, 0xFFFFFFF0u)},
        {"chunk size beyond the file", With(good, 56, 100000)},
        {"chunk size one byte beyond the file", With(good, 56, 77)},
        {"a state without header that runs out", ProgramAround(prefixOnly)},
        {"plain form, no values", PlainProgram(0)},
        {"plain form, twelve of thirteen values", PlainProgram(12)},
        {"plain form, a value cut", Cut(PlainProgram(13), 56 + 52 - 1)},
        {"another chunk magic", With(good, 0, 0x43636E4C)},
        {"another form", With(good, 8, 0x46504368 + 1)},
        {"another format version", With(good, 12, 2)},
        {"another plug-in id", With(good, 16, 0x31583374 + 1)},
        {"another parameter count", With(good, 24, 9)},
    };
    ScratchFolder dir;
    const std::string path = dir.File("refused.fxp");
    const int inGainControl = IPlugRTAS::ControlForParam(kInGain);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteBytes(path, c.bytes);
        {
            Instance b;
            // The same bytes go in from memory and then from disk, into one instance, so neither
            // way may leave a trace. For the empty case data() may be a null pointer with size 0.
            EXPECT_FALSE(ReadProgramBytes(b.plugin, c.bytes.data(), c.bytes.size()));
            EXPECT_FALSE(b.plugin.ReadProgramFile(path.c_str()));
            EXPECT_EQ(b.Value(kInGain), 0.0);
            EXPECT_EQ(b.plugin.fadeSeconds, 0.1); // no state read, no recall
        }
        // Through the menu: only the empty text, nothing read, recalled or sent to the host.
        Instance b;
        // The result is dropped: this call takes away the texts that creating the instance may
        // have left, so the later check sees those of the menu command alone.
        b.StatusTexts();
        // The answer has to be in place before the menu command runs, since the command asks for
        // the file.
        b.AnswerFilePanel(path);
        b.ChooseInMenu("Load setting from FXP");
        EXPECT_EQ(b.StatusTexts(), std::vector<std::string>{""});
        for (int i = kInGain; i <= kPresetSat; ++i)
            EXPECT_EQ(b.Value(i), 0.0) << "parameter " << i;
        EXPECT_EQ(b.plugin.fadeSeconds, 0.1);
        // NaN stands for a control whose value was never sent to the host.
        EXPECT_TRUE(std::isnan(b.process->LastValueSentToHost(inGainControl)));
    }
}

TEST(IPlugBase, CompleteProgramFilesOfEveryWriterRead)
{
    Instance a;
    a.Set(kInGain, 5.0);
    a.Set(kOutGain, -4.0);
    a.Set(kPresetSat, 2.0);
    const std::vector<unsigned char> good = ProgramFileBytes(a.plugin);
    WDL_HeapBuf state;
    a.plugin.WriteState(state);
    // The bare 68 bytes without the eight-byte prefix that the plug-in's own files put before
    // them.
    const std::vector<unsigned char> stateBytes(state.Get(), state.Get() + state.GetSize());
    std::vector<unsigned char> trailing = good;
    // The chunk size still says 76 here, so the twelve bytes lie outside the chunk.
    trailing.insert(trailing.end(), 12, 0xEE);
    // Here the chunk size is raised to 88 and takes in the same twelve bytes, so they are inside
    // the chunk but behind the state.
    std::vector<unsigned char> longerChunk = With(trailing, 56, 76 + 12);
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // The byte size at offset 4 means different things to different writers: it is not read.
    const Case cases[] = {
        {"as this plug-in writes it", good},
        {"the state at the chunk's first byte, without prefix", ProgramAround(stateBytes)},
        {"bytes after the chunk", trailing},
        {"a chunk longer than its state", longerChunk},
        {"byte size counted after the first eight bytes", With(good, 4, 136 - 8)},
        {"byte size 0", With(good, 4, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Instance b;
        EXPECT_TRUE(ReadProgramBytes(b.plugin, c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(b.Value(kInGain), 5.0);
        EXPECT_EQ(b.Value(kOutGain), -4.0);
        EXPECT_EQ(b.Value(kPresetSat), 2.0);
        // Shows that the values came in by a state read, which sets its own fade time. In the
        // refused files it stays at 0.1.
        EXPECT_EQ(b.plugin.fadeSeconds, kStateReadFadeSeconds);
    }
    // A plain form with an entry more than the list: the first thirteen are read.
    Instance b;
    const std::vector<unsigned char> plain = PlainProgram(14);
    EXPECT_TRUE(ReadProgramBytes(b.plugin, plain.data(), plain.size()));
    // In Gain runs from -24 to 24 dB, so 0.75 is -24 + 0.75 * 48 = 12.
    EXPECT_NEAR(b.Value(kInGain), 12.0, 1e-9);
}

TEST(IPlugBase, PlainProgramFormIsAccepted)
{
    Instance s;
    std::vector<unsigned char> b = ProgramAround({});
    b.resize(56);
    b[8] = 'F', b[9] = 'x', b[10] = 'C', b[11] = 'k';
    // Normalised values for the thirteen list entries: In Gain 0.75 is +12 dB, Mode 0.4 is 2.
    // The command parameters (AB Compare at 7) keep their values.
    const float values[13] = {0.75f, 0.5f, 0.5f, 1.0f, 0.4f, 1, 1, 1, 1, 0, 0, 0, 0};
    for (float v : values)
        PutBigEndian(b, std::bit_cast<uint32_t>(v));
    EXPECT_TRUE(ReadProgramBytes(s.plugin, b.data(), b.size()));
    EXPECT_NEAR(s.Value(kInGain), 12.0, 1e-9);
    EXPECT_NEAR(s.Value(kOutGain), 0.0, 1e-9);
    // 100 * 0.5^3 = 12.5: the normalised value is raised to the shape before it is scaled to the
    // range of 0 to 100.
    EXPECT_NEAR(s.Value(kSaturation), 12.5, 1e-6); // shape 3
    EXPECT_EQ(s.Value(kBypass), 1.0);
    // 0.4 of the range 0 to 5 is 2.
    EXPECT_EQ(s.Value(kPresetSat), 2.0);
    // Entries 5 to 8 of the file hold 1, so a command parameter among them that took its value
    // from the file would not be 0 here.
    for (int i = kUndo; i <= kABCopy; ++i)
        EXPECT_EQ(s.Value(i), 0.0) << "parameter " << i;
}

TEST(IPlugBase, BankReaderAcceptsOwnBanksAndRestoresNothing)
{
    Instance a;
    const std::vector<unsigned char> bank = BankFileBytes(a.plugin);
    Instance b;
    // A value away from the default, so that a bank read that restored or reset anything would
    // show.
    b.Set(kSaturation, 44.0);
    EXPECT_TRUE(ReadBankBytes(b.plugin, bank.data(), bank.size()));
    EXPECT_EQ(b.Value(kSaturation), 44.0);
    struct Case
    {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // The second case puts the form of a program file (FPCh) into a bank, so a program's chunk
    // form does not pass for a bank's.
    const Case cases[] = {
        {"another magic", 0, 0}, {"another form", 8, 0x46504368}, {"another id", 16, 0x41424344}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes = bank;
        SetBigEndian(bytes, c.offset, c.value);
        EXPECT_FALSE(ReadBankBytes(b.plugin, bytes.data(), bytes.size()));
    }
    // One byte short of the 160-byte header, so the chunk size at 156 to 159 is incomplete.
    EXPECT_FALSE(ReadBankBytes(b.plugin, bank.data(), 159));
}

TEST(IPlugBase, FileOperationsFailOnBadNames)
{
    Instance s;
    ScratchFolder dir;
    const std::string missing = dir.File("no/such/folder/x.fxp");
    // Three kinds of bad name: empty, inside a folder that does not exist, and the name of a
    // folder itself.
    for (const char* name : {"", missing.c_str(), dir.path.c_str()})
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(s.plugin.ReadProgramFile(name));
        EXPECT_FALSE(s.plugin.ReadBankFile(name));
    }
    EXPECT_FALSE(s.plugin.WriteProgramFile(""));
    EXPECT_FALSE(s.plugin.WriteBankFile(""));
    EXPECT_FALSE(s.plugin.WriteProgramFile(nullptr));
    EXPECT_FALSE(s.plugin.WriteProgramFile(missing.c_str()));
    EXPECT_FALSE(s.plugin.WriteBankFile(dir.path.c_str()));
    // The failed writes must not leave a partly written or temporary file behind either.
    EXPECT_TRUE(FolderEntries(dir.path).empty());
}

TEST(IPlugBase, WritingReplacesWholeFileAndLeavesNoTemporary)
{
    Instance s;
    ScratchFolder dir;
    const std::string path = dir.File("keep.fxp");
    // The old file is longer than the new one, so writing over its start without cutting it would
    // leave 5000 bytes instead of 136.
    WriteBytes(path, std::vector<unsigned char>(5000, 0x55));
    ASSERT_TRUE(s.plugin.WriteProgramFile(path.c_str()));
    EXPECT_EQ(ReadBytes(path).size(), 136u);
    EXPECT_EQ(FolderEntries(dir.path), std::vector<std::string>{"keep.fxp"});
}
