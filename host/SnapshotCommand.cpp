// kestrovane snapshot: shows the editor offscreen, optionally after rendering audio through the
// effect and playing a script of editor events, and writes what the window shows as a PNG.

#include "host/AudioInput.h"
#include "host/CommandOptions.h"
#include "host/HostCommon.h"
#include "platform/SafeFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Checks everything it can before doing slow work, then drives one effect instance from audio to
// image. RunSnapshot settles the options and the output name, and ReadEventScript turns the script
// into a list of EditorEvent values or rejects it whole. RenderInput then pushes the audio through
// the process, and only after that is the view opened; Play hands it the events in script order
// and PrintEditorReports prints what it has to say after each. The process and its view carry all
// state between these steps, so their order shapes the picture. A step that fails returns its exit
// code before the PNG is written.
constexpr int kBlockFrames = 512;
// Used when no --input is given; otherwise the instance runs at the file's own rate.
constexpr double kDefaultSampleRate = 44100.0;
// What one run may ask of the editor, script and --frames together: 36000 ticks are 20 minutes
// of editor time (some 30 s to paint), and the waits hold the whole program up.
constexpr long kMaxTicks = 36000;
// Limit for a single wait line. The sum over the script has its own limit below, so six waits of
// 10000 ms pass and any further wait above 0 is refused.
constexpr long kMaxWaitMs = 10000;
constexpr long kMaxTotalWaitMs = 60000;
// A script is read whole before it runs: a size no hand-written or generated one comes near.
constexpr size_t kMaxScriptBytes = size_t(1) << 20;
// Room for a file event with the longest path the system takes.
constexpr size_t kMaxLineBytes = 8192;

void PrintHelp()
{
    // The limits are typed out in this text, while the error messages build theirs from the
    // constants, so a changed constant must be changed here too. The text is also printf's format:
    // a percent sign in it would have to be doubled.
    std::printf(
        "usage: kestrovane snapshot OUT.png [--input IN.wav] [--events FILE] [--frames N]\n\n"
        "Opens the editor of a stereo instance offscreen and writes what it shows to OUT.png\n"
        "(the name must end in .png).\n"
        "  --input IN.wav   render a mono or stereo file through the effect first, so the\n"
        "                   meters and readouts show its levels\n"
        "  --events FILE    play an editor event script (see README, \"Editor event scripts\"):\n"
        "                   a regular file of at most 1 MiB, lines of at most 8192 bytes\n"
        "  --frames N       editor frames painted after the script (default 1); the script's\n"
        "                   ticks and these come to at most 36000, its waits to 60 s\n"
        "Status texts and opened web addresses are printed as they happen. The script's saves\n"
        "cannot replace IN.wav, FILE or OUT.png: they fail as a save to a read-only file does.\n");
}

// One line of an event script.
struct EditorEvent
{
    // Each kind needs a row in kEventWords to be reachable from a script and a case in Play to
    // have an effect.
    enum Kind
    {
        kPress,
        kDrag,
        kRelease,
        kClick,
        kDoubleClick,
        kWheel,
        kMenu,
        kType,
        kFile,
        kTick,
        kWait,
    };
    Kind kind = kTick;
    int x = 0, y = 0;
    int button = kHostButtonLeft;
    // Modifier keys as kHostKey bits, combined with OR; 0 when the line names none.
    unsigned keys = 0;
    int delta = 0;
    // Frames for a tick, milliseconds for a wait, unused by the other kinds. The default of 1 is
    // what makes a bare "tick" paint one frame.
    long count = 1;
    // Filled for menu, type and file events, and empty if nothing follows the word on the line.
    std::string text;
    int line = 0;
};

// One row of the script's vocabulary: ties the first word of a line to its event kind and to the
// arguments it accepts.
struct EventWord
{
    const char* word;
    EditorEvent::Kind kind;
    bool hasPoint;
    // Whether "left" and "right" are accepted after the position. Where this is false, as for
    // drag, they are reported as unknown words.
    bool hasButton;
};

// Matched by exact comparison, so "Click" is not "click".
const EventWord kEventWords[] = {
    {"press", EditorEvent::kPress, true, true},
    {"drag", EditorEvent::kDrag, true, false},
    {"release", EditorEvent::kRelease, true, false},
    {"click", EditorEvent::kClick, true, true},
    {"dblclick", EditorEvent::kDoubleClick, true, true},
    {"wheel", EditorEvent::kWheel, true, false},
    {"menu", EditorEvent::kMenu, false, false},
    {"type", EditorEvent::kType, false, false},
    {"file", EditorEvent::kFile, false, false},
    {"tick", EditorEvent::kTick, false, false},
    {"wait", EditorEvent::kWait, false, false},
};

// Reads positions and wheel deltas. The bounds of one million either way make the narrowing from
// long to int lossless; value is untouched on failure.
bool ParseInt(const std::string& text, int& value)
{
    long v = 0;
    if (!ParseInteger(text, v) || v < -1000000 || v > 1000000)
        return false;
    value = static_cast<int>(v);
    return true;
}

// The rest of a line after its first word, without the blanks around it.
std::string RestOfLine(const std::string& line, const std::string& word)
{
    // The word is the first on the line, so find meets it at its own position and not at a later
    // repeat. For "menu  Save As " the rest is "  Save As ", first is 2, last is 8, and the 7
    // characters "Save As" are returned.
    std::string rest = line.substr(line.find(word) + word.size());
    const size_t first = rest.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    // The carriage return is trimmed here as well, so a script with CRLF line ends gives the same
    // text as one with plain line feeds.
    const size_t last = rest.find_last_not_of(" \t\r");
    return rest.substr(first, last - first + 1);
}

// Parses one non-empty, non-comment line; false with a message naming what is wrong.
bool ParseEventLine(const std::string& line, EditorEvent& event, std::string& error)
{
    std::istringstream words(line);
    std::string word;
    words >> word;
    const EventWord* spec = nullptr;
    for (const EventWord& w : kEventWords)
        if (word == w.word)
            spec = &w;
    if (!spec)
    {
        error = "unknown event '" + word + "'";
        return false;
    }
    event.kind = spec->kind;
    // These kinds take the raw rest of the line instead of split words, so that file names and
    // menu texts keep their inner spaces. A "#" after the word is part of the text too.
    if (spec->kind == EditorEvent::kMenu || spec->kind == EditorEvent::kType ||
        spec->kind == EditorEvent::kFile)
    {
        event.text = RestOfLine(line, word);
        return true;
    }

    std::vector<std::string> args;
    for (std::string a; words >> a;)
        args.push_back(a);
    if (spec->kind == EditorEvent::kWait)
    {
        // Real time, for what the plug-in spaces by the wall clock (undo and redo requests).
        if (args.size() != 1 || !ParseInteger(args[0], event.count) || event.count < 0 ||
            event.count > kMaxWaitMs)
        {
            error = "wait takes one whole number of milliseconds from 0 to " +
                    std::to_string(kMaxWaitMs);
            return false;
        }
        return true;
    }
    if (spec->kind == EditorEvent::kTick)
    {
        // No argument is accepted and leaves count at 1. An explicit 0 is valid and paints
        // nothing.
        if (args.size() > 1 || (args.size() == 1 && (!ParseInteger(args[0], event.count) ||
                                                     event.count < 0 || event.count > kMaxTicks)))
        {
            error = "tick takes one whole number of frames from 0 to " + std::to_string(kMaxTicks);
            return false;
        }
        return true;
    }

    // Index of the first optional word: 2 after X Y, 3 once a wheel's delta is taken as well.
    size_t next = 2;
    if (args.size() < 2 || !ParseInt(args[0], event.x) || !ParseInt(args[1], event.y))
    {
        error = word + " needs a position X Y in editor pixels";
        return false;
    }
    if (spec->kind == EditorEvent::kWheel)
    {
        if (args.size() < 3 || !ParseInt(args[2], event.delta))
        {
            error = "wheel needs X Y DELTA";
            return false;
        }
        next = 3;
    }
    // Buttons and modifiers may come in any order. "click 10 20 right shift cmd" gives the right
    // button with both key bits set; keys add up, while of two buttons the last one wins.
    for (size_t i = next; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        if (spec->hasButton && a == "left")
            event.button = kHostButtonLeft;
        else if (spec->hasButton && a == "right")
            event.button = kHostButtonRight;
        else if (a == "cmd")
            event.keys |= kHostKeyCommand;
        else if (a == "shift")
            event.keys |= kHostKeyShift;
        else if (a == "ctrl")
            event.keys |= kHostKeyControl;
        else if (a == "opt")
            event.keys |= kHostKeyOption;
        else
        {
            error = "unknown word '" + a + "' for " + word;
            return false;
        }
    }
    return true;
}

// The script's total beyond what a run may paint, once its ticks and then the frames painted
// after it are counted; "" while within.
std::string TicksBeyondLimit(long ticks, long frames, bool framesGiven)
{
    // The script alone is tested first, so that a script too long by itself is blamed rather than
    // --frames.
    if (ticks > kMaxTicks)
        return "the script's ticks come to " + std::to_string(ticks) + ", more than the " +
               std::to_string(kMaxTicks) + " a run may paint";
    // Exactly 36000 passes. With the default single frame the script may therefore hold 35999
    // ticks, and all 36000 only with --frames 0.
    if (ticks + frames <= kMaxTicks)
        return std::string();
    if (framesGiven)
        return "--frames " + std::to_string(frames) + " and the script's " + std::to_string(ticks) +
               " ticks come to more than " + std::to_string(kMaxTicks) + " editor frames";
    return "the script's " + std::to_string(ticks) + " ticks and the frame painted after them " +
           "come to more than " + std::to_string(kMaxTicks) + " editor frames";
}

// The start of a line, for a message that quotes it.
std::string LineStart(const std::string& line)
{
    constexpr size_t kShownBytes = 40;
    return line.size() <= kShownBytes ? line : line.substr(0, kShownBytes) + "...";
}

// Reads a whole script before anything runs, so a bad line changes nothing. frames: those
// painted after the script, which count towards the same limit.
int ReadEventScript(const std::string& path, long frames, bool framesGiven,
                    std::vector<EditorEvent>& events)
{
    std::vector<unsigned char> bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, kMaxScriptBytes, &error))
    {
        // A script that cannot be read is a failure; one whose content is wrong is a usage error,
        // as the returns below show.
        ReportError("snapshot", path + ": " + error);
        return kExitFailure;
    }
    const std::string text(bytes.begin(), bytes.end());
    int number = 0;
    long ticks = 0, waitMs = 0;
    for (size_t start = 0; start < text.size();)
    {
        // The last line may lack its line feed: find then gives npos, which min turns into the
        // text's size, and start moves past the end. For "a\nb" the ends are 1 and 3, and start
        // goes 0, 2, 4.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank lines and comments are skipped, so the number in a message matches
        // the one an editor shows. The length and NUL tests also come before that skip and so
        // cover comments.
        ++number;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (line.size() > kMaxLineBytes)
        {
            ReportError("snapshot", where + "the line is " + std::to_string(line.size()) +
                                        " bytes long; a line holds at most " +
                                        std::to_string(kMaxLineBytes));
            return kExitUsage;
        }
        // No name or menu text holds one, and the editor would see the text cut there.
        if (line.find('\0') != std::string::npos)
        {
            ReportError("snapshot",
                        where + "the line holds a NUL byte ('" + LineStart(line) + "')");
            return kExitUsage;
        }
        // Leading blanks are cut before parsing, so events may be indented; a line of nothing but
        // blanks and a carriage return counts as empty.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        EditorEvent event;
        event.line = number;
        if (!ParseEventLine(line.substr(first), event, error))
        {
            ReportError("snapshot", where + error);
            return kExitUsage;
        }
        // Totals, so that no script runs for ever however its lines are cut.
        ticks += event.kind == EditorEvent::kTick ? event.count : 0;
        // Testing the total after each line keeps the sums small: a line adds at most 10000 ms to
        // a total of at most 60000, so it cannot overflow.
        waitMs += event.kind == EditorEvent::kWait ? event.count : 0;
        if (const std::string beyond = TicksBeyondLimit(ticks, frames, framesGiven);
            !beyond.empty())
        {
            ReportError("snapshot", where + beyond);
            return kExitUsage;
        }
        if (waitMs > kMaxTotalWaitMs)
        {
            ReportError("snapshot", where + "the script's waits come to " + std::to_string(waitMs) +
                                        " ms, more than the " + std::to_string(kMaxTotalWaitMs) +
                                        " a run may wait");
            return kExitUsage;
        }
        events.push_back(event);
    }
    return kExitOk;
}

// Called after every event and once more after the final frames, which keeps the printed reports
// in the order of the events that caused them. Both kinds of text pass through Escaped before they
// reach the terminal.
void PrintEditorReports(CEffectView* view)
{
    for (const std::string& t : view->TakeStatusTexts())
        std::printf("status: \"%s\"\n", Escaped(t, true).c_str());
    for (const std::string& a : view->TakeOpenedAddresses())
        std::printf("opened: %s\n", Escaped(a).c_str());
}

// Translates one parsed event into view calls. Ranges are not tested again here; ParseEventLine
// has already done that.
void Play(CEffectView* view, const EditorEvent& e)
{
    switch (e.kind)
    {
    case EditorEvent::kPress:
        view->MouseDown(e.x, e.y, e.button, e.keys);
        break;
    case EditorEvent::kDrag:
        view->MouseDrag(e.x, e.y, e.keys);
        break;
    case EditorEvent::kRelease:
        view->MouseUp(e.x, e.y, e.keys);
        break;
    case EditorEvent::kClick:
        // A click is a press and a release at the same point with the same keys, with no frame
        // painted in between. A script that needs one there uses press, tick and release.
        view->MouseDown(e.x, e.y, e.button, e.keys);
        view->MouseUp(e.x, e.y, e.keys);
        break;
    case EditorEvent::kDoubleClick:
        view->MouseDoubleClick(e.x, e.y, e.button, e.keys);
        break;
    case EditorEvent::kWheel:
        view->MouseWheel(e.x, e.y, e.delta, e.keys);
        break;
    // This and the next two cases hand over a text and make no mouse or Tick call themselves.
    case EditorEvent::kMenu:
        view->QueueMenuChoice(e.text);
        break;
    case EditorEvent::kType:
        view->QueueValueEntry(e.text);
        break;
    case EditorEvent::kFile:
        view->QueueFileAnswer(e.text);
        break;
    case EditorEvent::kTick:
        for (long i = 0; i < e.count; ++i)
            view->Tick();
        break;
    // Passes real time only: the view gets no Tick during the sleep, so a script that wants frames
    // painted afterwards needs its own tick line.
    case EditorEvent::kWait:
        std::this_thread::sleep_for(std::chrono::milliseconds(e.count));
        break;
    }
}

// Renders the whole file in blocks; a mono file feeds both channels. Returns the frames read.
int64_t RenderInput(AudioInput& in, CEffectProcess* process)
{
    // Expects one or two channels, which RunSnapshot has checked. The rendered output is thrown
    // away; the pass is made for what it leaves in the process.
    int64_t framesRead = 0;
    const int channels = in.Info().channels;
    const size_t n = kBlockFrames;
    std::vector<float> interleaved(n * static_cast<size_t>(channels));
    std::vector<float> planarIn(n * 2), planarOut(n * 2);
    // Each planar buffer holds two channels of kBlockFrames samples back to back, the second
    // starting at sample 512.
    const float* inputs[2] = {planarIn.data(), planarIn.data() + n};
    float* outputs[2] = {planarOut.data(), planarOut.data() + n};
    for (;;)
    {
        const sf_count_t got = in.Read(interleaved.data(), kBlockFrames);
        // Both the end of the file and a read error may stop the loop here. The caller passes the
        // frame count to Finish to tell a complete input from a cut one.
        if (got <= 0)
            return framesRead;
        framesRead += got;
        for (sf_count_t f = 0; f < got; ++f)
            for (size_t c = 0; c < 2; ++c)
            {
                // Frame 3 of a stereo file is read from interleaved samples 6 and 7 and stored at
                // 3 and 515; in a mono file sample 3 goes to both places.
                const size_t source = channels == 1 ? 0 : c;
                planarIn[c * n + static_cast<size_t>(f)] =
                    interleaved[static_cast<size_t>(f) * static_cast<size_t>(channels) + source];
            }
        // The last block can be shorter than 512 frames. Passing got keeps samples left over from
        // the block before out of the render.
        process->Render(inputs, outputs, static_cast<int>(got));
    }
}

// Whether the name ends in .png, in any case.
bool NamesPng(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Something must stand before the extension: "a.PNG" is accepted, while ".png" and
    // "shots/.png" are not.
    if (base.size() <= 4)
        return false;
    std::string ext = base.substr(base.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".png";
}
} // namespace

int RunSnapshot(const CommandLine& cl)
{
    CommandOptions parser("snapshot", PrintHelp);
    std::string inPath, eventsPath, framesText;
    std::vector<std::string> files;
    parser.Value("--input", inPath, "--input needs a file name");
    parser.Value("--events", eventsPath, "--events needs a file name");
    parser.Value("--frames", framesText,
                 "--frames needs a whole number from 0 to " + std::to_string(kMaxTicks));
    parser.Files(files);
    // Any result other than kParsed is already the exit code to return.
    if (const int rc = parser.Parse(cl.args); rc != CommandOptions::kParsed)
        return rc;
    long frames = 1;
    if (parser.Given("--frames") &&
        (!ParseInteger(framesText, frames) || frames < 0 || frames > kMaxTicks))
    {
        ReportError("snapshot", "--frames needs a whole number from 0 to " +
                                    std::to_string(kMaxTicks) + " (got '" + framesText + "')");
        return kExitUsage;
    }
    for (const char* option : {"--input", "--events"})
        if (parser.Given(option) && (option[2] == 'i' ? inPath : eventsPath).empty())
        {
            ReportError("snapshot", std::string(option) + " needs a file name");
            return kExitUsage;
        }
    if (files.empty())
    {
        ReportError("snapshot", "needs an output file (see 'kestrovane snapshot --help')");
        return kExitUsage;
    }
    if (files.size() > 1)
    {
        ReportError("snapshot",
                    "only one output file can be given (see 'kestrovane snapshot --help')");
        return kExitUsage;
    }
    const std::string& outPath = files[0];
    if (!NamesPng(outPath))
    {
        ReportError("snapshot", outPath + ": a snapshot is a PNG image; give it a .png name");
        return kExitUsage;
    }
    for (const std::string* input : {&inPath, &eventsPath})
        if (!input->empty() && SameFile(*input, outPath))
        {
            ReportError("snapshot", outPath + ": is the file " +
                                        (input == &inPath ? "--input" : "--events") +
                                        " reads; write the snapshot to another name");
            return kExitFailure;
        }
    // A name that cannot be created fails now, not after the rendering.
    if (const std::string why = WhyNotWritable(outPath); !why.empty())
    {
        ReportError("snapshot", outPath + ": " + why);
        return kExitFailure;
    }

    // Read before the audio is opened and the bundle loaded, so a mistake in the script is
    // reported without waiting for a render.
    std::vector<EditorEvent> events;
    if (!eventsPath.empty())
    {
        const int read = ReadEventScript(eventsPath, frames, parser.Given("--frames"), events);
        if (read != kExitOk)
            return read;
    }

    AudioInput in;
    std::string error;
    if (!inPath.empty())
    {
        if (!in.Open(inPath, error))
        {
            ReportError("snapshot", inPath + ": " + error);
            return kExitFailure;
        }
        if (in.Info().channels < 1 || in.Info().channels > 2)
        {
            ReportError("snapshot", inPath + ": " + std::to_string(in.Info().channels) +
                                        " channels; only mono and stereo files can be shown");
            return kExitFailure;
        }
    }

    LoadedBundle bundle;
    if (!bundle.Load(gBundlePath, error))
    {
        ReportError("snapshot", error);
        return kExitFailure;
    }
    CEffectType* type = bundle.TypeForChannels(2);
    // Covers a missing type and a failed creation with one null test. Declared after bundle, the
    // process is destroyed before it on every return path.
    ProcessPtr process(type ? type->CreateProcess() : nullptr);
    if (!process)
    {
        ReportError("snapshot", "the bundle has no stereo effect type");
        return kExitFailure;
    }
    process->SetHostCode(kHostCommandLine);
    process->SetSampleRate(in.File() ? static_cast<double>(in.Info().samplerate)
                                     : kDefaultSampleRate);
    // RenderInput uses the same constant for its blocks, so no Render call exceeds the size
    // announced here. Rate and block size are both set before Initialize.
    process->SetMaxBlockSize(kBlockFrames);
    process->Initialize(2, 2);
    if (in.File())
    {
        // Cut input is judged as process judges it: the meters would show a part as the whole.
        const InputEnding ending = in.Finish(RenderInput(in, process.get()));
        // A failure ends the run without a picture, while a warning is printed and the snapshot
        // goes on.
        if (ending.kind == InputEnding::kFailure)
        {
            ReportError("snapshot", inPath + ": " + ending.message);
            return kExitFailure;
        }
        if (ending.kind == InputEnding::kWarning)
            ReportWarning("snapshot", inPath + ": " + ending.message);
    }

    CEffectView* view = process->OpenView();
    if (!view)
    {
        ReportError("snapshot", "the effect has no editor");
        return kExitFailure;
    }
    // The script's saves may not write over what this run reads or the snapshot it replaces.
    for (const std::string& file : {inPath, eventsPath, outPath})
        if (!file.empty())
            view->ProtectFile(file);
    for (const EditorEvent& e : events)
    {
        Play(view, e);
        PrintEditorReports(view);
    }
    // With --frames 0 nothing is painted here, and the image is taken from the view as the script
    // left it.
    for (long i = 0; i < frames; ++i)
        view->Tick();
    PrintEditorReports(view);

    std::vector<unsigned char> png;
    // The image must be taken before CloseView, after which the view is not touched again.
    const bool encoded = view->EncodePng(png);
    process->CloseView();
    // Set in advance for the case that encoding fails: the write is then skipped by the short
    // circuit, and this is the message reported.
    error = "the editor's image cannot be encoded";
    if (!encoded || !WriteFileAtomically(outPath, png.data(), png.size(), &error))
    {
        ReportError("snapshot", outPath + ": " + error);
        return kExitFailure;
    }
    return kExitOk;
}
