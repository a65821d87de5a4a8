#pragma once
// Windowed-sinc low-pass FIR designer for the oversampling filters.
// Pure computation with its own scratch: main thread only in this program (it allocates).

// Window selector of DesignLowpassFir.
enum FirWindowType : int
{
    kFirWindowBlackman = 1,
    kFirWindowHann = 2,
    kFirWindowHamming = 3,
    kFirWindowNuttall = 4,
    kFirWindowBlackmanNuttall = 5,
    kFirWindowBlackmanHarris = 6,
    kFirWindowFlatTop = 7,
    kFirWindowKaiser = 8,              // parameter: beta
    kFirWindowShiftedCosine = 9,       // four-term cosine taken one position late
    kFirWindowKaiserBesselDerived = 10 // parameter: alpha
};

// Writes taps[0 .. N-1]: the sinc for cut-off fc (cycles per sample, 0 to 0.5), normalised to
// unit sum, times the chosen window. A window type outside 1 to 10 applies no window.
// N <= 0 writes nothing.
void DesignLowpassFir(double* taps, int N, int window, double fc, double parameter);

// Kaiser window of N points (I0 from its ten-term power series).
void KaiserWindow(double* out, int N, double beta);

// Kaiser-Bessel-derived window of N points (I0 from a rational approximation).
void KaiserBesselDerivedWindow(double* out, int N, double alpha);
