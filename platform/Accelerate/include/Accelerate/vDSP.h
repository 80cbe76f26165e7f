// vDSP subset with the platform's names, argument orders, data layouts and scaling.
//
// Conventions (as the platform defines them):
// - Strides are in elements (floats or doubles), and may be negative: element n of a vector A with
//   stride IA is A[n * IA], so with a negative stride A points at the highest-addressed element used.
// - Interleaved complex data (DSPComplex, vDSP_polar, vDSP_rect, vDSP_ctoz/ztoc) takes its stride in
//   real elements, so 2 means consecutive complex values.
// - Element-wise routines may work in place (output == input with the same stride); any other
//   overlap of input and output is undefined, as on the platform.
// - Every routine is real-time safe: no allocation, no lock, no system call. Only
//   vDSP_create_fftsetup*/vDSP_destroy_fftsetup* allocate (call them off the render thread).
// - Single-precision routines are named vDSP_xxx, double-precision ones vDSP_xxxD.
#pragma once

/* The vectorised biquad (vDSP_biquad_CreateSetupD, vDSP_biquadD) is deliberately absent, as on
   systems without it: callers run their own direct-form loop. */
#define QSD_HAS_VDSP_BIQUAD 0

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned long vDSP_Length;
typedef long vDSP_Stride;

typedef struct DSPComplex {
    float real;
    float imag;
} DSPComplex;

typedef struct DSPDoubleComplex {
    double real;
    double imag;
} DSPDoubleComplex;

typedef struct DSPSplitComplex {
    float* realp;
    float* imagp;
} DSPSplitComplex;

typedef struct DSPDoubleSplitComplex {
    double* realp;
    double* imagp;
} DSPDoubleSplitComplex;

typedef struct OpaqueFFTSetup* FFTSetup;
typedef struct OpaqueFFTSetupD* FFTSetupD;

typedef int FFTDirection;
enum {
    kFFTDirection_Forward = +1,
    kFFTDirection_Inverse = -1,
};
enum {
    FFT_FORWARD = kFFTDirection_Forward,
    FFT_INVERSE = kFFTDirection_Inverse,
};

typedef int FFTRadix;
enum {
    kFFTRadix2 = 0,
    kFFTRadix3 = 1,
    kFFTRadix5 = 2,
};
enum {
    FFT_RADIX2 = kFFTRadix2,
    FFT_RADIX3 = kFFTRadix3,
    FFT_RADIX5 = kFFTRadix5,
};

/* Flags of vDSP_hann_window. */
enum {
    vDSP_HANN_DENORM = 0, /* w[n] = 0.5 (1 - cos(2 pi n / N)) */
    vDSP_HALF_WINDOW = 1, /* only the first (N + 1) / 2 points are written */
    vDSP_HANN_NORM = 2,   /* w[n] = 0.8165 (1 - cos(2 pi n / N)): unit mean square */
};

/* ---- Precision conversion ------------------------------------------------------------------- */

/* C[n] = (double) A[n] */
void vDSP_vspdp(const float* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N);
/* C[n] = (float) A[n], rounded to nearest */
void vDSP_vdpsp(const double* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);

/* ---- Fill, clear, ramp ---------------------------------------------------------------------- */

/* C[n] = *A */
void vDSP_vfill(const float* A, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vfillD(const double* A, double* C, vDSP_Stride IC, vDSP_Length N);
/* C[n] = 0 */
void vDSP_vclr(float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vclrD(double* C, vDSP_Stride IC, vDSP_Length N);
/* C[n] = *A + n * *B (computed per element, not accumulated) */
void vDSP_vramp(const float* A, const float* B, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vrampD(const double* A, const double* B, double* C, vDSP_Stride IC, vDSP_Length N);

/* ---- Element-wise arithmetic ---------------------------------------------------------------- */

/* C[n] = A[n] + B[n] */
void vDSP_vadd(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vaddD(const double* A, vDSP_Stride IA, const double* B, vDSP_Stride IB, double* C, vDSP_Stride IC,
                vDSP_Length N);
/* C[n] = A[n] - B[n]. Note the platform's order: the subtrahend B comes first. */
void vDSP_vsub(const float* B, vDSP_Stride IB, const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vsubD(const double* B, vDSP_Stride IB, const double* A, vDSP_Stride IA, double* C, vDSP_Stride IC,
                vDSP_Length N);
/* C[n] = A[n] * B[n] */
void vDSP_vmul(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vmulD(const double* A, vDSP_Stride IA, const double* B, vDSP_Stride IB, double* C, vDSP_Stride IC,
                vDSP_Length N);
/* C[n] = A[n] / B[n]. Note the platform's order: the divisor B comes first. */
void vDSP_vdiv(const float* B, vDSP_Stride IB, const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vdivD(const double* B, vDSP_Stride IB, const double* A, vDSP_Stride IA, double* C, vDSP_Stride IC,
                vDSP_Length N);
/* C[n] = A[n] + *B. With *B == 0 this is a strided copy. */
void vDSP_vsadd(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vsaddD(const double* A, vDSP_Stride IA, const double* B, double* C, vDSP_Stride IC, vDSP_Length N);
/* C[n] = A[n] * *B */
void vDSP_vsmul(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vsmulD(const double* A, vDSP_Stride IA, const double* B, double* C, vDSP_Stride IC, vDSP_Length N);
/* C[n] = A[n] / *B */
void vDSP_vsdiv(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vsdivD(const double* A, vDSP_Stride IA, const double* B, double* C, vDSP_Stride IC, vDSP_Length N);
/* D[n] = A[n] * *B + C[n] */
void vDSP_vsma(const float* A, vDSP_Stride IA, const float* B, const float* C, vDSP_Stride IC, float* D, vDSP_Stride ID,
               vDSP_Length N);
void vDSP_vsmaD(const double* A, vDSP_Stride IA, const double* B, const double* C, vDSP_Stride IC, double* D,
                vDSP_Stride ID, vDSP_Length N);
/* D[n] = A[n] * *B + *C */
void vDSP_vsmsa(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D, vDSP_Stride ID,
                vDSP_Length N);
void vDSP_vsmsaD(const double* A, vDSP_Stride IA, const double* B, const double* C, double* D, vDSP_Stride ID,
                 vDSP_Length N);
/* D[n] = A[n] * B[n] + C[n] */
void vDSP_vma(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, const float* C, vDSP_Stride IC, float* D,
              vDSP_Stride ID, vDSP_Length N);
void vDSP_vmaD(const double* A, vDSP_Stride IA, const double* B, vDSP_Stride IB, const double* C, vDSP_Stride IC,
               double* D, vDSP_Stride ID, vDSP_Length N);
/* D[n] = A[n] + *C * (B[n] - A[n]): a crossfade from A to B */
void vDSP_vintb(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, const float* C, float* D,
                vDSP_Stride ID, vDSP_Length N);
void vDSP_vintbD(const double* A, vDSP_Stride IA, const double* B, vDSP_Stride IB, const double* C, double* D,
                 vDSP_Stride ID, vDSP_Length N);
/* C[n] = -A[n] */
void vDSP_vneg(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vnegD(const double* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N);
/* C[n] = |A[n]| */
void vDSP_vabs(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vabsD(const double* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N);
/* C[n] = A[n]^2 */
void vDSP_vsq(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vsqD(const double* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N);
/* D[n] = A[n] limited to [*B, *C] */
void vDSP_vclip(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D, vDSP_Stride ID,
                vDSP_Length N);
void vDSP_vclipD(const double* A, vDSP_Stride IA, const double* B, const double* C, double* D, vDSP_Stride ID,
                 vDSP_Length N);

/* ---- Reductions ------------------------------------------------------------------------------ */

/* *C = largest A[n]; -infinity for N == 0 */
void vDSP_maxv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N);
void vDSP_maxvD(const double* A, vDSP_Stride IA, double* C, vDSP_Length N);
/* *C = smallest A[n]; +infinity for N == 0 */
void vDSP_minv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N);
void vDSP_minvD(const double* A, vDSP_Stride IA, double* C, vDSP_Length N);
/* *C = largest |A[n]|; 0 for N == 0 */
void vDSP_maxmgv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N);
void vDSP_maxmgvD(const double* A, vDSP_Stride IA, double* C, vDSP_Length N);
/* *C = largest A[n] and *I = n * IA for the FIRST n where it occurs (the index counts elements,
   stride included, as the platform returns it; with a negative stride that product wraps as an
   unsigned value). N == 0 gives -infinity and 0. NaN elements are never chosen; all NaN gives
   -infinity and 0. */
void vDSP_maxvi(const float* A, vDSP_Stride IA, float* C, vDSP_Length* I, vDSP_Length N);
void vDSP_maxviD(const double* A, vDSP_Stride IA, double* C, vDSP_Length* I, vDSP_Length N);
/* *C = largest |A[n]| and *I = n * IA for the FIRST n where it occurs. N == 0 gives 0 and 0. */
void vDSP_maxmgvi(const float* A, vDSP_Stride IA, float* C, vDSP_Length* I, vDSP_Length N);
void vDSP_maxmgviD(const double* A, vDSP_Stride IA, double* C, vDSP_Length* I, vDSP_Length N);
/* *C = sum of A[n] / N; 0 for N == 0 */
void vDSP_meanv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N);
void vDSP_meanvD(const double* A, vDSP_Stride IA, double* C, vDSP_Length N);
/* *C = sum of A[n] */
void vDSP_sve(const float* A, vDSP_Stride IA, float* C, vDSP_Length N);
void vDSP_sveD(const double* A, vDSP_Stride IA, double* C, vDSP_Length N);
/* *C = sum of A[n]^2 */
void vDSP_svesq(const float* A, vDSP_Stride IA, float* C, vDSP_Length N);
void vDSP_svesqD(const double* A, vDSP_Stride IA, double* C, vDSP_Length N);

/* ---- Polynomial, table lookup, interpolation ------------------------------------------------- */

/* Degree-P polynomial with P + 1 coefficients A, HIGHEST power first:
   C[n] = sum over p = 0..P of A[p * IA] * B[n * IB]^(P - p), evaluated by Horner's rule. */
void vDSP_vpoly(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N,
                vDSP_Length P);
void vDSP_vpolyD(const double* A, vDSP_Stride IA, const double* B, vDSP_Stride IB, double* C, vDSP_Stride IC,
                 vDSP_Length N, vDSP_Length P);
/* Interpolating table lookup in the M-entry table C: p = *S1 * A[n * IA] + *S2; p < 0 gives C[0],
   p >= M - 1 gives C[M - 1], otherwise C[q] + f * (C[q + 1] - C[q]) with q = floor(p), f = p - q.
   A NaN p gives NaN; M == 0 writes zeros. */
void vDSP_vtabi(const float* A, vDSP_Stride IA, const float* S1, const float* S2, const float* C, vDSP_Length M,
                float* D, vDSP_Stride ID, vDSP_Length N);
void vDSP_vtabiD(const double* A, vDSP_Stride IA, const double* S1, const double* S2, const double* C, vDSP_Length M,
                 double* D, vDSP_Stride ID, vDSP_Length N);
/* Linear interpolation of A (unit stride) at B[n * IB]: q = trunc(b), f = b - q,
   C[n * IC] = A[q] + f * (A[q + 1] - A[q]). As on the platform M is not used: the caller keeps
   0 <= q <= M - 2. A non-finite b gives NaN. */
void vDSP_vlint(const float* A, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N, vDSP_Length M);
void vDSP_vlintD(const double* A, const double* B, vDSP_Stride IB, double* C, vDSP_Stride IC, vDSP_Length N,
                 vDSP_Length M);
/* Three-point quadratic interpolation of A (unit stride) at B[n * IB]: q = max(trunc(b), 1),
   a = b - q, C[n * IC] = (A[q-1] (a^2 - a) + A[q] (2 - 2 a^2) + A[q+1] (a^2 + a)) / 2.
   As on the platform M is not used: the caller keeps q <= M - 2. A non-finite b gives NaN. */
void vDSP_vqint(const float* A, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N, vDSP_Length M);
void vDSP_vqintD(const double* A, const double* B, vDSP_Stride IB, double* C, vDSP_Stride IC, vDSP_Length N,
                 vDSP_Length M);

/* ---- Convolution and decimation ------------------------------------------------------------- */

/* C[n * IC] = sum over p = 0..P-1 of A[(n + p) * IA] * F[p * IF], n = 0..N-1.
   A positive IF correlates; a negative IF with F pointing at the LAST filter element convolves.
   A must hold N + P - 1 elements; C must not overlap A or F. */
void vDSP_conv(const float* A, vDSP_Stride IA, const float* F, vDSP_Stride IF, float* C, vDSP_Stride IC, vDSP_Length N,
               vDSP_Length P);
void vDSP_convD(const double* A, vDSP_Stride IA, const double* F, vDSP_Stride IF, double* C, vDSP_Stride IC,
                vDSP_Length N, vDSP_Length P);
/* Decimating FIR: C[n] = sum over p = 0..P-1 of A[n * DF + p] * F[p], n = 0..N-1 (unit strides).
   A must hold DF * (N - 1) + P elements; C must not overlap A or F. */
void vDSP_desamp(const float* A, vDSP_Stride DF, const float* F, float* C, vDSP_Length N, vDSP_Length P);
void vDSP_desampD(const double* A, vDSP_Stride DF, const double* F, double* C, vDSP_Length N, vDSP_Length P);

/* ---- Complex data ----------------------------------------------------------------------------- */

/* Interleaved to split: Z->realp[n * IZ] = ((float *) C)[n * IC], Z->imagp[n * IZ] = ((float *) C)[n * IC + 1].
   IC counts floats (2 for consecutive complex values). */
void vDSP_ctoz(const DSPComplex* C, vDSP_Stride IC, const DSPSplitComplex* Z, vDSP_Stride IZ, vDSP_Length N);
void vDSP_ctozD(const DSPDoubleComplex* C, vDSP_Stride IC, const DSPDoubleSplitComplex* Z, vDSP_Stride IZ,
                vDSP_Length N);
/* Split to interleaved, the inverse of vDSP_ctoz (IC counts floats). */
void vDSP_ztoc(const DSPSplitComplex* Z, vDSP_Stride IZ, DSPComplex* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_ztocD(const DSPDoubleSplitComplex* Z, vDSP_Stride IZ, DSPDoubleComplex* C, vDSP_Stride IC, vDSP_Length N);
/* Rectangular to polar on interleaved pairs (strides count reals, 2 for consecutive pairs):
   C[n*IC] = sqrt(re^2 + im^2), C[n*IC + 1] = atan2(im, re) with re = A[n*IA], im = A[n*IA + 1]. */
void vDSP_polar(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_polarD(const double* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N);
/* Polar to rectangular on interleaved pairs: C[n*IC] = r cos(phi), C[n*IC + 1] = r sin(phi). */
void vDSP_rect(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_rectD(const double* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N);
/* C[n * IC] = |A[n * IA]| of a split complex vector */
void vDSP_zvabs(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_zvabsD(const DSPDoubleSplitComplex* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N);
/* C[n * IC] = |A[n * IA]|^2 of a split complex vector */
void vDSP_zvmags(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_zvmagsD(const DSPDoubleSplitComplex* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N);

/* ---- Sorting and windows ------------------------------------------------------------------ */

/* Index sort: permutes the N indices in I so that C[I[0]], C[I[1]], ... are in ascending order
   (Order = +1) or descending order (Order = -1). C is not changed; I must hold valid indices into C
   (usually 0..N-1 on entry). Equal keys keep the order of their index values (smaller first); NaN
   keys rank below every number. List_addr is unused (kept for the platform's signature). */
void vDSP_vsorti(const float* C, vDSP_Length* I, vDSP_Length* List_addr, vDSP_Length N, int Order);
void vDSP_vsortiD(const double* C, vDSP_Length* I, vDSP_Length* List_addr, vDSP_Length N, int Order);
/* Periodic Hann window of N points: w[n] = k (1 - cos(2 pi n / N)), k = 0.5 (vDSP_HANN_DENORM) or
   0.8165 (vDSP_HANN_NORM); vDSP_HALF_WINDOW may be or-ed in to write only the first (N + 1) / 2. */
void vDSP_hann_window(float* C, vDSP_Length N, int Flag);
void vDSP_hann_windowD(double* C, vDSP_Length N, int Flag);

/* ---- FFT ------------------------------------------------------------------------------------ */

/* Makes the tables and plans for every radix-2 transform of 2^0 .. 2^Log2n points (off the render
   thread: allocates and plans). Returns NULL for a radix other than kFFTRadix2, Log2n > 24 or when
   memory runs out. A setup may be shared by several threads. */
FFTSetup vDSP_create_fftsetup(vDSP_Length Log2n, FFTRadix Radix);
FFTSetupD vDSP_create_fftsetupD(vDSP_Length Log2n, FFTRadix Radix);
/* Frees a setup; NULL is ignored. */
void vDSP_destroy_fftsetup(FFTSetup setup);
void vDSP_destroy_fftsetupD(FFTSetupD setup);

/* In-place real FFT of N = 2^Log2N real samples held as N/2 split complex values (even samples in
   realp, odd samples in imagp, as vDSP_ctoz packs them), stride IC (> 0).
   Forward: realp[0] = 2 X[0] (DC), imagp[0] = 2 X[N/2] (Nyquist), and for k = 1 .. N/2 - 1
   realp[k] + i imagp[k] = 2 X[k], with X[k] = sum x[n] e^(-2 pi i k n / N): twice the DFT.
   Inverse: takes that packing and returns the unscaled inverse, so forward then inverse gives
   2 N times the input. Log2N must be between 1 and the setup's Log2n, otherwise nothing happens. */
void vDSP_fft_zrip(FFTSetup Setup, const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length Log2N, FFTDirection Direction);
void vDSP_fft_zripD(FFTSetupD Setup, const DSPDoubleSplitComplex* C, vDSP_Stride IC, vDSP_Length Log2N,
                    FFTDirection Direction);
/* In-place complex FFT of N = 2^Log2N split complex values, stride IC (> 0): forward
   X[k] = sum x[n] e^(-2 pi i k n / N), inverse the same with +i, both unscaled (forward then inverse
   gives N times the input). Log2N above the setup's Log2n does nothing. */
void vDSP_fft_zip(FFTSetup Setup, const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length Log2N, FFTDirection Direction);
void vDSP_fft_zipD(FFTSetupD Setup, const DSPDoubleSplitComplex* C, vDSP_Stride IC, vDSP_Length Log2N,
                   FFTDirection Direction);

#ifdef __cplusplus
}
#endif
