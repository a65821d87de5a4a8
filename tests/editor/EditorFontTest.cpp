// Every editor test compares pixels drawn in the editor's font: the program checks for it once,
// before the first test.
#include "EditorFont.h"

#include "platform/IGraphics.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Guards the editor's pixel tests against a missing font and tests that guard. SetUp runs once
// ahead of the tests and ends the process with code 1 if the resources folder has no usable font.
// The test puts the same check through scratch folders, one for each state the font's path can be
// in.
class EditorFontCheck : public testing::Environment
{
public:
    void SetUp() override { StopUnlessEditorFontIsPresent(IGraphics::ResourcesFolder()); }
};

// GoogleTest owns and deletes the environment; the variable exists so that registration happens
// during static initialisation, before the tests run.
[[maybe_unused]] testing::Environment* const kEditorFontCheck =
    testing::AddGlobalTestEnvironment(new EditorFontCheck);

// The process id keeps concurrent runs apart. An existing folder is fine, as mkdir's result is
// ignored.
std::string ScratchResources(const char* name)
{
    const char* base = std::getenv("KESTROVANE_TEST_TMP");
    std::string folder = base && *base ? base : KESTROVANE_BINARY_DIR "/test-tmp";
    mkdir(folder.c_str(), 0755);
    folder += "/font-" + std::to_string(getpid()) + "-" + name;
    mkdir(folder.c_str(), 0755);
    return folder;
}
} // namespace

TEST(EditorFont, MissingFontStopsTheProgramWithOneLine)
{
    enum class Font
    {
        None,
        EmptyFile,
        Folder,
        File
    };
    const std::pair<const char*, Font> kCases[] = {{"none", Font::None},
                                                   {"empty", Font::EmptyFile},
                                                   {"folder", Font::Folder},
                                                   {"file", Font::File}};
    for (const auto& [name, kind] : kCases)
    {
        SCOPED_TRACE(name);
        const std::string folder = ScratchResources(name);
        const std::string font = folder + "/" + kEditorFontFile;
        // Writing "" still creates a file, of size 0, which the check refuses; the six bytes of
        // "glyphs" pass, since only type and size count.
        if (kind == Font::Folder)
            mkdir(font.c_str(), 0755);
        else if (kind != Font::None)
            std::ofstream(font) << (kind == Font::File ? "glyphs" : "");
        const std::string line = MissingEditorFontLine(folder);
        if (kind == Font::File)
        {
            EXPECT_EQ(line, "");
            StopUnlessEditorFontIsPresent(folder); // returns
        }
        else
        {
            EXPECT_EQ(line, font + ": the editor's font is missing; run scripts/setup.sh, which "
                                   "fetches it and builds again");
            // The child starts the program afresh, so it passes SetUp's check of the real font
            // before reaching this statement.
            GTEST_FLAG_SET(death_test_style, "threadsafe");
            EXPECT_EXIT(StopUnlessEditorFontIsPresent(folder), testing::ExitedWithCode(1),
                        "^[^\n]*Ubuntu-R\\.ttf: the editor's font is missing; run "
                        "scripts/setup\\.sh[^\n]*\n$");
        }
        // unlink does not remove a directory, and the scratch folder must be empty before its own
        // rmdir.
        if (kind == Font::Folder)
            rmdir(font.c_str());
        else
            unlink(font.c_str());
        rmdir(folder.c_str());
    }
}
