// Text preset files and the clipboard through the preset menu, and the application of a text
// preset. The clipboard tests put a fake xclip first on PATH; one round trip uses the real xclip
// under a private Xvfb display when both are installed.
#include "PresetTestSupport.h"

#include "platform/Clipboard.h"
#include "presets/PresetText.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

// The spawned X server gets the test's own environment through this. POSIX leaves its declaration
// to the program.
extern char** environ;

using namespace presettest;

namespace
{
using Texts = std::vector<std::string>;
const std::string kPrefix = "Kestrovane_MakePresetFromNamedParams(";

// Sets or unsets an environment variable for one scope.
class ScopedEnv
{
public:
    // A null value removes the variable for the scope.
    ScopedEnv(const char* name, const char* value) : name(name)
    {
        // Copied into a string, because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name))
            previous = std::string(old);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        // A variable that was unset before is removed again, not left as an empty string, since
        // some programs tell the two apart.
        if (previous)
            ::setenv(name.c_str(), previous->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};

// A folder holding a fake xclip, first on PATH: it keeps the clipboard in a file beside it and
// logs its arguments. Failing makes every call exit with 1.
class FakeClipboard
{
public:
    // The folder member is declared before the two environment guards. It therefore exists when
    // PATH is built from it, and PATH is restored before the folder is deleted. The old PATH has
    // to follow, because the script itself calls dirname and cat. Clearing WAYLAND_DISPLAY keeps
    // the search on xclip.
    explicit FakeClipboard(bool failing = false)
        : path("PATH", (folder.path + ":" + OriginalPath()).c_str()),
          wayland("WAYLAND_DISPLAY", nullptr)
    {
        // The script finds its own folder from $0. With -in it stores its standard input;
        // otherwise it prints the stored text, or exits with 1 when nothing was stored. The blanks
        // around the arguments in the case line let -in match even as the last one.
        const std::string script =
            failing ? "#!/bin/sh\nexit 1\n"
                    : "#!/bin/sh\n"
                      "here=$(dirname \"$0\")\n"
                      "echo \"$*\" >> \"$here/arguments\"\n"
                      "case \" $* \" in\n"
                      "  *' -in '*) cat > \"$here/clipboard\" ;;\n"
                      "  *) [ -f \"$here/clipboard\" ] || exit 1; cat \"$here/clipboard\" ;;\n"
                      "esac\n";
        // A newly written file is not executable, so the mode is set before anything looks it up
        // on PATH.
        WriteText(folder.File("xclip"), script);
        ::chmod(folder.File("xclip").c_str(), 0755);
    }
    std::string Content() const { return ReadText(folder.File("clipboard")); }
    void SetContent(const std::string& text) const { WriteText(folder.File("clipboard"), text); }
    // One line per call, appended, so it shows the whole sequence of calls since the folder was
    // made.
    std::string Arguments() const { return ReadText(folder.File("arguments")); }
    static std::string OriginalPath()
    {
        const char* p = std::getenv("PATH");
        return p ? p : "/usr/bin:/bin";
    }

    ScratchFolder folder;

private:
    ScopedEnv path, wayland;
};

std::string LineOf(Instance& s)
{
    // In parameter order, since the writer pairs each name with the parameter at the same
    // position.
    const char* const ids[] = {"kInGain", "kOutGain", "kSaturation", "kBypass", "kPresetSat"};
    std::string line = WritePresetText(&s.plugin, ids, "preset");
    line.pop_back(); // the line feed
    return line;
}

// The text followed by blanks up to n bytes.
std::string Padded(const std::string& text, size_t n)
{
    // n must be at least the text's length: the subtraction is unsigned and would wrap.
    return text + std::string(n - text.size(), ' ');
}

// A complete line of exactly n bytes: the quoted name makes up the length.
std::string LineOfLength(size_t n, const std::string& pairs)
{
    // First measures the line with an empty name, then fills the difference with the letter n.
    // With ", kPresetSat, 2" the bare line has 58 bytes, so a 92-byte line gets a name of 34
    // letters. The pairs must begin with a comma, because they follow the count directly.
    const std::string bare = kPrefix + "\"\",5" + pairs + ");";
    EXPECT_LE(bare.size(), n);
    return kPrefix + "\"" + std::string(n - bare.size(), 'n') + "\",5" + pairs + ");";
}
} // namespace

TEST(IPresetSaveButtonControl2, TextFileHoldsTheLineWithoutLineEnd)
{
    ScratchFolder dir;
    const std::string path = dir.File("setting.txt");
    Instance a;
    a.SetAway();
    a.StatusTexts();
    a.AnswerFilePanel(path);
    a.ChooseInMenu("Save setting to text file");
    EXPECT_EQ(a.StatusTexts(), (Texts{"", "Preset File Saved"}));
    // The writer ends its line with a line feed. The file omits it, while the clipboard keeps it.
    EXPECT_EQ(ReadText(path), LineOf(a));
    EXPECT_EQ(ReadText(path).back(), ';');

    Instance b;
    // The second instance starts from its defaults, so matching values can only have come from the
    // file.
    b.AnswerFilePanel(path);
    b.ChooseInMenu("Load setting from text file");
    EXPECT_EQ(b.StatusTexts(), (Texts{"", "Preset Loaded-> preset"}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(b.Value(i), a.Value(i)) << "parameter " << i;
    EXPECT_TRUE(b.plugin.bypassed);
}

TEST(IPresetSaveButtonControl2, TextFileDialogsCancelledOrFailing)
{
    ScratchFolder dir;
    Instance s;
    s.SetAway();
    s.StatusTexts();
    s.AnswerFilePanel("");
    s.ChooseInMenu("Save setting to text file");
    EXPECT_EQ(s.StatusTexts(), Texts{""});
    EXPECT_FALSE(Exists(dir.File("Kestrovane.txt")));

    // A save that fails after a name was chosen is reported, unlike a cancelled panel.
    s.AnswerFilePanel(dir.File("no/folder/x.txt"));
    s.ChooseInMenu("Save setting to text file");
    EXPECT_EQ(s.StatusTexts(), (Texts{"", "Error Saving"}));

    // Cancelled, missing, and a folder instead of a file. None yields a text to examine, so no
    // error is posted. An existing but empty file is different: it is read, and then refused.
    for (const std::string& answer : {std::string(), dir.File("missing.txt"), dir.path})
    {
        s.AnswerFilePanel(answer);
        s.ChooseInMenu("Load setting from text file");
        EXPECT_EQ(s.StatusTexts(), Texts{""});
    }
    EXPECT_EQ(s.Value(kInGain), 5.0);
}

TEST(IPresetSaveButtonControl2, TextFileNamesAndRefusals)
{
    ScratchFolder dir;
    const std::string path = dir.File("p.txt");
    struct Case
    {
        const char* what;
        std::string content;
        const char* status;
        double mode; // Saturation Mode afterwards, 4 before
    };
    // Ends in mode 1, which differs from the 4 set beforehand, so an applied preset can be told
    // from a refused one.
    const std::string pairs = ", kInGain, 0.000000, kOutGain, 0.000000, kSaturation, 0.000000, "
                              "kBypass, false, kPresetSat, 1";
    // From a file the message says "preset" whatever the quoted name is. A text below 92 bytes is
    // refused even when it is a complete line, and a trailing blank counts toward that length: 91
    // bytes and one blank are accepted. The upper limit is inclusive, and one byte more is
    // refused.
    const Case cases[] = {
        {"nine-character name", kPrefix + "\"My Preset\",5" + pairs + ");",
         "Preset Loaded-> preset", 1.0},
        {"empty name", kPrefix + "\"\",5" + pairs + ");", "Preset Loaded-> preset", 1.0},
        {"line ends and tabs go", kPrefix + "\"a\",5" + pairs + ");\r\n\t\n",
         "Preset Loaded-> preset", 1.0},
        {"another effect", "Otherplug_MakePresetFromNamedParams(\"p\",5" + pairs + ");",
         "Error Loading Preset", 4.0},
        {"no quotes", "Kestrovane_MakePresetFromNamedParams(,5" + pairs + ");",
         "Error Loading Preset", 4.0},
        {"empty file", "", "Error Loading Preset", 4.0},
        {"91 bytes", LineOfLength(91, ", kPresetSat, 2"), "Error Loading Preset", 4.0},
        {"92 bytes", LineOfLength(92, ", kPresetSat, 2"), "Preset Loaded-> preset", 2.0},
        {"91 bytes padded with a blank", LineOfLength(91, ", kPresetSat, 3") + " ",
         "Preset Loaded-> preset", 3.0},
        {"padded to the size cap",
         Padded(kPrefix + "\"a\",5" + pairs + ");", kMaxTextPresetFileBytes),
         "Preset Loaded-> preset", 1.0},
        {"a byte over the size cap",
         Padded(kPrefix + "\"a\",5" + pairs + ");", kMaxTextPresetFileBytes + 1),
         "Error Loading Preset", 4.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new instance for each case, so that a mode applied by the case before cannot hide a
        // refusal.
        Instance s;
        s.SetAway();
        s.StatusTexts();
        WriteText(path, c.content);
        s.AnswerFilePanel(path);
        s.ChooseInMenu("Load setting from text file");
        EXPECT_EQ(s.StatusTexts(), (Texts{"", c.status}));
        EXPECT_EQ(s.Value(kPresetSat), c.mode);
    }
}

TEST(IPresetSaveButtonControl2, ApplyClampsAndSelectsRanges)
{
    Instance s;
    // 40 dB is above In Gain's maximum: 24 dB, and the knob shows its end.
    s.button.ApplyPresetText(LineOfLength(100, ", kInGain, 40"), "x");
    EXPECT_EQ(s.Value(kInGain), 24.0);
    // Knob values run from 0 to 1, so the clamped 24 dB stands at the very end.
    EXPECT_EQ(s.editor.GetControl(16)->Value(), 1.0);
    // Just one text here: the empty one that clears the line comes from the menu, which this
    // direct call bypasses.
    EXPECT_EQ(s.StatusTexts(), Texts{"Preset Loaded-> x"});

    // The Saturation knob takes the first range holding the value, which may widen its bounds.
    s.saturationKnob.SelectValueRange(1, 3.0, true);
    // The knob starts in range 1, which ends at 10, so 50 does not fit and the search moves it to
    // range 0.
    s.button.ApplyPresetText(LineOfLength(100, ", kSaturation, 50"), "x");
    EXPECT_EQ(s.saturationKnob.currentRange, 0);
    EXPECT_EQ(s.Value(kSaturation), 50.0);
    // 5 would also fit range 1, but range 0 is tried first and is the one kept.
    s.button.ApplyPresetText(LineOfLength(100, ", kSaturation, 5"), "x");
    EXPECT_EQ(s.saturationKnob.currentRange, 0);
    EXPECT_EQ(s.Value(kSaturation), 5.0);
    // No range holds 150: the knob keeps its range and the value is clamped to it.
    s.saturationKnob.SelectValueRange(1, 3.0, true);
    s.button.ApplyPresetText(LineOfLength(100, ", kSaturation, 150"), "x");
    EXPECT_EQ(s.saturationKnob.currentRange, 1);
    // 150 stops at 10, the upper end of range 1. In range 0 it could have gone higher.
    EXPECT_EQ(s.Value(kSaturation), 10.0);
}

TEST(IPresetSaveButtonControl2, ApplyChangesOnlyNamedParametersButRecallsAll)
{
    Instance s;
    s.SetAway();
    // Stored behind the hook's back: the recall brings it to the engine all the same.
    s.plugin.GetParam(kBypass)->value = 0.0;
    s.StatusTexts();
    // Names the mode alone. The other four keep their values, yet the recall still runs for them,
    // which is how the bypass value of 0 stored above reaches the engine.
    s.button.ApplyPresetText(LineOfLength(120, ", kPresetSat, 1"), "only mode");
    EXPECT_EQ(s.StatusTexts(), Texts{"Preset Loaded-> only mode"});
    const double expected[5] = {5.0, -5.0, 50.0, 0.0, 1.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.Value(i), expected[i]) << "parameter " << i;
    EXPECT_FALSE(s.plugin.bypassed);
}

TEST(IPresetSaveButtonControl2, ValueThatIsNotANumberLeavesItsParameter)
{
    Instance s;
    s.SetAway();
    // Both spellings read as NaN. Clamping cannot bring NaN into a range because its comparisons
    // are false, so such a pair has to be skipped. The mode after them is still applied, which
    // shows that a skipped pair does not end the loop.
    s.button.ApplyPresetText(LineOfLength(120, ", kInGain, nan, kOutGain, NAN(1), kPresetSat, 2"),
                             "n");
    EXPECT_EQ(s.Value(kInGain), 5.0);
    EXPECT_EQ(s.Value(kOutGain), -5.0);
    EXPECT_EQ(s.Value(kPresetSat), 2.0);
}

TEST(IPresetSaveButtonControl2, ClipboardRoundTripWithoutEscaping)
{
    FakeClipboard clipboard;
    Instance a;
    a.SetAway();
    a.StatusTexts();
    a.ChooseInMenu("Save setting to clipboard");
    EXPECT_EQ(a.StatusTexts(), (Texts{"", "Preset Saved to Clipboard"}));
    // Exactly the line and one line feed: the quotes reach the clipboard unescaped.
    EXPECT_EQ(clipboard.Content(), LineOf(a) + "\n");
    // One copy makes exactly one call, with the text passed on standard input and not as an
    // argument.
    EXPECT_EQ(clipboard.Arguments(), "-selection clipboard -in\n");

    Instance b;
    b.ChooseInMenu("Load setting from clipboard");
    EXPECT_EQ(b.StatusTexts(), (Texts{"", "Preset Loaded-> preset"}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(b.Value(i), a.Value(i)) << "parameter " << i;
    // The log keeps the first line, so this also shows that copying came before pasting and that
    // nothing else ran.
    EXPECT_EQ(clipboard.Arguments(), "-selection clipboard -in\n-selection clipboard -out\n");
}

TEST(IPresetSaveButtonControl2, ClipboardNamesAndRefusals)
{
    FakeClipboard clipboard;
    const std::string pairs = ", kInGain, 0.000000, kOutGain, 0.000000, kSaturation, 0.000000, "
                              "kBypass, false, kPresetSat, 1";
    struct Case
    {
        const char* what;
        std::string content;
        const char* status;
    };
    // Here the message shows the name found in the text, unlike the file route with its fixed
    // "preset". The last case puts 3000 blanks in front: the prefix need not come first, and the
    // whole output of the tool has to be collected before parsing.
    const Case cases[] = {
        {"nine-character name", kPrefix + "\"My Preset\",5" + pairs + ");\n",
         "Preset Loaded-> My Preset"},
        {"empty name", kPrefix + "\"\",5" + pairs + ");\n", "Preset Loaded-> "},
        {"quote before the prefix", "\"early\" " + kPrefix + "\"late\",5" + pairs + ");",
         "Preset Loaded-> early"},
        {"empty clipboard", "", "Error Loading Preset"},
        {"another effect", "Otherplug_MakePresetFromNamedParams(\"p\",5" + pairs + ");",
         "Error Loading Preset"},
        {"91 bytes", LineOfLength(91, ", kPresetSat, 2"), "Error Loading Preset"},
        {"text longer than one read", std::string(3000, ' ') + kPrefix + "\"far\",5" + pairs + ");",
         "Preset Loaded-> far"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Instance s;
        s.StatusTexts();
        // Writes the stored text directly, so even the empty case has a clipboard file and the
        // tool succeeds with no output.
        clipboard.SetContent(c.content);
        s.ChooseInMenu("Load setting from clipboard");
        EXPECT_EQ(s.StatusTexts(), (Texts{"", c.status}));
    }
}

TEST(IPresetSaveButtonControl2, NoOrFailingClipboardTool)
{
    // First a PATH without any tool, then a tool that exits with 1. Both must look the same to the
    // user.
    for (bool failing : {false, true})
    {
        SCOPED_TRACE(failing);
        // Optional, because each pass builds only its own half. The order matters too: members of
        // the environment are restored before the folders they point to are removed.
        std::optional<FakeClipboard> fake;
        std::optional<ScratchFolder> empty;
        std::optional<ScopedEnv> path, wayland;
        if (failing)
        {
            fake.emplace(true);
        }
        else
        {
            empty.emplace();
            // PATH is just the empty folder, so a clipboard tool installed on the machine cannot
            // be found.
            path.emplace("PATH", empty->path.c_str());
            wayland.emplace("WAYLAND_DISPLAY", nullptr);
            EXPECT_TRUE(FindClipboardTools().copyProgram.empty());
        }
        Instance s;
        s.StatusTexts();
        testing::internal::CaptureStderr();
        s.ChooseInMenu("Save setting to clipboard");
        // Repeated on purpose, to show that the status text comes back each time while the warning
        // does not.
        s.ChooseInMenu("Save setting to clipboard");
        const std::string warnings = testing::internal::GetCapturedStderr();
        // Nothing was copied, and the message line says so each time; stderr warns once.
        EXPECT_EQ(s.StatusTexts(), (Texts{"", "Error Saving", "", "Error Saving"}));
        // At most one line instead of exactly one, so a pass after the warning has already been
        // given still succeeds.
        EXPECT_LE(std::count(warnings.begin(), warnings.end(), '\n'), 1);
        s.ChooseInMenu("Load setting from clipboard");
        EXPECT_EQ(s.StatusTexts(), (Texts{"", "Error Loading Preset"}));
    }
}

TEST(IPresetSaveButtonControl2, WaylandToolsWhenADisplayIsSet)
{
    ScratchFolder tools;
    // All three tools are present, so only WAYLAND_DISPLAY can decide which are picked.
    for (const char* name : {"wl-copy", "wl-paste", "xclip"})
    {
        WriteText(tools.File(name), "#!/bin/sh\nexit 0\n");
        ::chmod(tools.File(name).c_str(), 0755);
    }
    // PATH is this folder alone, which keeps the machine's own tools out of the search.
    ScopedEnv path("PATH", tools.path.c_str());
    {
        // Set in an inner block so that it is gone again before the xclip half begins.
        ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
        const ClipboardTools t = FindClipboardTools();
        EXPECT_EQ(t.copyProgram, tools.File("wl-copy"));
        EXPECT_EQ(t.pasteProgram, tools.File("wl-paste"));
    }
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    const ClipboardTools t = FindClipboardTools();
    EXPECT_EQ(t.copyProgram, tools.File("xclip"));
    EXPECT_EQ(t.copyArguments, (std::vector<std::string>{"-selection", "clipboard", "-in"}));
}

namespace
{
// A private X server on a free display, stopped at the end of the scope.
class PrivateXServer
{
public:
    PrivateXServer()
    {
        // Tries up to fifty display numbers from 90 on, and stops as soon as pid is set.
        for (int n = 90; n < 140 && pid <= 0; ++n)
        {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            // A socket or lock file means that the number is in use or was left behind by a
            // server. Either way it is passed over.
            if (Exists(socket) || Exists(lock))
                continue;
            const std::string display = ":" + std::to_string(n);
            const char* argv[] = {"Xvfb", display.c_str(), "-nolisten", "tcp", "-screen",
                                  "0",    "64x64x24",      nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // The server's output goes to /dev/null so that it does not mix with the test log.
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t child = 0;
            const int r =
                posix_spawnp(&child, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
            posix_spawn_file_actions_destroy(&actions);
            // posix_spawnp returns the error number itself. If the program cannot be started at
            // all, other display numbers will not help, so the constructor returns with pid still
            // 0.
            if (r != 0)
                return;
            // The server is ready once its socket exists; give up after five seconds.
            for (int wait = 0; wait < 500 && !Exists(socket); ++wait)
            {
                int status = 0;
                // The server has already exited, for instance because another process took the
                // display after the check. This call has reaped it, so child is cleared to keep
                // the code below from signalling a process number that may be reused, and the next
                // display is tried.
                if (::waitpid(child, &status, WNOHANG) == child)
                {
                    child = 0;
                    break;
                }
                const timespec pause{0, 10 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
            // A server that runs but has no socket by the deadline is killed and reaped before
            // moving on, so no stray process remains.
            if (child > 0 && Exists(socket))
            {
                pid = child;
                name = display;
            }
            else if (child > 0)
            {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
        }
    }
    ~PrivateXServer()
    {
        // The polite signal lets the server remove its socket and lock file. Waiting for it keeps
        // it from remaining as a zombie.
        if (pid > 0)
        {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Stays 0 when no server could be started, which callers check before using name.
    pid_t pid = 0;
    std::string name;
};

bool OnPath(const char* tool)
{
    // Asks the shell, which searches PATH as it would to run the tool. Output is discarded because
    // only the exit status matters.
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
} // namespace

TEST(IPresetSaveButtonControl2, RealClipboardRoundTripThroughXclip)
{
    if (!OnPath("xclip") || !OnPath("Xvfb"))
        GTEST_SKIP() << "xclip and Xvfb are needed";
    // Declared first and so destroyed last. The X clipboard belongs to a running client, so the
    // server must outlive both the copy and the paste.
    PrivateXServer server;
    if (server.pid <= 0)
        GTEST_SKIP() << "no X server could be started";
    // The clipboard tools inherit this, which keeps the test off the clipboard of the user's own
    // session.
    ScopedEnv display("DISPLAY", server.name.c_str());
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);

    Instance a;
    a.SetAway();
    a.StatusTexts();
    a.ChooseInMenu("Save setting to clipboard");
    EXPECT_EQ(a.StatusTexts(), (Texts{"", "Preset Saved to Clipboard"}));
    EXPECT_EQ(ReadSystemClipboardText(), LineOf(a) + "\n");

    Instance b;
    b.ChooseInMenu("Load setting from clipboard");
    EXPECT_EQ(b.StatusTexts(), (Texts{"", "Preset Loaded-> preset"}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(b.Value(i), a.Value(i)) << "parameter " << i;
}
