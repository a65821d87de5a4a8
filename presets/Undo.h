#pragma once
// Undo and redo of the mouse gestures on the editor's controls.

#include <cstdint>
#include <deque>
#include <vector>

class Kestrovane;
class ControlGroupSelector;

struct UndoRecord
{
    int32_t param = -1;        // parameter index; -1 marks a placeholder, which applies nothing
    double newValue = 0.0;     // plain value after the gesture; redo applies it
    double oldValue = 0.0;     // plain value before the gesture; undo applies it
    int32_t group = -1;        // gesture group id; -1 for none
    int32_t controlGroup = -1; // control group selected at recording; -1 when not tracking
};

class Undo
{
public:
    static constexpr uint32_t kRequestIntervalMs = 251;
    static constexpr int kHistoryLimit = 100;

    Undo();
    ~Undo();
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;

    void ResetHistory(int n);
    // [main thread] Binds the plug-in and snapshots parameters 0 to paramCount - 1.
    void InitSnapshot(Kestrovane* plugin);
    void SetUndoButtons(int undoParameter, int redoParameter);
    // [main thread] From the editor's mouse release; mode -1. Takes pluginMutex, so recording
    // never overlaps a step.
    void RecordChange(int parameter, int mode);
    // [any thread] pluginMutex held by the parameter-changed hook.
    void UndoStep(uint32_t tick);
    void RedoStep(uint32_t tick);
    void ApplyRecord(const UndoRecord& record, bool redo);
    void UpdateUndoButtons();
    // [main thread] From the editor's mouse press, before the control acts on it: the gesture's
    // record takes this value as its old value, whatever changed the parameter since the last
    // recording. Takes pluginMutex.
    void RefreshSnapshot(int parameter);

    Kestrovane* plug = nullptr; // not owned
    int32_t capacity = 1;
    int32_t undoParam = -1;
    int32_t redoParam = -1;
    int32_t gestureGroup = 1;
    UndoRecord pending;
    std::deque<UndoRecord> undoHistory; // newest at the front
    std::deque<UndoRecord> redoHistory; // newest at the front
    std::vector<int32_t> excluded;
    std::vector<double> snapshot; // plain values at the last recording or gesture start
    uint32_t lastRequestMs = 0;   // tick of the last undo or redo request
    bool requestSeen = false;     // false until the first request with a tick
    bool trackGroups = false;
    ControlGroupSelector* groupSelector = nullptr; // not owned
};
