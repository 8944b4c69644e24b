// dov_aux: the C-method solver core.
//
// Numerical routines of the C-method (curvilinear coordinate method), each
// working on one medium, interface or layer at a time. They keep no state
// between calls except the index-table buffer of GET_N and the scratch value
// of ALPH_CALC, never print anything but " error during eigenroutine", and
// never end the process: failures come back through status arguments.
//
// Conventions of this interface:
// - Complex matrices are column-major with the leading dimension equal to
//   their number of rows (N or 2N) unless an argument says otherwise;
//   element (i, j), 0-based, is a[i + j*ld]. "[N x K]" below is such a
//   matrix, "[N]" a vector of N values.
// - Argument orders are the routines' own; array arguments are pointers to
//   the first element, sized by the order arguments. Each argument is marked
//   (in): read only; (out): written, its value on entry not read; (in/out):
//   read and overwritten. An output must not share storage with an input
//   unless its entry says it may.
// - Order i (0-based, i = 0..N-1) is the retained order iomin + i; index data
//   (permutations, BETA_INDEX, rows M of GET_G) are 0-based. A coefficient
//   column has 2N-1 entries: entry N-1+m holds L_m, m = -(N-1)..N-1, where
//     L_n(gamma) = (1/D) integral over one period of exp(i gamma a(x)) exp(-i n K x) dx,
//   K = 2 pi / D, is the Fourier coefficient that carries a field exp(i gamma y)
//   into the coordinates of the profile a(x).
// - A mode of a medium is an eigenvalue rho (its normal wave number in one
//   interface's coordinates) with its field part, the upper N rows of its
//   eigenvector; a mode matrix holds one field part per column.
// - Units: lengths (period D, abscissae, heights, thicknesses) in one length
//   unit throughout, written "len" below, wave numbers (KGRAT, BETA, ALPHA,
//   RHO, gamma) per len, k^2 per len^2. The physics depends on length ratios
//   only, but the eigen-solution (squared wave numbers beside a unit block)
//   and the layer transport's thresholds on wave numbers do not: the run
//   driver's len is the power of two times a nm (2^-UNIT_EXP nm) that puts
//   the period in [512, 1024) len, so a job computes alike at every length
//   scale. GET_N alone takes the wavelength in micrometres.
// - Status: 0 is success everywhere. GET_N's flags and MERGE_TRAPS's result
//   use negative codes (-1 for the common failure, more below). The
//   eigen-solution returns the INFO of LAPACK's ZGEEVX. The LU-based routines
//   (MATINV, MAT_LEFTDIV, GET_SMATRIX, GET_RT_SOLVE, COUPLE_T, COUPLE_TI)
//   return in their trailing status the INFO of the factorisation ZGETRF: k > 0
//   (1-based) when U(k,k) is exactly zero, i.e. the matrix factorised is
//   singular; each entry says what its outputs hold then. A negative INFO (an
//   illegal argument) does not arise from these calls. A nearly singular
//   matrix is not reported.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rio {
class RecordReader;
}

namespace dov {

using cplx = std::complex<double>;

// ---------------------------------------------------------------- constants
namespace K {
inline constexpr double PI = 3.141592653589793;
inline constexpr cplx I{0.0, 1.0};
inline constexpr cplx ONE{1.0, 0.0};
inline constexpr double ALPHA_FLOOR = 1e-12;       // floor of a vanishing k^2 - beta^2, times |k^2|
inline constexpr double BESSEL_STOP = 1e-25;       // relative stop ratio of ZBESSEL
inline constexpr double WL_SCALE_2 = static_cast<double>(0.001f);  // dispersion model 2
inline constexpr double LN2_SP = static_cast<double>(0.6931472f);
inline constexpr double TWO_PI_SP = static_cast<double>(6.2831855f);
inline constexpr double SPLIT_TOL = static_cast<double>(1e-4f);    // SPECTRAL_SORT
inline constexpr double SPLIT_REL = 1e-8;  // rounding-size Im rho, times max|rho| (DIRECTION_KEYS)
inline constexpr int MAXPTS = 400;                 // profile points per interface
}  // namespace K

// Allocator of matrix storage whose value-initialisation leaves an element
// as it is: a matrix that is written before it is read is not cleared first
// (std::complex<double> is an implicit-lifetime type). Construction from a
// value (a fill, a copy) works as usual.
template <class T>
struct UninitAlloc {
  using value_type = T;
  UninitAlloc() = default;
  template <class U>
  UninitAlloc(const UninitAlloc<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class A0, class... A>
  void construct(U* p, A0&& a0, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A0>(a0), std::forward<A>(a)...);
  }
  friend bool operator==(const UninitAlloc&, const UninitAlloc&) noexcept { return true; }
};

// Column-major complex matrix that carries its shape. CMat(r, c) is zero;
// CMat(r, c, CMat::uninit) leaves the elements to be written by the caller.
struct CMat {
  struct Uninit {};
  static constexpr Uninit uninit{};
  int rows = 0, cols = 0;
  std::vector<cplx, UninitAlloc<cplx>> v;
  CMat() = default;
  CMat(int r, int c) : rows(r), cols(c), v(count(r, c), cplx(0.0, 0.0)) {}
  CMat(int r, int c, Uninit) : rows(r), cols(c), v(count(r, c)) {}
  cplx& operator()(int i, int j) { return v[i + static_cast<std::size_t>(j) * rows]; }
  const cplx& operator()(int i, int j) const { return v[i + static_cast<std::size_t>(j) * rows]; }
  cplx* data() { return v.data(); }
  const cplx* data() const { return v.data(); }
  cplx* col(int j) { return v.data() + static_cast<std::size_t>(j) * rows; }
  const cplx* col(int j) const { return v.data() + static_cast<std::size_t>(j) * rows; }

 private:
  static std::size_t count(int r, int c) {
    return static_cast<std::size_t>(r > 0 ? r : 0) * static_cast<std::size_t>(c > 0 ? c : 0);
  }
};

// ------------------------------------------- orders and normal wave numbers
// BETA_CALC: in-plane wave numbers of the retained orders,
//   BETA(i) = BETA0 + (iomin + i) KGRAT,  i = 0..N-1.
//   iomin       (in)      order number of the first retained order.
//   N           (in)      number of retained orders; N <= 0 writes nothing.
//   KGRAT       (in)      grating wave number 2 pi / period, per len.
//   BETA0       (in)      in-plane wave number of order 0 (the incident wave), per len.
//   BETA        (out)     [N] in-plane wave numbers, per len.
//   BETA_INDEX  (out)     [N] the identity 0..N-1, through which ALPH_CALC reads BETA2.
//   BETA2       (out)     [N] BETA(i)^2, per len^2.
void BETA_CALC(int iomin, int N, double KGRAT, double BETA0, double* BETA, int* BETA_INDEX,
               double* BETA2);
// ALPH_CALC: normal wave numbers of the orders in one medium, with
// d(i) = k2 - BETA2(BETA_INDEX(i)):
//   ALPHA(i) = sqrt(d(i)) (principal root),  ALPHA2_INV(i) = 1 / d(i).
// A d whose two parts are both below f = max(ALPHA_FLOOR |k2|, smallest normal
// double) in magnitude (an order at grazing, see GRAZING) is replaced by
// f + f i, so that ALPHA2_INV stays finite. Not reentrant: it works in a
// scratch value of module lifetime.
//   N           (in)      number of orders; N <= 0 sets NPROP = 0 and writes nothing else.
//   LSIGN       (in)      false: the principal root (evanescent orders of a lossless
//                         medium get Im ALPHA > 0). true: a root with Re + Im < 0 is
//                         negated. The program passes false.
//   k2          (in)      k^2 of the medium, K0^2 times its relative permittivity, per len^2.
//   BETA_INDEX  (in)      [N] 0-based positions into BETA2 (as BETA_CALC makes them).
//   BETA2       (in)      squared in-plane wave numbers, per len^2.
//   ALPHA       (out)     [N] normal wave numbers, per len.
//   ALPHA2_INV  (out)     [N] 1/(k^2 - beta^2), len^2.
//   NPROP       (out)     number of propagating orders: those with Re d >= 0 (an order
//                         exactly at grazing counts) when Im k2 is exactly zero; 0 in any
//                         absorbing medium, however weakly it absorbs.
void ALPH_CALC(int N, bool LSIGN, cplx k2, const int* BETA_INDEX, const double* BETA2,
               cplx* ALPHA, cplx* ALPHA2_INV, int& NPROP);
// GRAZING: true when an order of in-plane wave number squared beta2 (in, per
// len^2) lies at grazing in the medium k2 (in, per len^2) to within rounding,
// i.e. when ALPH_CALC floors its k2 - beta2.
bool GRAZING(cplx k2, double beta2);

// ------------------------------------------------------- material models
// GET_N: reads one material record from the stack file and returns the
// complex index n + ik of the medium at the wavelength `lambda`. The record is
// the model code, then the model's values, each value in a record of its own:
// code 0 and any code outside 1..6: one complex value (n,k), the index as
// given; 1: the name of an index table file; 2: four reals; 3 (Cauchy): three;
// 4 (Drude, in wavelengths): three (a negative third value gives Im eps < 0,
// returned as k < 0); 5: four (defines no index); 6: five. The
// coefficients are in micrometre units. An index table holds a title, a row
// count and rows (wavelength in nm, n, k); it is read only up to the row that
// brackets lambda and interpolated linearly. Not reentrant: the rows go to a
// buffer of module lifetime (any number of rows).
//   n           (in/out)  the index; written on success (and with MAT_NEG_K = -1),
//                         left as it was for any MAT_ERR.
//   lambda      (in)      wavelength in micrometres.
//   stream      (in/out)  the stack file, positioned at the record's first line; on
//                         return, after the records consumed.
//   MAT_ERR     (out)     0 success; -1 a record (of the stack file or of the table)
//                         cannot be read or the table file cannot be opened; -2 lambda
//                         outside the index table (below its first row, above its last,
//                         no rows); -3 model 5, which defines no index; -4 a table row
//                         read with n <= 0 or k < 0 (or either not finite), which has no
//                         meaning as an index.
//   MAT_NEG_K   (out)     0, or -1 for an index given directly with k < 0 (n is set).
//   TABLE_NAME  (out)     optional: receives the table name of a model-1 record (also when
//                         the table then fails); left as it is for the other models.
//   TABLE_RANGE_NM (out)  optional, [2]: with MAT_ERR -2, the wavelengths (nm, as written)
//                         of the table's first and last rows, NaN for a table without rows;
//                         left as it is otherwise.
// A record longer than rio::RECORD_MAX, in the stack file or the table, ends
// the read with rio::RecordTooLong, which passes through.
void GET_N(cplx& n, double lambda, rio::RecordReader& stream, int& MAT_ERR, int& MAT_NEG_K,
           std::string* TABLE_NAME = nullptr, double* TABLE_RANGE_NM = nullptr);

// --------------------------------------------------- profile slope matrices
// GET_ADOT_TRAP: Fourier matrix of the slope a'(x) of a piecewise-linear
// profile, ADOT(p, q) = c(p - q) with
//   c(m) = (1/D) integral over one period of a'(x) exp(-i m K x) dx  (m != 0),
// exact for the polygon; c(-m) = conj(c(m)), so ADOT is Hermitian Toeplitz. The
// diagonal c(0) is Y(NPTS-1) - Y(0) up to rounding, not divided by D: zero for
// a closed profile.
//   N           (in)      number of orders.
//   NPTS        (in)      number of profile points; below 2 gives ADOT = 0.
//   D           (in)      period, len.
//   Kg          (in)      2 pi / D, per len.
//   X           (in)      [NPTS] abscissae, len, strictly increasing over one period.
//   Y           (in)      [NPTS] heights, len.
//   ADOT        (out)     [N x N]. Not written at all when some X(k+1) <= X(k); there
//                         is no status, so the caller checks the abscissae.
void GET_ADOT_TRAP(int N, int NPTS, double D, double Kg, const double* X, const double* Y,
                   cplx* ADOT);
// GET_ADOT_FLAT: ADOT (out, [N x N]) = 0, the slope matrix of a flat interface.
void GET_ADOT_FLAT(int N, cplx* ADOT);
// GET_AQ: AQ = ADOT ADOT, the plain square (the caller adds the identity).
//   N           (in)      number of orders.
//   ADOT        (in)      [N x N].
//   AQ          (out)     [N x N]; must not share storage with ADOT.
void GET_AQ(int N, const cplx* ADOT, cplx* AQ);
// GET_ADOT_SIN: slope matrix of the sinusoid a(x) = A1 sin(K (x + x1)): only the
// first off-diagonals, ADOT(p+1, p) = c(1) = pi A1 exp(i K x1) / D and
// ADOT(p, p+1) = conj(c(1)), with cos and sin of K x1 rounded to single
// precision; every other element 0. Not used by the program.
//   N           (in)      number of orders.
//   D, Kg       (in)      period (len) and 2 pi / D (per len).
//   x1, A1      (in)      position and amplitude of the sinusoid, len.
//   x2, A2      (in)      second harmonic: not read.
//   ADOT        (out)     [N x N].
void GET_ADOT_SIN(int N, double D, double Kg, double x1, double A1, double x2, double A2,
                  cplx* ADOT);

// ----------------------------------------------- layer-transport coefficients
// MERGE_TRAPS: local thickness h(x) = a_upper(x) - a_lower(x) + H of a layer
// at every vertex of either profile (h is linear between them, so the points
// describe it exactly).
//   N1          (in)      points of the upper profile (interface i+1), at least 2.
//   X1, Y1      (in)      [N1] its abscissae (strictly increasing) and heights, len.
//   N2, X2, Y2  (in)      the same for the lower profile (interface i).
//                         Both lists start at the same abscissa and end at the same
//                         one; ends within 1e-9 of the larger span count as equal (the
//                         lower profile's ends are then used).
//   H           (in)      the layer's thickness, len.
//   GAP_NPTS    (out)     number of merged points (at most N1 + N2); 0 on failure.
//   XM          (out)     [N1 + N2], the first GAP_NPTS written: the merged abscissae,
//                         strictly increasing (a vertex of both lists once), len.
//   YM          (out)     [N1 + N2]: h at XM, len.
// Returns 0, or -1 when the lists break these requirements (XM and YM are then
// not written).
int MERGE_TRAPS(int N1, const double* X1, const double* Y1, int N2, const double* X2,
                const double* Y2, double H, int& GAP_NPTS, double* XM, double* YM);
// GET_LTRAP: L = L_n(gamma) of the piecewise-linear function f(x) = s(k) x + b(k)
// on [x(k), x(k+1)], k = 0..P-2, summed segment by segment; finite where the
// factors exp(i gamma b) and exp(i gamma s x) alone would overflow or underflow
// (strongly evanescent gamma).
//   n           (in)      order difference.
//   Kg          (in)      2 pi / D, per len.
//   gamma       (in)      the mode's normal wave number (complex for evanescent modes,
//                         either sign), per len.
//   D           (in)      period, len.
//   P           (in)      number of points; below 2 gives L = 0.
//   s           (in)      [P-1] slopes of the segments.
//   b           (in)      [P-1] intercepts of the segments, len.
//   x           (in)      [P] abscissae, len; the segments are meant to cover one
//                         period, 0 to D (the sum runs from x(0) to x(P-1)).
//   L           (out)     the coefficient.
void GET_LTRAP(int n, double Kg, cplx gamma, double D, int P, const double* s, const double* b,
               const double* x, cplx& L);
// GET_LFLAT: L_n of a flat profile at height zero, for any gamma: 1 for n = 0,
// 0 otherwise.
cplx GET_LFLAT(int n);
// GET_FS: carries one mode by its coefficient column, G = T C with the Toeplitz
// matrix T(i, j) = L_(i-j) = F(N-1+i-j).
//   N           (in)      number of orders; below 1 writes nothing.
//   C           (in)      [N] the mode's field part.
//   F           (in)      [2N-1] coefficient column (entry N-1+m holds L_m).
//   G           (out)     [N]; must not share storage with C or F.
void GET_FS(int N, const cplx* C, const cplx* F, cplx* G);

// Per-layer tables of GET_LTRAP_COLUMN, which depend only on the abscissae:
// for every point x(k) and order difference n the phase factor
// exp(-i n K x(k)), and for every segment k the difference of its two ends'
// factors, exp(-i n K x(k)) (exp(-i n K dx) - 1), free of cancellation; plus
// the column accumulators. Build it once per layer (prepare) and share it by
// all modes of both directions; GET_LTRAP_COLUMN rebuilds it itself when
// called with other N, K, D or abscissae, so a default-constructed work is
// valid too. One work per thread.
struct LtrapWork {
  int N = 0, P = 0;
  double Kg = 0.0, D = 0.0;
  std::vector<double> x;     // abscissae the tables were built for
  std::vector<double> nK;    // n K, n = 0..N-1 (the factors of -n are the conjugates)
  // Order by order (n = 0..N-1), a row of Re, then a row of Im, over the
  // points (ptab, leading dimension ldp) and the segments (rtab, ldr); rows
  // are padded with zeros to whole groups of four segments.
  std::vector<double> ptab;  // exp(-i n K x(k))
  std::vector<double> rtab;  // the difference of segment k
  std::size_t ldp = 0, ldr = 0;
  std::vector<double> acc;   // column sums and the rows of one segment (one work per thread)
  // The last column's quantities of every segment k, eight rows of ldr: E/D
  // (Re, Im) and E A/D (Re, Im), E = exp(i gamma h(x(k))) and
  // A = exp(i gamma s(k) dx(k)) - 1; Re z, (Re z)^2 and gamma s(k) (the
  // slope's part of Im z); the segment's kind, 0 for a segment summed with
  // the others, 2 for one taken apart (its E/D and E A/D rows hold zeros).
  std::vector<double> seg;
  // The inner loop uses fused multiply-add where the processor has it; the
  // two loops agree to rounding. `plain` keeps the loop without it.
  bool plain = false;
  // Builds the tables for N orders, period D (len), Kg = 2 pi / D (per len) and
  // the P abscissae x (in, [P], len) of the layer's merged profile.
  void prepare(int N, double Kg, double D, int P, const double* x);
};

// GET_LTRAP_COLUMN: the whole coefficient column L_n(gamma), n = -(N-1)..N-1,
// of GET_LTRAP over the same segments, the values GET_LTRAP gives up to
// rounding.
//   N           (in)      number of orders; below 1 writes nothing.
//   Kg, gamma, D, P, s, b, x
//               (in)      as for GET_LTRAP; P below 2 gives a zero column.
//   L           (out)     [2N-1] the column: L(N-1+n) = L_n.
//   work        (in/out)  tables of the abscissae (LtrapWork), rebuilt when they were
//                         made for other N, P, Kg, D or x; accumulators overwritten.
void GET_LTRAP_COLUMN(int N, double Kg, cplx gamma, double D, int P, const double* s,
                      const double* b, const double* x, cplx* L, LtrapWork& work);

// ----------------------------------- sinusoid and sampled-profile coefficients
// Other roads to L_n(gamma), not used by the program: in closed form for a
// cosine profile, and by sampling a layer thickness made of harmonics.

// FACULTY: 1/n! (the reciprocal), by successive division; n <= 0 gives 1.
double FACULTY(int n);
// ZBESSEL: J_n(z), the Bessel function of the first kind of integer order n and
// complex argument z, by its power series (stopped at a term below BESSEL_STOP
// of the sum, at most 100000 terms); J_-n = (-1)^n J_n. The series cancels, and
// loses accuracy, for large |z|.
cplx ZBESSEL(int n, cplx z);
// GET_LSIN: L = L_n(gamma) of the cosine profile a(x) = -A cos(K (x + x0)),
//   L_n = J_-n(gamma A) exp(i n K x0) i^n.
//   n           (in)      order difference.
//   Kg          (in)      2 pi / D, per len.
//   gamma       (in)      real normal wave number, per len.
//   x0, A       (in)      position and amplitude of the profile, len.
//   L           (out)     the coefficient.
void GET_LSIN(int n, double Kg, double gamma, double x0, double A, cplx& L);
// UMO: exchanges a and b (both in/out).
void UMO(cplx& a, cplx& b);
// SFT: in-place unnormalised discrete Fourier transform,
//   a(k) := sum over j = 0..M-1 of a(j) exp(i isign 2 pi j k / M),  k = 0..M-1.
//   M           (in)      number of values. A power of two >= 4 takes the radix-2
//                         transform, whose twiddles are rounded to single precision
//                         (single-precision accuracy); any other M >= 1 the plain
//                         O(M^2) sum in double; M <= 0 does nothing.
//   a           (in/out)  [M] the values, replaced by their transform.
//   isign       (in)      +1 or -1, the sign of the exponent.
void SFT(int M, cplx* a, int isign);
// DFT: SFT with the origin in the middle: on input a(M/2 + j) is sample j, on
// output a(M/2 + k) is frequency k, both positions taken modulo M (so negative
// j and k sit below M/2). M, a, isign as for SFT.
void DFT(int M, cplx* a, int isign);
// GET_LS_SS: coefficient column L_m(gamma) of exp(i gamma h(x)) over one period,
// for the layer thickness made of two harmonics per profile,
//   h(x) = H + [A1(1) cos(K x - K X1(1)) + A2(1) cos(2 K x - K X2(1))]
//            - [A1(0) cos(K x - K X1(0)) + A2(0) cos(2 K x - K X2(0))],
// entry 1 for the upper profile and entry 0 for the lower one, by sampling and
// an FFT whose length is chosen so that aliasing is negligible.
//   N           (in)      number of orders; N <= 0 writes nothing.
//   Kg          (in)      2 pi / D, per len.
//   gamma       (in)      the mode's normal wave number, per len.
//   X1, A1      (in)      [2] positions and amplitudes of the first harmonics, len.
//   X2, A2      (in)      [2] positions and amplitudes of the second harmonics, len.
//   H           (in)      the layer's thickness, len.
//   L           (out)     [2N-1] the column: L(N-1+m) = L_m.
void GET_LS_SS(int N, double Kg, cplx gamma, const double X1[2], const double A1[2],
               const double X2[2], const double A2[2], double H, cplx* L);

// ------------------------------------------------------ eigen-solution
// GET_EIGENSOLUTION: modes of one medium in one interface's coordinates, the
// eigen-solution of the 2N x 2N C-method matrix built from the medium's
// 1/(k^2 - beta^2), the in-plane wave numbers and the slope matrices: each
// eigenvalue mu gives the normal wave number rho = 1/mu, and the lower half of
// each eigenvector is rho times its upper half (the field part).
//   N           (in)      number of orders; N <= 0 writes nothing and returns 0.
//   ALPHA2_INV  (in)      [N] the medium's 1/(k^2 - beta^2) (from ALPH_CALC), len^2.
//   BETA        (in)      [N] in-plane wave numbers, per len.
//   ADOT        (in)      [N x N] slope matrix of the interface.
//   AQ          (in)      [N x N] ADOT squared, without the identity (added here).
//   EIGVEC      (out)     [2N x 2N] column k the right eigenvector of RHO(k), of unit
//                         2-norm with its largest component real.
//   RHO         (out)     [2N] the eigenvalues rho, per len, in the eigenvalue
//                         routine's order (not sorted).
// Returns the INFO of DECOMP: 0 success; k > 0 the QR iteration failed (2N + 1:
// the matrix was not finite); k < 0 an illegal argument. On a non-zero INFO, " error during eigenroutine" has
// been printed and RHO and EIGVEC hold quiet NaN.
int GET_EIGENSOLUTION(int N, const cplx* ALPHA2_INV, const double* BETA, const cplx* ADOT,
                      const cplx* AQ, cplx* EIGVEC, cplx* RHO);
// DECOMP: eigenvalues and right eigenvectors of a general complex matrix
// (LAPACK ZGEEVX, balanced by permutation and scaling).
//   NMAT        (in)      order of the matrix.
//   AMAT        (in/out)  [NMAT x NMAT] the matrix; destroyed.
//   EIGVAL      (out)     [NMAT] the eigenvalues.
//   EIGVEC      (out)     [NMAT x NMAT] column k the eigenvector of EIGVAL(k), of unit
//                         2-norm with its largest component real.
// Returns ZGEEVX's INFO: 0 success; k > 0 the QR iteration failed (EIGVAL holds
// only the eigenvalues that converged, EIGVEC no eigenvectors); -k argument k
// of ZGEEVX illegal; NMAT + 1 when AMAT holds an infinity or a NaN (ZGEEVX is
// not called: its balancing may not end on one). A non-zero INFO also prints
// " error during eigenroutine".
int DECOMP(int NMAT, cplx* AMAT, cplx* EIGVAL, cplx* EIGVEC);
// GET_DIAGFLAT: closed-form eigen-solution of a flat interface, not used by the
// program: RHO(2i) = ALPHA(i), RHO(2i+1) = -ALPHA(i), and both eigenvectors the
// unit vector of order i in the upper half (lower half zero, not normalised).
//   N           (in)      number of orders; N <= 0 writes nothing.
//   ALPHA       (in)      [N] the medium's normal wave numbers, per len.
//   RHO         (out)     [2N], per len.
//   EIGVEC      (out)     [2N x 2N].
void GET_DIAGFLAT(int N, const cplx* ALPHA, cplx* RHO, cplx* EIGVEC);

// ------------------------------------------------------ mode classification
// These take the 2N eigen-solutions (RHO [2N], EIGVEC [2N x 2N], column k
// belonging to RHO(k)) of one medium and return modes: eigenvalues and field
// parts (N x count mode matrices, leading dimension N). Orderings use the
// stable sort D_CSORT, so equal keys keep their eigenvalue order. An NPROP
// outside 0..N is taken as its nearest bound; NEVA = N - NPROP is the number of
// evanescent modes per direction. N <= 0 writes nothing.

// DIRECTION_KEYS: the key by which modes rank from down-going to up-going.
// KEY(k) = Im RHO(k); but where |Im RHO(k)| <= SPLIT_REL max|RHO| the
// imaginary part is only rounding (a propagating wave of a lossless or nearly
// lossless medium, whose Im rho may have either sign), and the direction is
// that of Re RHO(k): KEY(k) = +-SPLIT_REL max|RHO| / 2 by its sign. For a
// medium of index n + ik, k >= 0, a down-going plane wave has Re rho <= 0 and
// Im rho <= 0 alike, so the key splits lossless, weakly and strongly absorbing
// media the same way, continuously in k.
//   N           (in)      number of orders.
//   RHO         (in)      [2N] eigenvalues.
//   KEY         (out)     [2N] the keys, per nm.
void DIRECTION_KEYS(int N, const cplx* RHO, double* KEY);
// SORT_EIGEN: modes of a medium between two interfaces, split by the rank of
// Im rho (no tolerance; the real part is not looked at).
//   N           (in)      number of orders.
//   RHO, EIGVEC (in)      the eigen-solutions.
//   RHO_UP      (out)     [N] the N largest Im rho, largest first (up-going).
//   RHO_DN      (out)     [N] the N smallest Im rho, ascending (down-going).
//   VEC_UP      (out)     [N x N] field parts of RHO_UP.
//   VEC_DN      (out)     [N x N] field parts of RHO_DN.
void SORT_EIGEN(int N, const cplx* RHO, const cplx* EIGVEC, cplx* RHO_UP, cplx* RHO_DN,
                cplx* VEC_UP, cplx* VEC_DN);
// GET_PROPNEVA_ORDER2: superstrate. The propagating orders come from ALPHA; of
// the eigen-solutions the 2 NEVA of largest |Im rho| are the evanescent modes,
// split by the rank of Im rho into NEVA down-going and NEVA up-going.
//   N           (in)      number of orders.
//   NPROP       (in)      number of propagating orders of the medium (ALPH_CALC).
//   ALPHA       (in)      [N] the medium's normal wave numbers, per len.
//   RHO         (in/out)  [2N] eigenvalues; on return RHO(0..2 NEVA-1) holds the
//                         evanescent ones in ascending |Im rho|, the rest is kept.
//   EIGVEC      (in)      [2N x 2N].
//   IORD        (in)      [N] order numbers of the retained orders.
//   ALPHA_PROP  (out)     [NPROP] Re ALPHA of the NPROP orders of smallest |Im ALPHA|,
//                         in full precision, ascending as compared in single precision
//                         (stable: ties keep ascending |Im ALPHA|, then position), per len.
//   RHO_UP_EVA  (out)     [NEVA] the evanescent eigenvalues of largest Im rho, ascending.
//   RHO_DN_EVA  (out)     [NEVA] those of smallest Im rho, ascending.
//   VEC_UP_EVA  (out)     [N x NEVA] field parts of RHO_UP_EVA.
//   VEC_DN_EVA  (out)     [N x NEVA] field parts of RHO_DN_EVA.
//   ORDER_PROP  (out)     [NPROP] order numbers of ALPHA_PROP.
void GET_PROPNEVA_ORDER2(int N, int NPROP, const cplx* ALPHA, cplx* RHO, const cplx* EIGVEC,
                         const int* IORD, double* ALPHA_PROP, cplx* RHO_UP_EVA,
                         cplx* RHO_DN_EVA, cplx* VEC_UP_EVA, cplx* VEC_DN_EVA,
                         int* ORDER_PROP);
// GET_PROPNEVA_ORDER: substrate (an outer medium, one direction). Propagating
// eigen-solutions are the 2 NPROP of smallest |Im rho|, evanescent the rest;
// the evanescent ones are split by the rank of their DIRECTION_KEYS, so that
// the propagating waves of a weakly absorbing medium (NPROP = 0, Im rho of
// rounding size) go by the sign of Re rho.
//   IDIR        (in)      1 up-going; any other value down-going (the program passes 2).
//   N, NPROP, ALPHA, EIGVEC, IORD
//               (in)      as for GET_PROPNEVA_ORDER2.
//   RHO         (in)      [2N] eigenvalues; not changed.
//   ALPHA_PROP  (out)     [NPROP] as for GET_PROPNEVA_ORDER2 (full precision).
//   RHO_EVA     (out)     [NEVA] the evanescent eigenvalues of the chosen direction (the
//                         largest keys for IDIR 1, else the smallest), ascending key.
//   VEC_PROP    (out)     [N x NPROP] field parts of the propagating eigen-solutions of
//                         the chosen direction (the largest Re rho for IDIR 1, else the
//                         smallest), ascending Re rho: not in the order of ALPHA_PROP.
//   VEC_EVA     (out)     [N x NEVA] field parts of RHO_EVA.
//   ORDER_PROP  (out)     [NPROP] order numbers of ALPHA_PROP.
void GET_PROPNEVA_ORDER(int IDIR, int N, int NPROP, const cplx* ALPHA, const cplx* RHO,
                        const cplx* EIGVEC, const int* IORD, double* ALPHA_PROP, cplx* RHO_EVA,
                        cplx* VEC_PROP, cplx* VEC_EVA, int* ORDER_PROP);
// GET_PROPNEVA_ORDER_ALPH: threshold variant of GET_PROPNEVA_ORDER, not used by
// the program. RHO_EVA and VEC_EVA come from SPECTRAL_SORT with TOL = SPLIT_TOL
// in eigenvalue order (entries that no eigenvalue reaches keep their values);
// ALPHA_PROP (full precision) and ORDER_PROP as in GET_PROPNEVA_ORDER2. The
// arguments are those of GET_PROPNEVA_ORDER without VEC_PROP.
void GET_PROPNEVA_ORDER_ALPH(int IDIR, int N, int NPROP, const cplx* ALPHA, const cplx* RHO,
                             const cplx* EIGVEC, const int* IORD, double* ALPHA_PROP,
                             cplx* RHO_EVA, cplx* VEC_EVA, int* ORDER_PROP);
// SPECTRAL_SORT: split by thresholds, in eigenvalue order. IDIR 1: propagating
// when Re rho < 0 and |Im rho| < TOL, evanescent when Im rho > TOL; any other
// IDIR: propagating when Re rho > 0 and |Im rho| < TOL, evanescent when
// Im rho < -TOL (all tests strict).
//   IDIR, N, NPROP, EIGVEC, RHO
//               (in)      as for GET_PROPNEVA_ORDER.
//   TOL         (in)      threshold on |Im rho|, per len.
//   VEC_PROP    (out)     [N x NPROP] field parts of RHO_PROP.
//   VEC_EVA     (out)     [N x NEVA] field parts of RHO_EVA.
//   RHO_PROP    (out)     [NPROP] propagating eigenvalues.
//   RHO_EVA     (out)     [NEVA] evanescent eigenvalues.
// At most NPROP and NEVA entries are stored: further eigenvalues that pass a
// test are dropped, and entries that no eigenvalue reaches keep their values.
void SPECTRAL_SORT(int IDIR, int N, int NPROP, const cplx* EIGVEC, const cplx* RHO, double TOL,
                   cplx* VEC_PROP, cplx* VEC_EVA, cplx* RHO_PROP, cplx* RHO_EVA);

// ------------------------------------------------------ matrix toolkit
// Matrices are square of the order N (n) passed with them ([N x N]); an order
// <= 0 writes nothing (and sets a status to 0).

// MATMULT: C (out) = A B (A, B in). C must not share storage with A or B.
void MATMULT(int N, const cplx* A, const cplx* B, cplx* C);
// MATMULTADD: product and sum; the mode comes before the order.
//   mode        (in)      0: D = A B + C; 1: D = A B - C; 2: D = C - A B; any other
//                         value leaves D as it is.
//   N           (in)      order.
//   A, B, C     (in)      [N x N].
//   D           (out)     [N x N]; may be the same matrix as A, B or C.
void MATMULTADD(int mode, int N, const cplx* A, const cplx* B, const cplx* C, cplx* D);
// MATSETC: A (out) = c I.
void MATSETC(int N, cplx* A, cplx c);
// MATINV: A := A^-1 by LU factorisation with partial pivoting.
//   n           (in)      order.
//   A           (in/out)  [n x n] the matrix, replaced by its inverse.
//   status      (out)     0 success; k > 0 U(k,k) exactly zero, A singular: A then
//                         holds the non-finite result of the solve and must not be used.
void MATINV(int n, cplx* A, int& status);
// MAT_LEFTDIV: X = A^-1 B by one LU factorisation and solve.
//   N           (in)      order.
//   A, B        (in)      [N x N]; left unchanged.
//   X           (out)     [N x N].
//   status      (out)     0 success; k > 0 U(k,k) exactly zero, A singular: X is then
//                         not written.
//   rcond       (out)     optional: LAPACK's estimate of the reciprocal 1-norm condition
//                         of A (ZGECON on the factorisation), when it is not singular.
void MAT_LEFTDIV(int N, const cplx* A, const cplx* B, cplx* X, int& status,
                 double* rcond = nullptr);
// PHASE: the phase of z in degrees, (180 t)/pi with t = atan2(Im z, Re z), in
// -180..180 (the sign of a zero imaginary part decides between them).
double PHASE(cplx z);
// AMPLITUDE: |z| = sqrt(Re^2 + Im^2), unscaled: infinite when a part squares
// beyond the double range.
double AMPLITUDE(cplx z);
// D_CSORT, I_SORT: stable ascending insertion sorts (a comparison with NaN is
// false, so a NaN never moves ahead of another value).
//   n           (in)      number of values; below 1 writes nothing.
//   values      (in)      [n].
//   sorted      (out)     [n] the values in ascending order.
//   perm        (out)     [n] 0-based positions: sorted(k) = values(perm(k)).
void D_CSORT(int n, const double* values, double* sorted, int* perm);
void I_SORT(int n, const int* values, int* sorted, int* perm);

// ------------------------------------- boundary sums, first-interface system
// GET_G: one component of a mode's boundary sum,
//   G = sum over i of W(i) (BETA(i) ADOT(M, i) + C Q(M, i)),
// i times the M-th Fourier component of (1 + a'^2) dF/du - a' dF/dx of the
// mode's field F in the interface's coordinates (u = y - a(x)).
//   N           (in)      number of orders.
//   M           (in)      the row, 0-based (0..N-1).
//   C           (in)      minus the mode's eigenvalue rho (for a plane-wave column,
//                         minus its normal wave number), per len.
//   BETA        (in)      [N] in-plane wave numbers, per len.
//   W           (in)      [N] the mode's field part.
//   ADOT        (in)      [N x N] slope matrix of the interface.
//   Q           (in)      [N x N] identity plus ADOT squared.
//   G           (out)     the sum.
void GET_G(int N, int M, cplx C, const double* BETA, const cplx* W, const cplx* ADOT,
           const cplx* Q, cplx& G);
// GET_G_MATRIX: all N rows of the sums of K modes at once (GET_G up to rounding),
//   G(:, k) = ADOT diag(BETA) W(:, k) + C(k) Q W(:, k).
//   N           (in)      number of orders; N <= 0 writes nothing.
//   K           (in)      number of modes; K <= 0 writes nothing.
//   C           (in)      [K] minus the eigenvalue of each mode, per len.
//   BETA, ADOT, Q
//               (in)      as for GET_G.
//   W           (in)      [N x K] field parts.
//   G           (out)     [N x K] boundary sums.
void GET_G_MATRIX(int N, int K, const cplx* C, const double* BETA, const cplx* W,
                  const cplx* ADOT, const cplx* Q, cplx* G);
// GET_BVECTOR: E (out, [2N x N]) = A over B (A, B in, [N x N]).
void GET_BVECTOR(int N, const cplx* A, const cplx* B, cplx* E);
// GET_SMATRIX: S = [A -B; C -D]^-1, the inverse of the block system of the first
// interface (the program solves it with GET_RT_SOLVE instead).
//   N           (in)      number of orders.
//   A, B, C, D  (in)      [N x N] blocks.
//   S           (out)     [2N x 2N].
//   status      (out)     as MATINV's: k > 0 for a singular block matrix; S then holds
//                         non-finite values.
void GET_SMATRIX(int N, const cplx* A, const cplx* B, const cplx* C, const cplx* D, cplx* S,
                 int& status);
// GET_RT: R over T = -S E, with S from GET_SMATRIX and E from GET_BVECTOR; R
// and T then solve A R + E1 = B T and C R + E2 = D T (E1, E2 the halves of E).
//   N           (in)      number of orders; N <= 0 writes nothing.
//   S           (in)      [2N x 2N].
//   E           (in)      [2N x N].
//   R, T        (out)     [N x N] each.
void GET_RT(int N, const cplx* S, const cplx* E, cplx* R, cplx* T);
// GET_RTF: GET_RT for E [2N x 2N] (leading dimension 2N), of which only the
// first N columns are read.
void GET_RTF(int N, const cplx* S, const cplx* E, cplx* R, cplx* T);
// RoundingBound: a bound of what the rounding of its entries (a relative
// perturbation of about the unit roundoff u = 2^-53 in each) can make of the
// solution x of M x = b, M the block matrix of GET_RT_SOLVE and b column `col`
// of its right side. With rows listed (0..N-1 the rows of R, N..2N-1 those of
// T), per listed row r the componentwise first-order bound
//   e_r = u |row r of M^-1| (|M| |x| + |b|),
// and `bound` the sum over the listed rows of 2 |x_r| e_r + e_r^2, which
// bounds the change of each |x_r|^2 and of their sum (the rows of M^-1 from
// one transposed solve of the factorisation for all listed rows, O(N^2) per
// row). With no rows listed, `bound` is u times the largest over every column
// j of the right side of sum_k |x_kj| |M(:, k)|_1 / |b_j|_1, the relative
// forward error of the whole solution (O(N^2)).
struct RoundingBound {
  int col = 0;
  std::vector<int> rows;
  double bound = 0.0;  // out
};
// GET_RT_SOLVE: reflection and transmission at the first interface by one LU
// solve of the block system
//   [A B; C D] (R over T) = -(E1 over E2),  i.e.  A R + B T = -E1,  C R + D T = -E2:
// the continuity of field and boundary sum, with A, C the field and
// boundary-sum matrices of the reflected modes, B, D those of the transmitted
// modes and E1, E2 those of the incident modes (one per column). The R and T
// of GET_SMATRIX(N, A, -B, C, -D) followed by GET_RT, up to rounding.
//   N           (in)      number of orders; N <= 0 writes nothing.
//   A, B, C, D  (in)      [N x N] blocks.
//   E1, E2      (in)      [N x N] right-hand sides.
//   R, T        (out)     [N x N] each.
//   status      (out)     0 success; k > 0 U(k,k) of the block matrix exactly zero (it
//                         is singular): R and T are then not written.
//   err         (in/out)  optional: what rounding may have made of the solution, from
//                         the factorisation the solve made (see RoundingBound).
//   refine_col  (in)      optional: a column (0..N-1) of R over T that gets one step of
//                         iterative refinement (kept where it lowers the residual); the
//                         bound is that of the refined column.
void GET_RT_SOLVE(int N, const cplx* A, const cplx* B, const cplx* C, const cplx* D,
                  const cplx* E1, const cplx* E2, cplx* R, cplx* T, int& status,
                  RoundingBound* err = nullptr, int refine_col = -1);

// ------------------------------------- reflection and transmission maps
// The pair (R, T) is carried from the substrate upward. Referred to the modes
// of a medium, column j of R holds the up-going amplitudes that a unit
// down-going amplitude j produces, and T the transmitted (substrate)
// amplitudes. For the modes of one medium at one interface, A and B are the
// field matrices of its down- and up-going modes and C and D their
// boundary-sum matrices (divided by the medium's permittivity for TM): with
// amplitudes d and u the field vector is F = A d + B u and the boundary-sum
// vector H = C d + D u. All are [N x N]; N <= 0 writes nothing (and sets a
// status to 0). T is [N x N] when MT < 0; with MT >= 0 only its first
// min(MT, N) rows are carried, a min(MT, N) x N matrix with that leading
// dimension (products from the right keep the rows of T apart).

// INIT_RT: R (out) = 0, T (out, [N x N]) = I: no reflection, transmission equal
// to the incident amplitudes.
void INIT_RT(int N, cplx* R, cplx* T);
// COUPLE_T: from the modes below an interface to the interface itself,
//   R := (D R + C)(B R + A)^-1,  T := T (B R + A)^-1  (R as on entry),
// so that R maps the field vector to the boundary-sum vector and T the field
// vector to the transmitted amplitudes.
//   N           (in)      number of orders.
//   R           (in/out)  [N x N].
//   T           (in/out)  [N x N], or its first MT rows (see above).
//   A, B, C, D  (in)      the modes of the medium below the interface.
//   MT          (in)      rows of T carried; negative: all N.
//   status      (out)     0 success; k > 0 B R + A singular (U(k,k) exactly zero): R
//                         and T are then left as they were.
//   rcond       (out)     optional: the estimated reciprocal 1-norm condition of
//                         B R + A (as for MAT_LEFTDIV).
void COUPLE_T(int N, cplx* R, cplx* T, const cplx* A, const cplx* B, const cplx* C,
              const cplx* D, int MT, int& status, double* rcond = nullptr);
// COUPLE_TI: from the interface to the modes above it (the inverse step),
//   R := (D - R B)^-1 (R A - C),  then  T := T (B R + A) with the new R.
// Arguments as for COUPLE_T, A, B, C, D being the modes of the medium above;
// status k > 0 when D - R B is singular (R and T then left as they were);
// rcond that of D - R B.
void COUPLE_TI(int N, cplx* R, cplx* T, const cplx* A, const cplx* B, const cplx* C,
               const cplx* D, int MT, int& status, double* rcond = nullptr);
// PROPAGATE_RF: across a layer, R (in/out, [N x N]) := P R Q, with P = PROP_UP
// and Q = PROP_DN (in, [N x N], must not share storage with R), the layer's
// transfer matrices of the up- and down-going modes.
void PROPAGATE_RF(int N, cplx* R, const cplx* P, const cplx* Q);
// PROPAGATE_TF: across a layer, T (in/out) := T Q, with Q = PROP_DN (in,
// [N x N], must not share storage with T); MT as for COUPLE_T.
void PROPAGATE_TF(int N, cplx* T, const cplx* Q, int MT = -1);

// Pins a threaded BLAS, if that is what was loaded, to one thread.
void pin_blas_to_one_thread();

}  // namespace dov
