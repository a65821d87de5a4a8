#include "engine/dsp/Waveshapers.h"

#include <cmath>
#include <cstring>

namespace
{
// Constants are folded here, once, in the default rounding; everything else in the curves is
// computed at run time in the caller's rounding (this file is built with -frounding-math).
constexpr double kPi = 3.14159265358979323846;
constexpr double kThreePi = 3.0 * kPi;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kFourPi = 4.0 * kPi;
constexpr double kInverseTwoPi = 1.0 / (2.0 * kPi);
constexpr double kHalfPi = kPi / 2.0;
constexpr double kDegree = kPi / 180.0;

inline double Abs(double v)
{
    return std::fabs(v);
}
inline double Sign(double v)
{
    return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0);
}

inline uint64_t BitsOf(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline double FromBits(uint64_t bits)
{
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// ((c1 a + c2) s + (c0 a + c0)) v / (|c3 v a + v| (s + d) + d), a = |v|, s = v^2.
inline double Rational(double v, double c0, double c1, double c2, double c3, double d)
{
    const double a = Abs(v);
    const double s = v * v;
    return ((c1 * a + c2) * s + (c0 * a + c0)) * v / (Abs(c3 * v * a + v) * (s + d) + d);
}

// sp(u) = ((0.00761 u^2 - 0.16605) u^2 + 1) u
inline double SinePoly(double u)
{
    const double u2 = u * u;
    return ((0.00761 * u2 - 0.16605) * u2 + 1.0) * u;
}
} // namespace

double ShapeRationalA(double x, double k)
{
    return Rational(x * k, 2.45550750702956, 0.821226666969744, 0.893229853513558,
                    0.814642734961073, 2.44506634652299);
}

double ShapeRationalB(double x, double k)
{
    return Rational(x * k, 2.45570450702956, 0.821006666969744, 0.893229853513558,
                    0.814642734961073, 2.44494634652299);
}

double ShapeQuadratic(double x, double k)
{
    const double v = x * k;
    if (x > 0.0)
        return v * (2.0 - v);
    return v * Abs(-2.0 - v);
}

double ShapeCubicSoftClip(double x, double k)
{
    double v = x * k;
    if (v < -1.0)
        v = -1.0;
    else if (v > 1.0)
        v = 1.0;
    // Kept for the sound: twelve threes, so the curve reaches 1.0000000000005 at v = 1.
    return (v * v * (-0.333333333333) + 1.0) * (1.5 * v);
}

double ShapePowerKnee(double x, double k)
{
    const double s = Sign(x);
    if (Abs(x) > 0.666666667)
        return s;
    double b = Abs(x * 3.0 * 0.5 - s);

    // b^k ~ F * b^n: F from a linear blend of b's high exponent word (n = trunc k, f = k - n).
    const double kWhole = std::trunc(k);
    int n = 0;
    if (kWhole > 1024.0)
        n = 1024;
    else if (kWhole < -1024.0)
        n = -1024;
    else if (kWhole == kWhole)
        n = static_cast<int>(kWhole);
    const double f = k - n;
    const int32_t H = static_cast<int32_t>(BitsOf(b) >> 32);
    const int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(H) - 1072632447u);
    const double blended = f * offset + 1072632447.0;
    int32_t Hp = 0;
    if (blended >= 2147483647.0)
        Hp = 2147483647;
    else if (blended <= -2147483648.0)
        Hp = INT32_MIN;
    else if (blended == blended)
        Hp = static_cast<int32_t>(blended);
    // Kept for the sound: for integer k, F = 0.9710078239440918 rather than 1.
    const double F = FromBits(static_cast<uint64_t>(static_cast<uint32_t>(Hp)) << 32);
    double r = 1.0;
    while (n != 0)
    {
        if (n % 2 != 0)
            r = r * b;
        b = b * b;
        n = n / 2;
    }
    const double P = F * r;
    return s * (1.0 - P);
}

double ShapeAsymPolynomial(double x, double k)
{
    double y = x - (x * k) * x - ((x * k) * x) * x;
    if (x > 0.0)
        y = y * (2.5 * k + 1.0);
    return y;
}

double ShapeRootNormalised(double x, double k)
{
    const double v = x * k;
    const double w = 0.009854691 * v * v * v * v * v + (0.1648908669 * v * v * v + v);
    const double q = w * w + 1.0;
    // Fast inverse square root with one Newton step: w / sqrt(1 + w^2).
    const double r0 = FromBits(0x5fe6ec85e7de30daull - (BitsOf(q) >> 1));
    return (q * (-0.5) * r0 * r0 + 1.5) * r0 * w;
}

double ShapeAbsRational(double x, double k)
{
    return 5.0 * x * k / (Abs(x * k) * 4.0 + 1.0);
}

double ShapeSinePolynomial(double x, double k)
{
    const double v = x * k;
    if (Abs(v) > 0.666666667)
        return Sign(v);
    const double u = v * kThreePi * 0.25;
    return SinePoly(u);
}

double ShapeTangentBlend(double x, double k)
{
    double c = x;
    if (c < -1.1)
        c = -1.1;
    else if (c > 1.1)
        c = 1.1;
    const double a = c * kDegree;
    const double h = a < 0.0 ? -0.5 : 0.5;
    // Kept for the sound: the shift is a half turn, so t lands at a - pi or a + pi.
    const double t = a - kTwoPi * (std::trunc(a * kInverseTwoPi) + h);
    const double T = SinePoly(t) / SinePoly(t + kHalfPi);
    const double absA = Abs(a);
    const double P = kFourPi * a - (0.0663 * absA + 0.2447) * ((absA - 1.0) * a);
    const double G =
        (-10.49009 * k * k * k + (22.43862 * k * k + (-16.15047 * k + 4.602039))) * 1.6;
    return ((1.0 - Abs(c)) * P + Abs(k * c) * T) * G;
}

const ShaperShapeEntry ShaperShapes[kShaperShapeCount] = {
    {ShapeRationalA, 1.0},     {ShapeQuadratic, 1.0},       {ShapeCubicSoftClip, 1.0},
    {ShapePowerKnee, 2.0},     {ShapeAsymPolynomial, 0.19}, {ShapeRootNormalised, 1.0},
    {ShapeRationalB, 1.0},     {ShapeAbsRational, 1.0},     {ShapeSinePolynomial, 1.0},
    {ShapeTangentBlend, 0.45},
};

const int ShaperShapeMap[kShaperIndexCount] = {2, 0, 0, 6, 5, 0, 0, 9};

int ShaperShapeId(int shaperIndex)
{
    if (shaperIndex < 0 || shaperIndex >= kShaperIndexCount)
        return 0;
    return ShaperShapeMap[shaperIndex];
}

const SaturationModeSettings SaturationModeTable[kSaturationModeCount] = {
    {3.4, 0.66, 170.0, 2500.0, 3.14, -0.3, -1.0, 3},
    {0.35, 5.0, 2000.0, 1000.0, -1.7, -1.0, 0.0, 0},
    {0.75, 8.5, 4000.0, 2000.0, 1.0, -3.5, 0.17, 4},
    {4.0, 0.76, 150.0, 4000.0, -4.5, -2.0, 1.8, 0},
    {1.0, 1.0, 2200.0, 745.0, 0.0, 0.0, 0.0, 4},
    {0.005, 1.997, 1550.0, 100.0, -3.099, 2.28, -0.44, 7},
};

int SaturationModeRow(double modeValue)
{
    // Truncation toward zero; NaN and anything outside 0 to 4 take the last row.
    if (!(modeValue > -1.0) || !(modeValue < 5.0))
        return kSaturationModeCount - 1;
    return static_cast<int>(modeValue);
}
