#include "core/Kestrovane.h"
#include "core/StateFormat.h"
#include "editor/KnobZoltControlText.h"
#include "platform/IGraphics.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

bool Kestrovane::WriteState(WDL_HeapBuf& chunk)
{
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    WriteStateHeader(chunk);
    return SerializeParams(chunk);
}

void Kestrovane::WriteStateHeader(WDL_HeapBuf& chunk)
{
    chunk.Put(static_cast<double>(VersionNumber(true)));
    chunk.Put(int32_t(1));
    for (const IKnobZoltControlText* knob : rangeKnobs)
    {
        chunk.Put(static_cast<int32_t>(knob->ParamIdx()));
        chunk.Put(static_cast<int32_t>(knob->currentRange));
    }
    chunk.Put(StateEndMarker);
    chunk.Put(StateEndMarker);
}

namespace
{
// A range entry read from the state, applied after the values.
struct RangeEntry
{
    int32_t param;
    int32_t range;
    IKnobZoltControlText* knob; // not owned
    double value;
};

// The position n bytes on from p, or -1 when that lies beyond the buffer.
int Advance(const WDL_HeapBuf& chunk, int p, int n)
{
    if (p < 0 || static_cast<int64_t>(p) + n > chunk.GetSize())
        return -1;
    return p + n;
}
} // namespace

int Kestrovane::ReadState(const WDL_HeapBuf& chunk, int startPos)
{
    if (startPos < 0)
        return startPos;
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);

    std::vector<RangeEntry> entries;
    int p = startPos;
    const bool hasHeader =
        StateHasHeader(chunk.Get(), static_cast<size_t>(chunk.GetSize()), size_t(startPos));
    if (!hasHeader)
    {
        // Kept for stored states: one without header has its first four bytes skipped unread.
        p = Advance(chunk, startPos, 4);
    }
    else
    {
        p = Advance(chunk, startPos, 12); // past the version and the format word
        while (p >= 0)
        {
            int32_t q = 0, r = 0;
            p = chunk.Read(&q, p);
            p = chunk.Read(&r, p);
            if (p < 0 || q == StateEndMarker || r == StateEndMarker)
                break;
            for (IKnobZoltControlText* knob : rangeKnobs)
            {
                // Only a damaged state names a range the knob lacks; such an entry is ignored
                // and the knob keeps its range and its bounds.
                if (knob->ParamIdx() != q || r < 0 || r >= static_cast<int>(knob->ranges.size()))
                    continue;
                IParam* param = GetParam(q);
                if (!param)
                    continue;
                // The widest bounds of all ranges, so a value saved in any range reads unclipped.
                param->ChangeMax(knob->overallMax);
                param->ChangeMin(knob->overallMin);
                // A value that is not loaded below (keep marker, NaN) stays what it is.
                entries.push_back(RangeEntry{q, r, knob, param->value});
            }
        }
    }

    for (int i = 0; i < paramCount && i < NParams() && p >= 0; ++i)
    {
        double v = 0.0;
        p = chunk.Read(&v, p);
        if (p < 0)
            v = 0.0; // kept for stored states: a value cut short loads as 0, clamped
        if (std::fabs(v - KeepValueMarker) <= kKeepValueTolerance || std::isnan(v))
            continue;
        paramList[static_cast<size_t>(i)].SetClamped(v);
        for (RangeEntry& e : entries)
            if (e.param == i)
                e.value = v;
    }

    for (int i = kInGain; i <= kPresetSat; ++i)
        HandleParamChange(i);
    double before[kPresetSat + 1] = {};
    for (int i = kInGain; i <= kPresetSat; ++i)
        before[i] = paramList[static_cast<size_t>(i)].value;
    for (const RangeEntry& e : entries)
        e.knob->SelectValueRange(e.range, e.value, true);
    // A range narrower than the value read clamps the parameter: the engine follows it.
    for (int i = kInGain; i <= kPresetSat; ++i)
        if (paramList[static_cast<size_t>(i)].value != before[i])
            HandleParamChange(i);

    fadeActive = true;
    fadeSeconds = kStateReadFadeSeconds;
    if (attachedEditor)
        attachedEditor->MarkAllControlsDirty();
    return p;
}

int Kestrovane::StateReadEnd(const WDL_HeapBuf& chunk, int startPos) const
{
    if (startPos < 0)
        return -1;
    const int64_t end = StateEnd(chunk.Get(), static_cast<size_t>(chunk.GetSize()),
                                 static_cast<size_t>(startPos), paramCount);
    return static_cast<int>(end);
}

bool Kestrovane::StateMatches(const unsigned char* bytes)
{
    if (!bytes)
        return false;
    // The host may be automating on another thread while it compares on its main thread.
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    WDL_HeapBuf fresh;
    WriteStateHeader(fresh);
    const int h = fresh.GetSize();
    if (std::memcmp(bytes, fresh.Get(), static_cast<size_t>(h)) != 0)
        return false;
    for (int i = 0; i < paramCount && i < NParams(); ++i)
    {
        double stored = 0.0;
        std::memcpy(&stored, bytes + h + 8 * i, sizeof(double));
        if (!ValuesMatch(paramList[static_cast<size_t>(i)].value, stored))
            return false;
    }
    return true;
}
