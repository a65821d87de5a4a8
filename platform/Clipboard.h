#pragma once
// The system clipboard through its command-line tools, run directly (no shell): pbcopy and
// pbpaste on macOS; on Linux wl-copy and wl-paste when a Wayland display is set, else xclip
// (clipboard selection), else xsel. [main thread] Each call waits for its tool, bounded.

#include <string>
#include <vector>

// Replaces the clipboard's text with text followed by one line feed. false, with one warning on
// stderr per process, when no tool is found or the tool fails.
bool CopyTextToSystemClipboard(const std::string& text);

// The clipboard's text; empty when no tool is found, the tool fails or the clipboard is empty.
std::string ReadSystemClipboardText();

// Which tools a platform uses; exposed for tests. Empty program means none was found.
struct ClipboardTools
{
    std::string copyProgram;                // full path
    std::vector<std::string> copyArguments; // after the program name
    std::string pasteProgram;
    std::vector<std::string> pasteArguments;
};
ClipboardTools FindClipboardTools();
