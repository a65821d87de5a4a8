// Loading and saving settings from the command line. Everything goes through the host interface:
// the editor view's scripted file panel and menu answers, a press on the preset button, and the
// session chunk requests, exactly as a user or a workstation would reach them.

#include "host/PresetCommands.h"
#include "host/SettingOptions.h"
#include "core/StateFormat.h"
#include "platform/ProgramFiles.h"
#include "platform/SafeFile.h"
#include "presets/PresetText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace
{
// Where the invisible preset button lies in the editor.
constexpr int kPresetButtonX = 5;
constexpr int kPresetButtonY = 190;
// A state written by `save` is 68 bytes; nothing this large is one.
constexpr size_t kMaxStateFileBytes = size_t(1) << 20;
constexpr double kSampleRate = 44100.0;
// The parameter count a state is checked against. PrintSetting reads the same five, as host
// controls 2 to 6.
constexpr int kAudioParams = 5;

// The names --factory accepts. An accepted name is appended unchanged to the menu path in
// ApplyPresetOptions, so the spelling and case must match the plug-in's menu.
const char* const kFactoryNames[] = {"Kestrovane-A", "Kestrovane-B", "Kestrovane-C",
                                     "Kestrovane-D", "Kestrovane-E", "Kestrovane-F"};

// Chosen from the file name alone, not the contents. It decides the size limit, the menu item used
// and how a refusal is explained.
enum class FileKind
{
    kProgram, // .fxp
    kBank,    // .fxb
    kText,    // .txt
    kState,   // anything else: raw state bytes
};

// A dot counts only after the last slash: in "dir.fxp/setting" the dot is at 3 and the slash at 7,
// so the file has no extension and is taken as a state.
FileKind KindOfPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return FileKind::kState;
    std::string ext = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127;
    // hence the unsigned parameter.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "fxp")
        return FileKind::kProgram;
    if (ext == "fxb")
        return FileKind::kBank;
    if (ext == "txt")
        return FileKind::kText;
    return FileKind::kState;
}

const char* KindName(FileKind kind)
{
    switch (kind)
    {
    case FileKind::kProgram:
        return "program file (FXP)";
    case FileKind::kBank:
        return "bank file (FXB)";
    case FileKind::kText:
        return "text preset";
    default:
        return "state";
    }
}

// Presses the preset button with a menu answer (and a file panel answer) queued; returns the
// status texts the plug-in posted.
std::vector<std::string> UsePresetMenu(CEffectProcess& process, const std::string& menuItem,
                                       const std::string* file)
{
    CEffectView* view = process.OpenView();
    // The callers see an empty list as a menu action that posted nothing, and report it as a
    // failure.
    if (!view)
        return {};
    // Discards what was posted before the press, so that the result holds only texts from this
    // menu action.
    view->TakeStatusTexts();
    // Both answers must be queued before the mouse events, because the press is what brings up the
    // menu that takes them.
    if (file)
        view->QueueFileAnswer(*file);
    view->QueueMenuChoice(menuItem);
    view->MouseDown(kPresetButtonX, kPresetButtonY, kHostButtonLeft, 0);
    view->MouseUp(kPresetButtonX, kPresetButtonY, 0);
    // Taken before the view is closed; the pointer is not used after CloseView.
    std::vector<std::string> texts = view->TakeStatusTexts();
    process.CloseView();
    return texts;
}

// Looks for the exact text anywhere in the list, so a text posted after it does not hide a
// success.
bool Posted(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The last text that says something: menu actions post the empty text first.
std::string LastStatus(const std::vector<std::string>& texts)
{
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
        if (!it->empty())
            return *it;
    return std::string();
}

// Reads four bytes without a bounds check; the caller makes sure that offset + 4 is within the
// data. The bytes are widened to unsigned before shifting, so a first byte of 0x80 or more does
// not overflow a signed int. Bytes 00 00 00 05 give 5.
uint32_t BigEndianAt(const std::vector<unsigned char>& b, size_t offset)
{
    return (uint32_t(b[offset]) << 24) | (uint32_t(b[offset + 1]) << 16) |
           (uint32_t(b[offset + 2]) << 8) | uint32_t(b[offset + 3]);
}

// Why the plug-in may have refused a program or bank file, from its header.
std::string HeaderReason(const std::vector<unsigned char>& b, FileKind kind, uint32_t ownId)
{
    // This check comes first because the header reads below are unchecked; the furthest covers
    // bytes 24 to 27, well inside either minimum. The tests then go from general to particular,
    // and the first that fails gives the reason.
    const size_t needed = kind == FileKind::kProgram ? 60 : 160;
    if (b.size() < needed)
        return "is too short for a " + std::string(KindName(kind)) + " (" +
               std::to_string(b.size()) + " bytes)";
    if (FourCCText(BigEndianAt(b, 0)) != "CcnK")
        return "is not a " + std::string(KindName(kind)) + " (no \"CcnK\" chunk)";
    // Tested before the form, so that another plug-in's file is named as such whatever form it
    // has.
    if (BigEndianAt(b, 16) != ownId)
        return "belongs to another plug-in (id '" + FourCCText(BigEndianAt(b, 16)) + "', not '" +
               FourCCText(ownId) + "')";
    const std::string form = FourCCText(BigEndianAt(b, 8));
    // Nothing past the form is examined for a bank; the rest of the function is about program
    // files.
    if (kind == FileKind::kBank)
        return "is not a bank of this plug-in (form \"" + form + "\")";
    // The fallback when no closer cause is found: it shows the header fields and lets the reader
    // judge.
    const std::string refused = "was refused (form \"" + form + "\", format version " +
                                std::to_string(BigEndianAt(b, 12)) + ", parameter count " +
                                std::to_string(BigEndianAt(b, 24)) + ")";
    if (BigEndianAt(b, 12) != 1)
        return refused;
    // A plain program: the values the file's size has room for are compared with the count in its
    // header. Room for 3 where the header says 5 reads "cut short (3 of 5 values)"; with enough
    // room the general answer is given.
    if (form == "FxCk")
    {
        const uint32_t count = BigEndianAt(b, 24);
        const size_t values = PlainProgramValues(b.size());
        return values < count ? "cut short (" + std::to_string(values) + " of " +
                                    std::to_string(count) + " values)"
                              : refused;
    }
    if (form != "FPCh")
        return refused;
    ProgramChunk chunk;
    // A negative size is reported alone. Otherwise the claimed size is set beside the bytes that
    // really follow the chunk's offset, so the reader sees how much is gone.
    if (!FindProgramChunk(b.data(), b.size(), chunk))
        return chunk.claimed < 0
                   ? "cut short (chunk size " + std::to_string(chunk.claimed) + ")"
                   : "cut short (a chunk of " + std::to_string(chunk.claimed) + " bytes, " +
                         std::to_string(b.size() - chunk.offset) + " in the file)";
    const unsigned char* state = b.data() + chunk.offset;
    // A chunk that begins with "tffp" has its state 8 bytes further in; otherwise the state begins
    // at once. The length is tested first, so memcmp does not read past a chunk shorter than four
    // bytes.
    const size_t start = chunk.length >= 4 && std::memcmp(state, "tffp", 4) == 0 ? 8 : 0;
    if (StateEnd(state, chunk.length, start, kAudioParams) < 0)
        return "cut short (the state ends inside its " + std::to_string(chunk.length) +
               "-byte chunk)";
    return refused;
}

// The file's bytes read as the raw state a session chunk carries: the reasons the host refuses
// them, or empty. The host's own state files always carry the header, whatever a session may
// hand the plug-in.
std::string StateProblem(const std::vector<unsigned char>& bytes)
{
    // Reported apart from the header test, so that an empty file is not described as a foreign
    // one.
    if (bytes.empty())
        return "holds no state (the file is empty)";
    if (!StateHasHeader(bytes.data(), bytes.size(), 0))
        return "not a Kestrovane setting";
    // The header is right but the state does not come to its end, so the message gives the size at
    // which the data stops.
    if (StateEnd(bytes.data(), bytes.size(), 0, kAudioParams) < 0)
        return "not a Kestrovane setting (the state is cut short at " +
               std::to_string(bytes.size()) + " bytes)";
    return std::string();
}

// A settings file opened once by its name: every later read, the preset menu's included, goes
// through the descriptor to the same file, whatever becomes of the name meanwhile.
class SettingsFile
{
public:
    explicit SettingsFile(const std::string& name)
    {
        // Non-blocking: a FIFO is refused by the read, not waited on.
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        // With descriptor 7 this is /proc/self/fd/7, which leads to the opened file even after its
        // name is removed or given to another file. Where /proc is not mounted the access test
        // fails and the plain name is used.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        readPath = fd >= 0 && ::access(self.c_str(), F_OK) == 0 ? self : name;
    }
    ~SettingsFile()
    {
        // The /proc name stops working once the descriptor is closed, so the object must outlive
        // each read made through ReadPath.
        if (fd >= 0)
            ::close(fd);
    }
    // Not copyable: two objects with one descriptor would close it twice, and the second close
    // could hit an unrelated file.
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // The name to read from: the descriptor's, or the file's own where that is not available
    // (then a failed open is reported by the read, with its cause).
    const std::string& ReadPath() const { return readPath; }

private:
    int fd = -1;
    std::string readPath;
};

size_t MaxBytesOf(FileKind kind)
{
    switch (kind)
    {
    case FileKind::kText:
        return kMaxTextPresetFileBytes;
    case FileKind::kState:
        return kMaxStateFileBytes;
    default:
        return kMaxPresetFileBytes;
    }
}

int LoadStateBytes(const std::string& command, CEffectProcess& process, const std::string& path,
                   const std::vector<unsigned char>& bytes)
{
    // Checked before the plug-in sees the bytes, because here the cause can be named; a refusal by
    // SetChunk below gives only a general message.
    if (const std::string problem = StateProblem(bytes); !problem.empty())
    {
        ReportError(command, path + ": " + problem);
        return kExitFailure;
    }
    // A session chunk is a header followed by the state, and its size field counts both: a 68-byte
    // state makes a record of kChunkHeaderSize + 68 bytes. CurrentState does the reverse and
    // strips the header.
    std::vector<unsigned char> record(kChunkHeaderSize + bytes.size(), 0);
    auto* chunk = reinterpret_cast<SFicPlugInChunk*>(record.data());
    chunk->fSize = static_cast<int32_t>(record.size());
    chunk->fChunkID = process.ChunkIdentifier();
    std::copy(bytes.begin(), bytes.end(), record.begin() + kChunkHeaderSize);
    if (process.SetChunk(process.ChunkIdentifier(), chunk) != kHostNoError)
    {
        ReportError(command, path + ": the plug-in refused the state");
        return kExitFailure;
    }
    ReportNote(command, path + ": state loaded");
    return kExitOk;
}

// The state bytes of the live setting, without the chunk header.
std::vector<unsigned char> CurrentState(CEffectProcess& process)
{
    // Asks for the size first, then has a buffer of that size filled. An empty result means
    // failure. A size below the header's is refused, since the state is what remains after
    // skipping the header.
    int32_t size = 0;
    if (process.GetChunkSize(process.ChunkIdentifier(), &size) != kHostNoError ||
        size < kChunkHeaderSize)
        return {};
    std::vector<unsigned char> record(static_cast<size_t>(size), 0);
    if (process.GetChunk(process.ChunkIdentifier(),
                         reinterpret_cast<SFicPlugInChunk*>(record.data())) != kHostNoError)
        return {};
    return std::vector<unsigned char>(record.begin() + kChunkHeaderSize, record.end());
}

// Parameter N is host control N + 2.
int ControlOf(int param)
{
    return param + 2;
}

// Prints the values the instance holds, not those in the file, so the output shows what the
// plug-in made of the file. The caller loads the setting first.
void PrintSetting(CEffectProcess& process)
{
    const double inGain = process.ControlValue(ControlOf(0));
    const double outGain = process.ControlValue(ControlOf(1));
    const double saturation = process.ControlValue(ControlOf(2));
    const double bypass = process.ControlValue(ControlOf(3));
    const double mode = process.ControlValue(ControlOf(4));
    std::printf("In Gain:          %.2f dB\n", inGain);
    std::printf("Out Gain:         %.2f dB\n", outGain);
    std::printf("Saturation:       %.2f %%\n", saturation);
    // Control values are doubles, so a switch counts as on from the halfway point.
    std::printf("Bypass:           %s\n", bypass >= 0.5 ? "on" : "off");
    std::printf("Saturation Mode:  %d\n", static_cast<int>(mode));

    // The Saturation knob's range, from the range entries of the live state.
    const std::vector<unsigned char> state = CurrentState(process);
    // Stays -1, printed as "unknown", when the state has no entry for the Saturation parameter or
    // cannot be read.
    int range = -1;
    // Reads pairs of 32-bit integers, a parameter index and its range, from byte 12 on. The
    // condition keeps both reads inside the state: at 68 bytes the last pair starts at 60, and a
    // state under 20 bytes gives none.
    for (size_t p = 12; p + 8 <= state.size(); p += 8)
    {
        // Copied with memcpy because the byte buffer promises no alignment for integers; the
        // values are taken in the machine's own byte order.
        int32_t q = 0, r = 0;
        std::memcpy(&q, state.data() + p, 4);
        std::memcpy(&r, state.data() + p + 4, 4);
        // This value in either half of a pair ends the list; what follows is not read as ranges.
        if (q == -8675309 || r == -8675309)
            break;
        // Index 2 is the Saturation parameter, as in ControlOf(2) above. The loop goes on after a
        // match, so a later pair for the same index would win.
        if (q == 2)
            range = r;
    }
    const char* rangeName = range == 0 ? "Default Values" : range == 1 ? "Fine Control" : "unknown";
    std::printf("Saturation range: %s\n", rangeName);
}

// Loads the bundle into the caller's object and returns a stereo instance ready for use, or null
// after a message. The caller must declare the bundle before the returned pointer, so that the
// instance is deleted while its library is still loaded.
std::unique_ptr<CEffectProcess> NewInstance(const std::string& command, LoadedBundle& bundle)
{
    std::string error;
    if (!bundle.Load(gBundlePath, error))
    {
        ReportError(command, error);
        return nullptr;
    }
    CEffectType* type = bundle.TypeForChannels(2);
    // A missing stereo type and a type that creates nothing both end as a null process, and so
    // share one message.
    std::unique_ptr<CEffectProcess> process(type ? type->CreateProcess() : nullptr);
    if (!process)
    {
        ReportError(command, "the bundle has no stereo effect type");
        return nullptr;
    }
    // The host code and sample rate are set before Initialize, so both are in place when it runs
    // for two channels in and two out.
    process->SetHostCode(kHostCommandLine);
    process->SetSampleRate(kSampleRate);
    process->Initialize(2, 2);
    return process;
}

// Escapes quotes inside the text as well, so that a quote in a name cannot be taken for its end.
std::string Quoted(const std::string& text)
{
    std::string quoted(1, '"');
    quoted.append(Escaped(text, true));
    quoted.push_back('"');
    return quoted;
}

// The name a file holds, as far as the host can see it.
std::string NameInFile(const std::vector<unsigned char>& bytes, FileKind kind)
{
    if (kind == FileKind::kProgram && bytes.size() >= 56)
    {
        // The name field is bytes 28 to 55. A shorter name ends at its first zero byte, and the
        // resize drops the padding after it; a name that fills all 28 bytes is kept whole, because
        // c_str adds its own terminator.
        std::string name(bytes.begin() + 28, bytes.begin() + 56);
        name.resize(std::strlen(name.c_str()));
        return name.empty() ? std::string("(none)") : Quoted(name);
    }
    if (kind == FileKind::kText)
    {
        const std::string text(bytes.begin(), bytes.end());
        // Takes the text between the first two double quotes: in 'x "A" 1' they are at 2 and 4,
        // which leaves "A". If there is no opening quote, close becomes npos too and the name is
        // shown as "(none)".
        const size_t open = text.find('"');
        const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        if (close != std::string::npos)
            return Quoted(text.substr(open + 1, close - open - 1));
    }
    return "(none)";
}

// Reads a settings file once and loads it through the preset menu (a state as a session chunk);
// bytes: what was read. kExitOk, or kExitFailure after a message with the file and the cause.
int LoadSettingsFile(const std::string& command, CEffectProcess& process, const std::string& path,
                     std::vector<unsigned char>& bytes);
} // namespace

const char* PresetOptionsHelp()
{
    return "  --load FILE      start from the setting in FILE: a program (.fxp), a bank (.fxb),\n"
           "                   a text preset (.txt) or a state file written by 'kestrovane save'\n"
           "  --factory NAME   start from a factory preset, Kestrovane-A to Kestrovane-F\n";
}

// The parser writes into preset later, during Parse, so preset must still exist then.
void RegisterPresetOptions(CommandOptions& options, PresetOptions& preset)
{
    options.Value("--load", preset.loadPath, "--load needs a file");
    options.Value("--factory", preset.factoryName,
                  "--factory needs a preset name, Kestrovane-A to Kestrovane-F");
}

// To be called after Parse. It asks the parser whether an option was given, because an empty
// value, as in "--load=", would otherwise look the same as no option.
int CheckPresetOptions(const std::string& command, const CommandOptions& options,
                       const PresetOptions& preset)
{
    if (options.Given("--load") && preset.loadPath.empty())
    {
        ReportError(command, "--load needs a file");
        return kExitUsage;
    }
    if (options.Given("--factory") &&
        std::find_if(std::begin(kFactoryNames), std::end(kFactoryNames),
                     [&](const char* n)
                     { return preset.factoryName == n; }) == std::end(kFactoryNames))
    {
        ReportError(command, preset.factoryName.empty()
                                 ? std::string("--factory needs a preset name, Kestrovane-A to "
                                               "Kestrovane-F")
                                 : "unknown factory preset '" + preset.factoryName +
                                       "' (Kestrovane-A to Kestrovane-F)");
        return kExitUsage;
    }
    if (!preset.loadPath.empty() && !preset.factoryName.empty())
    {
        ReportError(command, "--load and --factory cannot be combined");
        return kExitUsage;
    }
    return kExitOk;
}

// Gives the instance its starting point. With neither option it keeps its defaults.
// CheckPresetOptions has already refused the two together; if both were set, the factory preset
// would win and the file would be ignored.
int ApplyPresetOptions(const std::string& command, CEffectProcess& process,
                       const PresetOptions& options)
{
    if (!options.factoryName.empty())
    {
        // The null file means no file panel answer is queued, since a factory preset is picked
        // from the menu alone.
        const std::vector<std::string> texts =
            UsePresetMenu(process, "Factory presets .../" + options.factoryName, nullptr);
        const std::string status = LastStatus(texts);
        // Reported before the comparison, so that the plug-in's own words are shown even when the
        // preset was not applied.
        ReportNote(command, status);
        if (status != "Preset Loaded-> " + options.factoryName)
        {
            ReportError(command, "factory preset " + options.factoryName + " was not applied");
            return kExitFailure;
        }
        return kExitOk;
    }
    if (options.loadPath.empty())
        return kExitOk;

    // Needed only as the output argument here; RunShow is the caller that uses the bytes
    // afterwards.
    std::vector<unsigned char> bytes;
    return LoadSettingsFile(command, process, options.loadPath, bytes);
}

namespace
{
int LoadSettingsFile(const std::string& command, CEffectProcess& process, const std::string& path,
                     std::vector<unsigned char>& bytes)
{
    // Taken from the name the user gave: the path used for reading, such as /proc/self/fd/7, has
    // no extension to go by.
    const FileKind kind = KindOfPath(path);
    // The menu posts nothing for a file it cannot open: find out first and say why.
    const SettingsFile file(path);
    std::string error;
    if (!ReadWholeFile(file.ReadPath(), bytes, MaxBytesOf(kind), &error))
    {
        ReportError(command, path + ": " + error);
        return kExitFailure;
    }
    // A raw state has no menu item here, so it goes in as a session chunk and the menu is not
    // used.
    if (kind == FileKind::kState)
        return LoadStateBytes(command, process, path, bytes);

    const char* item = kind == FileKind::kProgram ? "Load setting from FXP"
                       : kind == FileKind::kBank  ? "Load bank from FXB"
                                                  : "Load setting from text file";
    // The plug-in opens the file itself through this path, so file must stay alive until the call
    // returns.
    const std::vector<std::string> texts = UsePresetMenu(process, item, &file.ReadPath());
    const std::string status = LastStatus(texts);
    // For program and bank files the fixed text may stand anywhere in the list. A text preset's
    // message ends with a name, so only its beginning is compared: rfind with position 0 matches
    // at the start or not at all.
    const bool loaded = kind == FileKind::kProgram ? Posted(texts, "Loaded from FXP")
                        : kind == FileKind::kBank  ? Posted(texts, "Loaded from FXB")
                                                   : status.rfind("Preset Loaded-> ", 0) == 0;
    if (loaded)
    {
        ReportNote(command, path + ": " + status);
        return kExitOk;
    }
    // The plug-in's own words come first when it posted some. Otherwise the cause is worked out
    // here, for program and bank files from the header in the bytes already read.
    if (!status.empty())
        ReportError(command, path + ": " + status);
    else if (kind == FileKind::kText)
        ReportError(command, path + ": cannot be read as a text preset");
    else
        ReportError(command, path + ": " + HeaderReason(bytes, kind, process.ChunkIdentifier()));
    return kExitFailure;
}

void PrintSaveHelp()
{
    std::printf(
        "usage: kestrovane save OUT [--load FILE | --factory NAME] [--in-gain DB] [--out-gain DB]\n"
        "                      [--saturation PCT] [--mode 0-5|A-F] [--bypass on|off]\n\n"
        "Writes a setting to OUT, in the form its extension names, through the preset menu:\n"
        "  .fxp  a program file          .fxb  a bank file (it holds no setting, so it takes\n"
        "  .txt  a one-line text preset        no setting options)\n"
        "  .state  the raw state bytes the host would store in its session\n"
        "Any other extension is a usage error. The setting starts from the defaults, or from\n"
        "--load / --factory; each flag then sets its parameter (values out of range are\n"
        "clamped with a warning).\n\n%s",
        PresetOptionsHelp());
}

void PrintShowHelp()
{
    std::printf(
        "usage: kestrovane show FILE\n\n"
        "Loads FILE (a .fxp, .fxb, text preset .txt or a state file written by\n"
        "'kestrovane save') into a fresh instance and prints what it holds: the five values,\n"
        "the Saturation knob's range and the name; or why the file is refused (exit 1).\n");
}

// The form a name given to `save` asks for; false (after a message) for any other extension.
bool SaveKindOfPath(const std::string& path, FileKind& kind)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // Stricter than loading, where an unknown extension means a state: a mistyped "out.fpx" is
    // refused instead of being written as raw state bytes. In "v1.0/setting" the dot belongs to
    // the folder, so the name has no extension.
    std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                          ? std::string()
                          : path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    kind = KindOfPath(path);
    if (ext == "fxp" || ext == "fxb" || ext == "txt" || ext == "state")
        return true;
    ReportError("save", path + ": " +
                            (ext.empty() ? std::string("has no extension")
                                         : "unknown extension '." + ext + "'") +
                            " (use .fxp, .fxb, .txt or .state)");
    return false;
}
} // namespace

// Checks the options and the output name before it loads the bundle, so a usage error costs
// nothing and touches no file. The instance is then given its setting, and the result is written
// directly for a state or through the preset menu for the other forms.
int RunSave(const CommandLine& cl)
{
    const std::string command = "save";
    CommandOptions parser(command, PrintSaveHelp);
    PresetOptions options;
    SettingOptions settings;
    std::vector<std::string> files;
    RegisterPresetOptions(parser, options);
    settings.Register(parser);
    parser.Files(files);
    if (const int rc = parser.Parse(cl.args); rc != CommandOptions::kParsed)
        return rc;
    if (int rc = CheckPresetOptions(command, parser, options); rc != kExitOk)
        return rc;
    if (int rc = settings.Check(command, parser); rc != kExitOk)
        return rc;
    if (files.empty())
    {
        ReportError(command, "needs an output file (see 'kestrovane save --help')");
        return kExitUsage;
    }
    if (files.size() > 1)
    {
        ReportError(command, "takes one output file (see 'kestrovane save --help')");
        return kExitUsage;
    }
    const std::string& outPath = files[0];
    FileKind kind = FileKind::kState;
    if (!SaveKindOfPath(outPath, kind))
        return kExitUsage;
    // The message names one option that does not fit: a setting flag if there is one, otherwise
    // --load or --factory.
    if (kind == FileKind::kBank && (settings.Any() || options.Any()))
    {
        ReportError(command, outPath + ": a bank file holds no setting (" +
                                 (settings.Any() ? std::string(settings.FirstGivenOption())
                                  : options.loadPath.empty() ? std::string("--factory")
                                                             : std::string("--load")) +
                                 " cannot go into it)");
        return kExitUsage;
    }
    // Compared as files and not as text, so "a.fxp" and "./a.fxp" are recognised as one. An output
    // that does not exist yet matches nothing and passes.
    if (!options.loadPath.empty() && SameFile(options.loadPath, outPath))
    {
        ReportError(command, outPath + ": is the file --load reads; save to another name");
        return kExitFailure;
    }

    LoadedBundle bundle;
    std::unique_ptr<CEffectProcess> process = NewInstance(command, bundle);
    if (!process)
        return kExitFailure;
    // The preset goes in first and the flags after it, so "--load a.fxp --mode 2" keeps the file's
    // other values; in reverse order the preset would overwrite the flags.
    if (int rc = ApplyPresetOptions(command, *process, options); rc != kExitOk)
        return rc;
    settings.Apply(command, *process, false);

    if (kind == FileKind::kState)
    {
        const std::vector<unsigned char> state = CurrentState(*process);
        std::string error;
        // An empty state is caught before the write is tried, so an existing file is not replaced
        // by an empty one.
        if (state.empty() || !WriteFileAtomically(outPath, state.data(), state.size(), &error))
        {
            ReportError(command,
                        outPath + ": " + (state.empty() ? "the plug-in gave no state" : error));
            return kExitFailure;
        }
        return kExitOk;
    }
    // The menu item and the text that confirms it belong together and must match the plug-in's
    // wording exactly, since success is recognised only by that text.
    const char* item = kind == FileKind::kProgram ? "Save setting to FXP"
                       : kind == FileKind::kBank  ? "Save bank to FXB"
                                                  : "Save setting to text file";
    const char* done = kind == FileKind::kProgram ? "Saved to FXP"
                       : kind == FileKind::kBank  ? "Saved to FXB"
                                                  : "Preset File Saved";
    const std::vector<std::string> texts = UsePresetMenu(*process, item, &outPath);
    if (!Posted(texts, done))
    {
        // The menu says only that saving failed; the replacement it uses tells why, written as
        // far as the file would go (a bank's header and the state, a block at least) so that a
        // full disk shows too.
        const std::string status = LastStatus(texts);
        // The size is an estimate made after the failure; the 4096 minimum applies when the state
        // and header together are smaller.
        const size_t fileBytes = CurrentState(*process).size() + kBankHeaderBytes;
        const std::string cause = WhyNotWritable(outPath, std::max<size_t>(fileBytes, 4096));
        // The cause found by the trial write comes first. It may be empty, for instance when the
        // obstacle has gone meanwhile, and then the plug-in's last status is used, or a fixed text
        // if it posted none.
        ReportError(command, outPath + ": " +
                                 (!cause.empty()   ? cause
                                  : status.empty() ? std::string("cannot be written")
                                                   : "cannot be written (" + status + ")"));
        return kExitFailure;
    }
    return kExitOk;
}

int RunShow(const CommandLine& cl)
{
    const std::string command = "show";
    CommandOptions parser(command, PrintShowHelp);
    std::vector<std::string> files;
    parser.Files(files);
    if (const int rc = parser.Parse(cl.args); rc != CommandOptions::kParsed)
        return rc;
    // An empty argument is counted as no file, so it gets the usage message and not a failed open.
    if (files.size() != 1 || files[0].empty())
    {
        ReportError(command, "needs exactly one file (see 'kestrovane show --help')");
        return kExitUsage;
    }
    const std::string& path = files[0];
    const FileKind kind = KindOfPath(path);

    LoadedBundle bundle;
    std::unique_ptr<CEffectProcess> process = NewInstance(command, bundle);
    if (!process)
        return kExitFailure;
    std::vector<unsigned char> bytes;
    // Sets the instance and fills bytes in one go: the name and the bank's program count below
    // come from the bytes, the values from the instance.
    if (int rc = LoadSettingsFile(command, *process, path, bytes); rc != kExitOk)
        return rc;

    // Names and the path are shown escaped: a name may hold terminal control sequences.
    std::printf("File:             %s\n", Escaped(path).c_str());
    std::printf("Kind:             %s\n", KindName(kind));
    std::printf("Name:             %s\n", NameInFile(bytes, kind).c_str());
    // The count is in bytes 24 to 27, hence the test for at least 28 bytes before reading it.
    if (kind == FileKind::kBank)
        std::printf("Programs:         %u (a bank of this plug-in holds no setting)\n",
                    bytes.size() >= 28 ? BigEndianAt(bytes, 24) : 0u);
    PrintSetting(*process);
    return kExitOk;
}
