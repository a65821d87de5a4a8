/*
 * Translates between a host that addresses controls by number, with the master bypass as control
 * 1, and a plug-in that addresses parameters by index. Host writes enter through SetControlValue,
 * which deals with the bypass itself and hands other controls to ApplyHostControlChange. Values
 * and gestures going the other way arrive through the plug-in's host hooks, and the process object
 * records them in lastSent and openGestures. The process object creates, attaches and finally
 * deletes the plug-in; its control list is a copy of the parameter settings taken during
 * construction, so later changes to those settings do not show in it.
 */
#include "platform/IPlugRTAS.h"

#include "platform/EditorView.h"
#include "platform/IGraphics.h"

#include <cmath>
#include <limits>
#include <mutex>

void IPlugRTAS::AttachProcess(IPlugProcessRTAS* process)
{
    attachedProcess = process;
    DropUnusedPresets();
}

bool IPlugRTAS::ApplyHostControlChange(int control, double plainValue)
{
    // Control 5 gives parameter 3. The bypass would give -1, which is why SetControlValue deals
    // with it before calling here.
    const int paramIdx = ParamForControl(control);
    IParam* param = GetParam(paramIdx);
    if (!param || !param->IsConfigured())
        return false;
    // Automation from a host can carry anything; a NaN never reaches a parameter.
    if (std::isnan(plainValue))
        return false;
    // Held until the function returns, so the editor push and the parameter hook run under it too.
    // The mutex is recursive, so code they call on this thread can lock it again.
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    param->SetClamped(plainValue);
    // Passes on param->value, not plainValue, so the controls get the value as it was stored after
    // clamping.
    if (attachedEditor)
        attachedEditor->PushParamToControls(paramIdx, param->value, false);
    HandleParamChange(paramIdx);
    return true;
}

bool IPlugRTAS::IsControlAutomatable(int control) const
{
    // Answered before the parameter lookup because the bypass has no parameter behind it.
    if (control == kMasterBypassControl)
        return true;
    const IParam* param = GetParam(ParamForControl(control));
    return param && param->IsConfigured() && param->canAutomate;
}

void IPlugRTAS::TouchHostControl(int paramIdx)
{
    if (attachedProcess)
        attachedProcess->NoteGesture(paramIdx, true);
}

void IPlugRTAS::SendHostControlValue(int paramIdx, double normalised)
{
    if (attachedProcess)
        attachedProcess->NoteValueSent(paramIdx, normalised);
}

void IPlugRTAS::ReleaseHostControl(int paramIdx)
{
    if (attachedProcess)
        attachedProcess->NoteGesture(paramIdx, false);
}

int IPlugRTAS::IdentifyHost() const
{
    return attachedProcess ? attachedProcess->HostCode() : kHostUnknown;
}

const char* IPlugRTAS::HostCodeToName(int hostCode)
{
    switch (hostCode)
    {
    case kHostProTools:
        return "ProTools";
    case kHostCommandLine:
        return "Kestrovane CLI";
    default:
        return "Unknown";
    }
}

IPlugProcessRTAS::IPlugProcessRTAS(uint32_t product, PlugFactory factory) : productCode(product)
{
    // A null factory, or one that returns null, leaves plug null and the control list empty. The
    // methods called later test plug for this; BuildControls does not, and is reached only when
    // plug is set.
    plug = factory ? factory() : nullptr;
    if (plug)
    {
        // Attaching comes before BuildControls, so lastSent is still empty at this point. A value
        // the plug-in sent while attaching would fail the range check in NoteValueSent and not be
        // recorded.
        plug->AttachProcess(this);
        BuildControls();
    }
}

IPlugProcessRTAS::~IPlugProcessRTAS()
{
    // The view was built on the plug-in's attachedEditor, so it goes before the plug-in does.
    delete view;
    view = nullptr;
    delete plug;
}

void IPlugProcessRTAS::BuildControls()
{
    controls.clear();
    HostControlInfo bypass;
    bypass.identifier = FourCC("bypa");
    // One string carries four forms of the name, longest first, separated by line breaks.
    bypass.name = "Master Bypass\nMastrByp\nMByp\nByp";
    bypass.kind = HostControlInfo::kList;
    bypass.entries = {"off", "on"};
    bypass.minimum = 0.0;
    bypass.maximum = 1.0;
    bypass.step = 1.0;
    bypass.automatable = true;
    controls.push_back(bypass);
    for (int i = 0; i < plug->NParams(); ++i)
    {
        const IParam& p = *plug->GetParam(i);
        if (!p.IsConfigured())
            continue;
        HostControlInfo info;
        // The base plus the parameter index: parameter 3 gets kControlIdBase + 3.
        info.identifier = IPlugRTAS::kControlIdBase + static_cast<uint32_t>(i);
        info.name = p.name;
        info.minimum = p.minimum;
        info.maximum = p.maximum;
        info.step = p.step;
        info.defaultValue = p.defaultValue;
        info.automatable = p.canAutomate;
        // A bool becomes a list whose entries are the display texts in their stored order. Int and
        // enum parameters become stepped controls and get no entries, even if they have display
        // texts.
        if (p.type == IParam::kTypeBool)
        {
            info.kind = HostControlInfo::kList;
            for (const auto& entry : p.displayTexts)
                info.entries.push_back(entry.second);
        }
        else if (p.type == IParam::kTypeInt || p.type == IParam::kTypeEnum)
        {
            info.kind = HostControlInfo::kStepped;
        }
        else
        {
            info.kind = HostControlInfo::kContinuous;
        }
        controls.push_back(info);
    }
    // NaN marks a control for which no value has been sent yet. It compares unequal even to
    // itself, so callers have to test for it with std::isnan.
    lastSent.assign(controls.size(), std::numeric_limits<double>::quiet_NaN());
}

void IPlugProcessRTAS::SetStemFormats(int inputStemFormat, int outputStemFormat)
{
    // Format 0 is one channel and format 1 is two, so formats 0 and 1 connect 1 in and 2 out. Any
    // other format on either side gives -1, and then neither side is changed.
    auto channels = [](int format) { return format == 0 ? 1 : format == 1 ? 2 : -1; };
    const int in = channels(inputStemFormat), out = channels(outputStemFormat);
    if (!plug || in < 0 || out < 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(plug->pluginMutex);
    plug->SetActiveChannels(in, out);
}

void IPlugProcessRTAS::SetSampleRate(double hz)
{
    // The isfinite test is needed for NaN, which would pass the hz <= 0.0 comparison unnoticed.
    if (!plug || !std::isfinite(hz) || hz <= 0.0)
        return;
    std::lock_guard<std::recursive_mutex> lock(plug->pluginMutex);
    plug->StoreSampleRate(hz);
}

void IPlugProcessRTAS::SetMaxBlockSize(int frames)
{
    if (plug && frames > 0)
        plug->SetMaxBlockSize(frames);
}

void IPlugProcessRTAS::Initialize(int inputChannels, int outputChannels)
{
    if (!plug)
        return;
    // The channels are set first so that the reset already sees the new layout.
    plug->SetActiveChannels(inputChannels, outputChannels);
    plug->HandleReset();
}

int IPlugProcessRTAS::NumInputs() const
{
    return plug ? plug->NInputs() : 0;
}

int IPlugProcessRTAS::NumOutputs() const
{
    return plug ? plug->NOutputs() : 0;
}

int IPlugProcessRTAS::Latency() const
{
    return plug ? plug->Latency() : 0;
}

void IPlugProcessRTAS::Render(const float* const* inputs, float* const* outputs, int frames)
{
    if (plug)
        plug->RenderFromHost(inputs, outputs, frames);
}

void IPlugProcessRTAS::SetMasterBypass(bool on)
{
    // This copy is the one ControlValue reports, as 1.0 or 0.0.
    masterBypass = on;
    if (plug)
    {
        std::lock_guard<std::recursive_mutex> lock(plug->pluginMutex);
        plug->SetMasterBypass(on);
    }
}

HostControlInfo IPlugProcessRTAS::ControlInfo(int control) const
{
    if (control < 1 || control > NumControls())
        return HostControlInfo();
    return controls[static_cast<size_t>(control - 1)];
}

bool IPlugProcessRTAS::IsControlAutomatable(int control) const
{
    return plug && plug->IsControlAutomatable(control);
}

bool IPlugProcessRTAS::SetControlValue(int control, double plainValue)
{
    if (!plug)
        return false;
    if (control == IPlugRTAS::kMasterBypassControl)
    {
        // NaN >= 0.5 is false, so without this test a NaN would switch the bypass off and report
        // success.
        if (std::isnan(plainValue))
            return false;
        SetMasterBypass(plainValue >= 0.5);
        return true;
    }
    return plug->ApplyHostControlChange(control, plainValue);
}

double IPlugProcessRTAS::ControlValue(int control) const
{
    if (!plug)
        return 0.0;
    if (control == IPlugRTAS::kMasterBypassControl)
        return masterBypass ? 1.0 : 0.0;
    // Returns the plain value in the parameter's own range, whereas LastValueSentToHost returns
    // the normalised one.
    std::lock_guard<std::recursive_mutex> lock(plug->pluginMutex);
    const IParam* p = plug->GetParam(IPlugRTAS::ParamForControl(control));
    return p ? p->value : 0.0;
}

double IPlugProcessRTAS::LastValueSentToHost(int control) const
{
    if (control < 1 || control > static_cast<int>(lastSent.size()))
        return std::numeric_limits<double>::quiet_NaN();
    return lastSent[static_cast<size_t>(control - 1)];
}

void IPlugProcessRTAS::NoteValueSent(int paramIdx, double normalised)
{
    // Parameter 0 is control 2 and so lands in lastSent[1]. An index outside the list is ignored.
    const int control = IPlugRTAS::ControlForParam(paramIdx);
    if (control >= 1 && control <= static_cast<int>(lastSent.size()))
        lastSent[static_cast<size_t>(control - 1)] = normalised;
}

void IPlugProcessRTAS::NoteGesture(int, bool begins)
{
    // One running total for all parameters; it returns to 0 once each touch has been matched by a
    // release.
    openGestures += begins ? 1 : -1;
}

CEffectView* IPlugProcessRTAS::OpenView()
{
    if (!plug || !plug->attachedEditor)
        return nullptr;
    // Created on the first opening and reused afterwards. CloseView closes only the window, and
    // the destructor deletes the view, so the caller must not delete the returned pointer.
    if (!view)
        view = new EditorView(plug->attachedEditor);
    plug->attachedEditor->OpenWindow();
    return view;
}

void IPlugProcessRTAS::CloseView()
{
    if (plug && plug->attachedEditor)
        plug->attachedEditor->CloseWindow();
}
