/*
 * Drives a whole plug-in instance through its editor the way a user would, so the preset tests
 * exercise the real menu code. A test queues its answers first, a file name and then a menu
 * choice, and the simulated click consumes them while the menu runs. Results are then read from
 * parameter values, from the status texts, which are drained on reading, or from files in a
 * temporary folder. Small byte helpers read and build binary states and files.
 */
#pragma once
// Instances as the host makes them, scratch folders and the preset menu driven through the
// editor, for the state, file, text preset and clipboard tests.

#include "core/Kestrovane.h"
#include "core/Registration.h"
#include "editor/KnobZoltControlText.h"
#include "platform/IGraphics.h"
#include "platform/IPlugRTAS.h"
#include "presets/PresetSaveButton.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace presettest
{
constexpr int kPresetButtonIdx = 20;
constexpr int kSaturationKnobIdx = 17;
constexpr int kFineControl = 1;

// An instance owned by its RTAS process, as the host holds it: the framework's preset slots are
// dropped when the process attaches.
struct Instance
{
    // Must stay the first member: the references below are initialised from it in declaration
    // order and point into what it owns.
    std::unique_ptr<IPlugProcessRTAS> process{static_cast<IPlugProcessRTAS*>(CreateRtasProcess())};
    Kestrovane& plugin = *static_cast<Kestrovane*>(process->Plug());
    IGraphics& editor = *plugin.attachedEditor;
    IPresetSaveButtonControl2& button = *plugin.presetButton;
    IKnobZoltControlText& saturationKnob = *plugin.saturationKnob;

    double Value(int paramIdx) const { return plugin.GetParam(paramIdx)->value; }
    // Goes through the host's control path, so the plug-in reacts to the change. Tests that want a
    // stored value without that reaction write the parameter's value directly.
    void Set(int paramIdx, double plain)
    {
        plugin.ApplyHostControlChange(IPlugRTAS::ControlForParam(paramIdx), plain);
    }
    // Every saved parameter away from its default.
    void SetAway()
    {
        Set(kInGain, 5.0);
        Set(kOutGain, -5.0);
        Set(kSaturation, 50.0);
        Set(kBypass, 1.0);
        Set(kPresetSat, 4.0);
    }
    // Chooses path in the next preset menu ("" dismisses) and clicks the button.
    void ChooseInMenu(const std::string& path)
    {
        // Queued before the press, because the menu runs and takes its answer inside the press
        // handler.
        editor.ScriptedServices()->QueueMenuChoice(path);
        MouseModifiers left(true, false, false, false, false);
        editor.HandleMousePress(5, 190, &left);
        editor.HandleMouseRelease(5, 190, &left);
    }
    void AnswerFilePanel(const std::string& path)
    {
        editor.ScriptedServices()->QueueFileAnswer(path);
    }
    std::vector<std::string> StatusTexts() { return editor.TakeStatusTexts(); }
    std::vector<unsigned char> State()
    {
        WDL_HeapBuf chunk;
        plugin.WriteState(chunk);
        return std::vector<unsigned char>(chunk.Get(), chunk.Get() + chunk.GetSize());
    }
};

// A fresh folder under the test scratch area, removed with everything in it.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const char* base = std::getenv("KESTROVANE_TEST_TMP");
        // An unset or empty variable falls back to /tmp. The root is created if needed, and the
        // call's failure on an existing folder does not matter.
        std::string root = base && *base ? base : "/tmp";
        ::mkdir(root.c_str(), 0777);
        std::string pattern = root + "/presets-XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer with a
        // terminating zero. If it fails, path stays empty and the destructor removes nothing.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()))
            path = buffer.data();
    }
    ~ScratchFolder()
    {
        std::error_code error;
        // This overload reports failure as -1 with an error code instead of throwing, which a
        // destructor must not do.
        if (!path.empty() &&
            std::filesystem::remove_all(path, error) == static_cast<std::uintmax_t>(-1))
            ADD_FAILURE() << "could not remove " << path << ": " << error.message();
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

inline std::vector<unsigned char> ReadBytes(const std::string& path)
{
    // A file that cannot be opened reads as empty, so tests that need to tell the two apart call
    // Exists.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}
inline std::string ReadText(const std::string& path)
{
    const std::vector<unsigned char> b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}
inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}
inline void WriteText(const std::string& path, const std::string& text)
{
    WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}
inline bool Exists(const std::string& path)
{
    struct stat info
    {
    };
    // True for folders as well as files.
    return ::stat(path.c_str(), &info) == 0;
}

// Plain little-endian pieces of a state, as the processor stores them.
template <typename T> void Put(std::vector<unsigned char>& out, T v)
{
    // Copies the bytes in the machine's own order, which is little-endian on the platforms
    // concerned.
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}
template <typename T> T At(const std::vector<unsigned char>& bytes, size_t offset)
{
    T v{};
    // memcpy works at offsets that are not aligned for T. The caller must keep offset + sizeof(T)
    // within the bytes.
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}
inline uint32_t BigEndianAt(const std::vector<unsigned char>& b, size_t offset)
{
    // The bytes 00 00 00 88 give 136. Each byte is widened before shifting so that the top one
    // does not overflow a signed int.
    return (uint32_t(b[offset]) << 24) | (uint32_t(b[offset + 1]) << 16) |
           (uint32_t(b[offset + 2]) << 8) | uint32_t(b[offset + 3]);
}
inline std::string CharsAt(const std::vector<unsigned char>& b, size_t offset, size_t n)
{
    return std::string(b.begin() + static_cast<long>(offset),
                       b.begin() + static_cast<long>(offset + n));
}
} // namespace presettest
