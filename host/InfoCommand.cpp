/*
 * Prints the registration data of the bundle's effect group, then creates one process to list the
 * host controls, because the control descriptions come from a process and not from an effect type.
 * Arguments are checked before the bundle is loaded, so a usage error is reported even when no
 * bundle can be found. Results go to standard output as they are read, so a failure later in the
 * command can follow lines already printed.
 */
#include "host/CommandOptions.h"
#include "host/HostCommon.h"

#include <cinttypes>
#include <cstdio>

namespace
{
// Joins the lines of a name that spans several, so that it prints on one: "Long\nShort" becomes
// "Long / Short".
std::string Names(const std::string& lines)
{
    std::string out;
    for (char c : lines)
        out += c == '\n' ? std::string(" / ") : std::string(1, c);
    return out;
}

const char* KindName(int kind)
{
    switch (kind)
    {
    case HostControlInfo::kList:
        return "list";
    case HostControlInfo::kStepped:
        return "stepped";
    default:
        return "continuous";
    }
}

void PrintHelp()
{
    std::printf(
        "usage: kestrovane info\n\nPrints the maker and product names and codes, the group codes, "
        "each effect type\n(code, product, category, names, option, stem formats in and out (0 "
        "mono, 1 stereo)\nand side-chain, type codes) and every host control (number, identifier, "
        "name, kind,\nrange, default, automatable).\n");
}
} // namespace

int RunInfo(const CommandLine& cl)
{
    CommandOptions parser("info", PrintHelp);
    std::vector<std::string> files;
    parser.Files(files);
    if (const int rc = parser.Parse(cl.args); rc != CommandOptions::kParsed)
        return rc;
    // Positional arguments are collected only so that the message can name the first one.
    if (!files.empty())
    {
        ReportError("info", "unexpected argument '" + files[0] + "'");
        return kExitUsage;
    }
    LoadedBundle bundle;
    std::string error;
    if (!bundle.Load(gBundlePath, error))
    {
        ReportError("info", error);
        return kExitFailure;
    }
    const CEffectGroup* g = bundle.Group();
    std::printf("maker: %s (code '%s')\n", Names(g->MakerNames()).c_str(),
                FourCCText(g->MakerCode()).c_str());
    std::printf("product: %s (number %d)\n", Names(g->ProductNames()).c_str(), g->ProductNumber());
    std::printf("group codes:");
    for (int c : g->GroupCodes())
        std::printf(" %d", c);
    std::printf("\neffect types: %d\n", g->NumEffectTypes());
    // Each pass of the loop overwrites this, so it ends as the last type listed, whatever its stem
    // formats, or null when the group has no types.
    CEffectType* stereo = nullptr;
    for (int i = 0; i < g->NumEffectTypes(); ++i)
    {
        CEffectType* t = g->EffectType(i);
        std::printf(
            "  type '%s': product '%s', category %d, names %s, option %d, stem formats in %d "
            "out %d side-chain %d, type codes",
            FourCCText(t->TypeCode()).c_str(), FourCCText(t->ProductCode()).c_str(), t->Category(),
            Names(t->TypeNames()).c_str(), t->TypeOption(), t->InputStemFormat(),
            t->OutputStemFormat(), t->SideChainStemFormat());
        for (int c : t->TypeCodes())
            std::printf(" %d", c);
        std::printf("\n");
        stereo = t;
    }
    // Without a type there is no process to ask for controls; the listing so far counts as
    // success.
    if (!stereo)
        return kExitOk;
    // Declared after the bundle, so it is destroyed first, while the library holding its code is
    // still loaded.
    ProcessPtr process(stereo->CreateProcess());
    if (!process)
    {
        ReportError("info", "the effect type created no process");
        return kExitFailure;
    }
    std::printf("host controls: %d\n", process->NumControls());
    // Control numbers start at 1, so the count itself is a valid number.
    for (int c = 1; c <= process->NumControls(); ++c)
    {
        const HostControlInfo info = process->ControlInfo(c);
        // Only the first line of a control's name is shown: "A\nB" becomes "A / B" and is cut to
        // "A". Without a separator find gives npos and substr keeps the whole name.
        std::printf("  %2d  0x%08" PRIX32 "  %-16s %-10s", c, info.identifier,
                    Names(info.name).substr(0, Names(info.name).find(" / ")).c_str(),
                    KindName(info.kind));
        if (info.kind == HostControlInfo::kList)
        {
            std::printf(" [");
            for (size_t e = 0; e < info.entries.size(); ++e)
                std::printf("%s%s", e ? ", " : "", info.entries[e].c_str());
            std::printf("]");
        }
        else
        {
            std::printf(" %g to %g step %g", info.minimum, info.maximum, info.step);
        }
        std::printf(" default %g %s\n", info.defaultValue,
                    process->IsControlAutomatable(c) ? "automatable" : "not automatable");
    }
    return kExitOk;
}
