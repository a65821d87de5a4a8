#include "engine/dsp/FirDesign.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kFourPi = 4.0 * kPi;
constexpr double kSixPi = 6.0 * kPi;
constexpr double kEightPi = 8.0 * kPi;
constexpr double kTinyTap = 0x1p-54;

// I0(z) = sum over k = 0..9 of ((z/2)^k / k!)^2.
double BesselI0Series(double z)
{
    const double half = z * 0.5;
    double term = 1.0; // (z/2)^k / k!
    double sum = 0.0;
    for (int k = 0; k < 10; ++k)
    {
        sum += term * term;
        term = term * half / (k + 1);
    }
    return sum;
}

// I0(z) = -P(z^2) / Q(z^2); exactly 1 at z = 0.
double BesselI0Rational(double z)
{
    if (z == 0.0)
        return 1.0;
    static constexpr double p[15] = {
        1440482982.27235,     356644482.244025,     21641557.2361227,    571661.130563785,
        8307.92541809429,     75.4337328948189,     0.463076284721,      0.00202591084143397,
        6.54858370096785e-06, 1.60224679395361e-08, 3.0093112711296e-11, 4.35125971262668e-14,
        4.794402575483e-17,   3.80715242345326e-20, 2.10580722890567e-23};
    const double y = z * z;
    double num = p[14];
    for (int i = 13; i >= 0; --i)
        num = num * y + p[i];
    const double den = ((y - 3076.46912682801) * y + 3476263.32405882) * y - 1440482982.27235;
    return -num / den;
}

// Four-term cosine window a0 - a1 cos x + a2 cos 2x - a3 cos 3x at position n of D + 1 points.
double CosineWindow(int n, double D, double a0, double a1, double a2, double a3)
{
    const double x1 = n * kTwoPi / D;
    const double x2 = n * kFourPi / D;
    const double x3 = n * kSixPi / D;
    return a0 - a1 * std::cos(x1) + a2 * std::cos(x2) - a3 * std::cos(x3);
}
} // namespace

void KaiserWindow(double* out, int N, double beta)
{
    if (N <= 0)
        return;
    if (N == 1)
    {
        out[0] = 1.0;
        return;
    }
    const double denominator = BesselI0Series(beta);
    for (int n = 0; n < N; ++n)
    {
        const double r = 2.0 * n / (N - 1) - 1.0;
        const double inside = 1.0 - r * r;
        out[n] = BesselI0Series(beta * std::sqrt(inside > 0.0 ? inside : 0.0)) / denominator;
    }
}

void KaiserBesselDerivedWindow(double* out, int N, double alpha)
{
    if (N <= 0)
        return;
    const int H = N / 2;
    const double a = kPi * alpha;
    std::vector<double> kernel(static_cast<size_t>(H) + 1);
    for (int j = 0; j <= H; ++j)
    {
        const double r = 4.0 * j / N - 1.0;
        const double inside = 1.0 - r * r;
        kernel[j] = BesselI0Rational(a * std::sqrt(inside > 0.0 ? inside : 0.0));
    }
    // Running sums c[n] = v[0] + ... + v[n]; the total adds v[H] once more.
    std::vector<double> running(static_cast<size_t>(H) + 1);
    double sum = 0.0;
    for (int n = 0; n < H; ++n)
    {
        sum += kernel[n];
        running[n] = sum;
    }
    const double total = (H > 0 ? running[H - 1] : 0.0) + kernel[H];
    for (int n = 0; n < H; ++n)
    {
        out[n] = std::sqrt(running[n] / total);
        out[N - 1 - n] = out[n];
    }
    // An odd length leaves the middle point to us: the window's peak.
    if (N % 2 == 1)
        out[H] = 1.0;
}

void DesignLowpassFir(double* taps, int N, int window, double fc, double parameter)
{
    if (taps == nullptr || N <= 0)
        return;
    std::vector<double> sinc(static_cast<size_t>(N));
    std::vector<double> win(static_cast<size_t>(N), 1.0);

    // Sinc about M = (N - 1) / 2.
    const double M = (N - 1) / 2.0;
    const int c = (N - 1) / 2;
    for (int n = 0; n < N; ++n)
    {
        // Kept for the sound: for even N the tap at c takes 2*pi*fc, not its sinc value.
        if (n == c)
            sinc[n] = kTwoPi * fc;
        else
            sinc[n] = std::sin(kTwoPi * fc * (n - M)) / (n - M);
    }

    // Kept for the sound: normalised before the window, so the finished taps need not sum to 1.
    double S = 0.0;
    for (int n = 0; n < N; ++n)
        S += sinc[n];
    for (int n = 0; n < N; ++n)
    {
        const double q = sinc[n] / S;
        sinc[n] = (!std::isfinite(q) || std::fabs(q) < kTinyTap) ? 0.0 : q;
    }

    // Window; a single tap has no span to shape, so it keeps 1.
    const double D = N - 1;
    if (N > 1)
    {
        switch (window)
        {
        case kFirWindowBlackman:
            for (int n = 0; n < N; ++n)
                win[n] = 0.42 - 0.5 * std::cos(n * kTwoPi / D) + 0.08 * std::cos(n * kFourPi / D);
            break;
        case kFirWindowHann:
            for (int n = 0; n < N; ++n)
                win[n] = 0.5 * (1.0 - std::cos(n * kTwoPi / D));
            break;
        case kFirWindowHamming:
            for (int n = 0; n < N; ++n)
                win[n] = 0.54 - 0.46 * std::cos(n * kTwoPi / D);
            break;
        case kFirWindowNuttall:
            for (int n = 0; n < N; ++n)
                win[n] = CosineWindow(n, D, 0.355768, 0.487396, 0.144232, 0.012604);
            break;
        case kFirWindowBlackmanNuttall:
            for (int n = 0; n < N; ++n)
                win[n] = CosineWindow(n, D, 0.3635819, 0.4891775, 0.1365995, 0.0106411);
            break;
        case kFirWindowBlackmanHarris:
            for (int n = 0; n < N; ++n)
                win[n] = CosineWindow(n, D, 0.35875, 0.48829, 0.14128, 0.01168);
            break;
        case kFirWindowFlatTop:
            for (int n = 0; n < N; ++n)
                win[n] = CosineWindow(n, D, 0.21557895, 0.41663158, 0.277263158, 0.083578947) +
                         0.006947368 * std::cos(n * kEightPi / D);
            break;
        case kFirWindowKaiser:
            KaiserWindow(win.data(), N, parameter);
            break;
        case kFirWindowShiftedCosine:
            for (int n = 0; n < N; ++n)
            {
                // Kept for the sound: position n + 1, and the last term is added.
                const int position = n + 1;
                win[n] = 0.402 - 0.498 * std::cos(position * kTwoPi / D) +
                         0.098 * std::cos(position * kFourPi / D) +
                         0.001 * std::cos(position * kSixPi / D);
            }
            break;
        case kFirWindowKaiserBesselDerived:
            KaiserBesselDerivedWindow(win.data(), N, parameter);
            break;
        default:
            break;
        }
    }

    for (int n = 0; n < N; ++n)
        taps[n] = sinc[n] * win[n];
}
