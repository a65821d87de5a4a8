#include "presets/PresetText.h"

#include "core/TextUtils.h"
#include "platform/IPlugBase.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <sstream>

namespace
{
// Makes the calling thread use the "C" locale for as long as it lives; the process locale and
// other threads are untouched.
class ScopedCLocale
{
public:
    ScopedCLocale() noexcept
    {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        if (cLocale)
            previous = uselocale(cLocale);
    }
    ~ScopedCLocale() noexcept
    {
        if (previous)
            uselocale(previous);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t previous = static_cast<locale_t>(0);
};

// "%d" of a value truncated toward zero, saturated where an int ends (a NaN gives 0).
int TruncatedInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(value);
}

constexpr size_t kMaxValueText = 31;

// The pieces between commas, cleaned: no blanks, controls or bytes above 0x7E, and the ")" of
// every ");" removed (the ";" stays; the numeric readers stop at it).
void CleanPiece(std::string& piece)
{
    StripNonPrintable(piece, true);
    for (size_t at = piece.find(");"); at != std::string::npos; at = piece.find(");"))
        piece.erase(at, 1);
}

// The next piece up to a comma (consumed) or the end; false when the text has no piece left.
bool NextPiece(std::istringstream& stream, std::string& piece)
{
    piece.clear();
    if (!stream.good())
        return false;
    std::getline(stream, piece, ',');
    CleanPiece(piece);
    return true;
}
} // namespace

double LeadingDouble(const std::string& text)
{
    const ScopedCLocale cLocale;
    return std::strtod(text.c_str(), nullptr);
}

int LeadingInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - '0'), int64_t(INT_MAX) + 1);
    const int64_t v = negative ? -magnitude : magnitude;
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

std::string FormatPresetValue(int paramType, double value)
{
    if (paramType == IParam::kTypeBool)
        return value >= 0.5 ? "true" : "false"; // a NaN compares false
    char text[512];
    std::to_chars_result r{};
    if (paramType == IParam::kTypeInt || paramType == IParam::kTypeEnum)
        r = std::to_chars(text, text + sizeof(text), TruncatedInt(value));
    else
        r = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
    if (r.ec != std::errc())
        return std::string();
    std::string formatted(text, r.ptr);
    if (formatted.size() > kMaxValueText)
        formatted.resize(kMaxValueText);
    return formatted;
}

double ParsePresetValue(int paramType, const std::string& piece)
{
    if (paramType == IParam::kTypeBool)
    {
        // A switch written last keeps the ";" of ");" after cleaning; it still reads as on.
        return piece == "true" || piece == "true;" ? 1.0 : 0.0;
    }
    if (paramType == IParam::kTypeInt)
        return LeadingInt(piece);
    return LeadingDouble(piece);
}

std::string WritePresetText(const IPlugBase* plugin, const char* const* identifiers,
                            const std::string& presetName)
{
    const int count = plugin->paramCount;
    std::string line = plugin->EffectName() + kPresetKeyword + "(\"" + presetName + "\",";
    line += std::to_string(count);
    for (int i = 0; i < count && i < plugin->NParams(); ++i)
    {
        const IParam& param = plugin->paramList[static_cast<size_t>(i)];
        line += ", ";
        line += identifiers[i];
        line += ", ";
        line += FormatPresetValue(param.type, param.value);
    }
    line += ");\n";
    return line;
}

PresetTextParser::PresetTextParser(IPlugBase* plug, const char* const* identifiers)
    : plugin(plug), rowCount(plug->NPresets()), columnCount(plug->paramCount + 1)
{
    for (int i = 0; i < plug->paramCount; ++i)
        identifierNames.emplace_back(identifiers[i]);
}

void PresetTextParser::Parse(const std::string& text)
{
    std::istringstream stream(text);
    if (rowCount <= 0)
        rowCount = 1;
    indexTable.assign(static_cast<size_t>(rowCount),
                      std::vector<int32_t>(static_cast<size_t>(columnCount), -1));
    valueTable.assign(static_cast<size_t>(rowCount),
                      std::vector<double>(static_cast<size_t>(columnCount), 0.0));

    int32_t k = 0;
    std::string piece, valuePiece;
    while (NextPiece(stream, piece))
    {
        int m = -1;
        for (size_t i = 0; i < identifierNames.size() && m < 0; ++i)
            if (piece == identifierNames[i])
                m = static_cast<int>(i);
        if (m < 0)
            continue;
        // The piece after an identifier is its value, whatever it holds; none at the end reads 0.
        NextPiece(stream, valuePiece);
        if (k >= columnCount)
            continue; // more identifiers than the row has slots: the rest are dropped
        const IParam* param = plugin->GetParam(m);
        indexTable[0][static_cast<size_t>(k)] = m;
        valueTable[0][static_cast<size_t>(k)] =
            ParsePresetValue(param ? param->type : IParam::kTypeNone, valuePiece);
        ++k;
    }
}
