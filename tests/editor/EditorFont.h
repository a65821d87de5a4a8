#pragma once
// The editor draws its texts in its own font, Ubuntu-R.ttf, which scripts/setup.sh fetches into
// third_party/ and the build copies into the bundle's Resources. Without it the texts come out in
// another font or not at all, and the pixel comparisons fail far from the cause; the tests that
// compare the editor's pixels stop first, with one line that says what is missing.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

inline constexpr const char* kEditorFontFile = "Ubuntu-R.ttf";

// Empty when the folder holds the font (a non-empty file); else the line that names it and the
// setup script.
inline std::string MissingEditorFontLine(const std::string& resourcesFolder)
{
    const std::string font = resourcesFolder + "/" + kEditorFontFile;
    struct stat info;
    if (stat(font.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        return std::string();
    return font + ": the editor's font is missing; run scripts/setup.sh, which fetches it and " +
           "builds again";
}

// Ends the test program at once, failed, when the font is missing. Not a skip: ctest counts a
// skipped test as passed, and a run without the font must not look like a good one.
inline void StopUnlessEditorFontIsPresent(const std::string& resourcesFolder)
{
    const std::string line = MissingEditorFontLine(resourcesFolder);
    if (line.empty())
        return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(1);
}
