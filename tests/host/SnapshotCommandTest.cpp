// The snapshot command, run as the built program: the PNG it writes is decoded and checked at
// pixels that only the editor's layout gives.

#include "editor/EditorFont.h"
#include "host/HostRun.h"
#include "platform/IPlugStructs.h"
#include "platform/LICE.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// The first argument is alpha. The meter test passes the same 133 as its blend weight, so the two
// numbers must change together.
const IColor kBarColour(133, 158, 110, 32);
constexpr double kTwoPi = 6.283185307179586;

// An unset or empty variable falls back to gtest's temporary folder. mkdir makes one level at a
// time and its result is ignored, so a folder that already exists is fine, but the parent of the
// first one must exist. Nothing here empties the folder between tests, so files need distinct
// names.
std::string TempFolder()
{
    const char* dir = std::getenv("KESTROVANE_TEST_TMP");
    std::string folder = dir && *dir ? dir : testing::TempDir();
    mkdir(folder.c_str(), 0755);
    folder += "/snapshot";
    mkdir(folder.c_str(), 0755);
    return folder;
}

// One second of a stereo sine at the given peak amplitude, 44100 Hz.
std::string WriteSine(const std::string& name, double amplitude)
{
    const std::string path = TempFolder() + "/" + name;
    SF_INFO info = {};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT cannot be used in a function that returns a value, so a failed open is recorded here
    // and the path is returned anyway.
    EXPECT_NE(file, nullptr);
    if (!file)
        return path;
    std::vector<float> frames(44100 * 2);
    // 441 Hz at 44100 Hz is exactly 100 samples a cycle, so sample 25 lands on the crest and the
    // stored peak is the full amplitude. Both channels of the interleaved pair get the same value.
    for (size_t i = 0; i < 44100; ++i)
        frames[2 * i] = frames[2 * i + 1] =
            static_cast<float>(amplitude * std::sin(kTwoPi * 441.0 * double(i) / 44100.0));
    // The count is in frames, not samples: 44100 here for 88200 floats.
    sf_writef_float(file, frames.data(), 44100);
    sf_close(file);
    return path;
}

std::string WriteScript(const std::string& name, const std::string& text)
{
    const std::string path = TempFolder() + "/" + name;
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the program is run on it.
    std::ofstream(path) << text;
    return path;
}

// A failed run is recorded but does not stop the caller, which therefore checks the returned
// bitmap for null before reading pixels.
std::unique_ptr<LICE_Bitmap> Snapshot(const std::vector<std::string>& extra, const std::string& tag)
{
    const std::string png = TempFolder() + "/" + tag + ".png";
    std::vector<std::string> args = {"snapshot", png};
    args.insert(args.end(), extra.begin(), extra.end());
    const HostResult r = RunHost(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return LICE_LoadPNG(png.c_str());
}

// Forces alpha to 255 whatever c carries, because the tests compare whole packed pixels.
uint32_t Opaque(const IColor& c)
{
    return PixelFromColor(IColor(255, c.R, c.G, c.B));
}

} // namespace

TEST(SnapshotCommand, MetersShowTheLevelsOfTheRenderedAudio)
{
    StopUnlessEditorFontIsPresent(KESTROVANE_BUNDLE_DIR "/Resources");
    // The idle picture is the background for the expected values, so the test needs no fixed
    // colours for the artwork behind the bar.
    const auto idle = Snapshot({}, "idle");
    // A peak of 0.5 is 20 * log10(0.5) = -6.02 dB. The ticks checked below put 8 dB between y 53
    // and y 99, or 5.75 pixels a dB, so -6 dB falls at 53 + 4 * 5.75 = 76.
    const auto loud = Snapshot({"--input", WriteSine("sine-6dB.wav", 0.5)}, "sine");
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(loud, nullptr);
    // The coordinates below hold for this size only, so another size ends the test here.
    ASSERT_EQ(loud->Width(), 460);
    ASSERT_EQ(loud->Height(), 204);

    // Low in the left column, off the band's inset and the tick rows: the level bar's colour over
    // what the idle editor shows there. A -6 dB peak puts the bar's top near y 76.
    for (int y : {120, 170})
        EXPECT_EQ(loud->Pixel(400, y),
                  LICE_BlendPixel(idle->Pixel(400, y), PixelFromColor(kBarColour), 133))
            << y;
    EXPECT_EQ(loud->Pixel(400, 66), idle->Pixel(400, 66)); // above the bar
    // Scale ticks over the column at -2 dB (y 53) and -10 dB (y 99), from x 398 to 408, over the
    // bar as well as above it; none between.
    for (int y : {53, 99})
        for (int x : {398, 404, 408})
            EXPECT_EQ(loud->Pixel(x, y), Opaque(IColor(255, 0, 0, 0))) << x << "," << y;
    // One pixel past the tick's right end, then one row below it: together they bound the tick,
    // which a wider or thicker black area would fail.
    EXPECT_NE(loud->Pixel(409, 99), Opaque(IColor(255, 0, 0, 0)));
    EXPECT_NE(loud->Pixel(400, 100), Opaque(IColor(255, 0, 0, 0)));
}

TEST(SnapshotCommand, EventScriptOpensTheAboutBox)
{
    StopUnlessEditorFontIsPresent(KESTROVANE_BUNDLE_DIR "/Resources");
    // Taken without a script, as the background over which the about image is blended below.
    const auto closed = Snapshot({}, "closed");
    const std::string script =
        WriteScript("about.events", "# open the about box, then follow its link\n"
                                    "click 10 10\n"
                                    "tick 1\n"
                                    "click 100 170\n");
    const std::string png = TempFolder() + "/about.png";
    // Called directly instead of through Snapshot(), because the program's standard output is
    // needed for the opened link.
    const HostResult r = RunHost({"snapshot", png, "--events", script});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("opened: https://orvantica.example/plugins/Kestrovane"), std::string::npos)
        << r.out;
    const auto open = LICE_LoadPNG(png.c_str());
    ASSERT_NE(open, nullptr);
    ASSERT_NE(closed, nullptr);
    // The about image now covers the editor's top-left: at a point clear of its texts the pixel
    // is the image's over the closed editor.
    const auto image = LICE_LoadPNG(KESTROVANE_BUNDLE_DIR "/Resources/about.png");
    ASSERT_NE(image, nullptr);
    // The image's corner sits at (2, 2) in the editor, so editor pixel (10, 130) shows image pixel
    // (8, 128). The low byte of the image pixel serves as its blend weight. The loops cover 20
    // rows of 50, or 1000 pixels.
    int compared = 0, changed = 0;
    for (int y = 130; y < 150; ++y)
        for (int x = 10; x < 60; ++x)
        {
            const uint32_t source = image->Pixel(x - 2, y - 2);
            EXPECT_EQ(open->Pixel(x, y),
                      LICE_BlendPixel(closed->Pixel(x, y), source, int(source & 0xFF)));
            changed += open->Pixel(x, y) != closed->Pixel(x, y);
            ++compared;
        }
    // Where the image is fully transparent the blend equals the closed editor and proves nothing,
    // so more than 500 of the 1000 pixels must really differ.
    EXPECT_GT(changed, compared / 2);
}

TEST(SnapshotCommand, ScriptedMenuAndValueEntry)
{
    // A menu choice or typed value stands before the press or double click that asks for it. Only
    // the menu choice is checked by its status text; for the later lines the test asks just that
    // the run succeeds.
    const std::string script = WriteScript("knob.events", "menu Set New A/B Point\n"
                                                          "press 48 100 right\n"
                                                          "release 48 100\n"
                                                          "type 12.5\n"
                                                          "dblclick 48 100\n"
                                                          "wheel 184 100 5 cmd\n"
                                                          "tick 3\n");
    const HostResult r =
        RunHost({"snapshot", TempFolder() + "/knob.png", "--events", script, "--frames", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("status: \"\"\nstatus: \"Set New A/B Point\"\n"), std::string::npos)
        << r.out;
}

TEST(SnapshotCommand, EventScriptsMeetCutFilesNewNamesAndReadOnlyFilesAsTheMenuDoes)
{
    ScratchFolder dir;
    const std::string good = dir.File("good.fxp"), cut = dir.File("cut.fxp");
    const std::string bare = dir.File("new"), locked = dir.File("locked.txt");
    ASSERT_EQ(RunHost({"save", good, "--in-gain", "5"}).exitCode, 0);
    // A complete file is 136 bytes, the size checked at the end, so the first 100 leave it
    // incomplete.
    std::ofstream(cut, std::ios::binary) << ReadWholeFile(good).substr(0, 100);
    std::ofstream(locked) << "old";
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    // Three groups of file name, menu choice and click, with both answers given before the click
    // that uses them.
    const std::vector<std::string> lines = {
        "file " + cut,    "menu Load setting from FXP",     "click 5 190",
        "file " + bare,   "menu Save setting to FXP",       "click 5 190",
        "file " + locked, "menu Save setting to text file", "click 5 190",
    };
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    const std::string script = dir.File("settings.events");
    std::ofstream(script) << text;

    const HostResult r = RunHost({"snapshot", dir.File("settings.png"), "--events", script});
    // Two of the three choices fail, yet the exit code is 0: such failures show up as status
    // lines. Each choice first posts an empty text, and the two saves add a result, which makes
    // the five lines expected below.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The cut file posts only the empty text; the new name gets the extension; the read-only
    // file is left as it was.
    EXPECT_NE(r.out.find("status: \"\"\nstatus: \"\"\nstatus: \"Saved to FXP\"\n"
                         "status: \"\"\nstatus: \"Error Saving\"\n"),
              std::string::npos)
        << r.out;
    // The search above finds a run of lines but does not rule out others, so a load that wrongly
    // succeeded is excluded here.
    EXPECT_EQ(r.out.find("Loaded from FXP"), std::string::npos) << r.out;
    EXPECT_EQ(ReadWholeFile(bare + ".fxp").size(), 136u);
    EXPECT_EQ(ReadWholeFile(locked), "old");
}

TEST(SnapshotCommand, UsageErrors)
{
    // The args follow any --events option on the command line, and message need only be a part of
    // the error output.
    struct Case
    {
        const char* name;
        std::string script; // empty: no --events
        std::vector<std::string> args;
        const char* message;
    };
    const Case kCases[] = {
        {"unknown event",
         "tick 1\n# fine\nsqueeze 10 10\n",
         {},
         "bad.events:3: unknown event 'squeeze'"},
        {"missing position", "press 10\n", {}, "bad.events:1:"},
        {"unknown modifier", "press 10 10 hyper\n", {}, "bad.events:1:"},
        {"bad tick", "tick -3\n", {}, "bad.events:1:"},
        {"bad wait", "wait\n", {}, "bad.events:1: wait takes"},
        {"too long a wait", "wait 60000\n", {}, "bad.events:1: wait takes"},
        {"bad frames", "", {"--frames", "many"}, "--frames"},
        // Limits on the whole script, however its lines are cut: the line that passes one is
        // named.
        {"too many ticks in all",
         "tick 30000\ntick 5999\n\ntick 2\n",
         {},
         "bad.events:4: the script's ticks come to 36001, more than the 36000"},
        {"one tick line too long", "tick 1000000\n", {}, "bad.events:1: tick takes"},
        {"too long waits in all",
         "wait 10000\nwait 10000\nwait 10000\nwait 10000\nwait 10000\nwait 10000\nwait 1\n",
         {},
         "bad.events:7: the script's waits come to 60001 ms, more than the 60000"},
        {"frames beyond the script's ticks",
         "tick 30000\n",
         {"--frames", "6001"},
         "--frames 6001 and the script's 30000 ticks come to more than 36000 editor frames"},
        {"unknown option", "", {"--colour"}, "unknown option"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const std::string png = TempFolder() + "/usage.png";
        // Every case uses the same PNG name, so one left by an earlier run must go first, or the
        // check that nothing was written would find it. It does not matter if there is none.
        unlink(png.c_str());
        std::vector<std::string> args = {"snapshot", png};
        if (!c.script.empty())
        {
            args.push_back("--events");
            args.push_back(WriteScript("bad.events", c.script));
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        const HostResult r = RunHost(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        struct stat info;
        EXPECT_NE(stat(png.c_str(), &info), 0); // nothing written
    }
    EXPECT_EQ(RunHost({"snapshot"}).exitCode, 2);
    // Only PNG names: a typo cannot replace an audio file with an image.
    const std::string audio = WriteSine("not-an-image.wav", 0.5);
    const std::string before = ReadWholeFile(audio);
    const HostResult wav = RunHost({"snapshot", audio});
    EXPECT_EQ(wav.exitCode, 2);
    EXPECT_NE(wav.err.find("a snapshot is a PNG image"), std::string::npos) << wav.err;
    EXPECT_EQ(ReadWholeFile(audio), before);
    // The command line is well formed here and a file is at fault, so the code is 1 instead of 2.
    EXPECT_EQ(
        RunHost({"snapshot", TempFolder() + "/x.png", "--input", TempFolder() + "/missing.wav"})
            .exitCode,
        1);
    // Missing output folders are not created; the run fails as it does for a missing input.
    EXPECT_EQ(RunHost({"snapshot", TempFolder() + "/no/such/folder/x.png"}).exitCode, 1);
}
