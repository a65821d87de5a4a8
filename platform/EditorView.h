#pragma once
// The editor as the host embeds it: host mouse events in, the canvas out, modal answers queued.

#include "platform/HostApi.h"
#include "platform/IPlugStructs.h"

class IGraphics;

class EditorView : public CEffectView
{
public:
    explicit EditorView(IGraphics* editor) : editor(editor) {}
    ~EditorView() override; // the files it protects are released
    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    int Width() const override;
    int Height() const override;
    int FrameRate() const override;

    void MouseDown(int x, int y, int button, unsigned keys) override;
    void MouseDrag(int x, int y, unsigned keys) override;
    void MouseUp(int x, int y, unsigned keys) override;
    void MouseDoubleClick(int x, int y, int button, unsigned keys) override;
    void MouseWheel(int x, int y, int delta, unsigned keys) override;
    void Tick() override;
    bool EncodePng(std::vector<unsigned char>& bytes) override;

    void QueueMenuChoice(const std::string& path) override;
    void QueueFileAnswer(const std::string& path) override;
    void QueueValueEntry(const std::string& text) override;
    std::vector<std::string> TakeStatusTexts() override;
    std::vector<std::string> TakeOpenedAddresses() override;
    bool ProtectFile(const std::string& path) override;

    // The Cocoa event path: left only for the left button, Command also for a right press.
    static MouseModifiers ModifiersForPress(int button, unsigned keys);
    static MouseModifiers ModifiersForWheel(unsigned keys);

private:
    IGraphics* editor; // not owned: the plug-in owns its editor
    int pressedButton = kHostButtonLeft;
};
