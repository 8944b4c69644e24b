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
//   their number of rows (N or 2N); element (i, j), 0-based, is a[i + j*ld].
// - Argument orders are the routines' own; array arguments are pointers to
//   the first element, sized by the order arguments.
// - Index data (permutations, BETA_INDEX, rows M of GET_G) are 0-based.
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
void BETA_CALC(int iomin, int N, double KGRAT, double BETA0, double* BETA, int* BETA_INDEX,
               double* BETA2);
void ALPH_CALC(int N, bool LSIGN, cplx k2, const int* BETA_INDEX, const double* BETA2,
               cplx* ALPHA, cplx* ALPHA2_INV, int& NPROP);
// True when an order of in-plane wave number squared beta2 lies at grazing in
// the medium k2 to within rounding: ALPH_CALC floors its k2 - beta2.
bool GRAZING(cplx k2, double beta2);

// ------------------------------------------------------- material models
// Reads one material record from `stream` (the stack file) and returns the
// complex index at `lambda` (micrometres). MAT_ERR = -1 on a read error or an
// index table that cannot be read, -2 for a wavelength outside the index
// table, -3 for model 5, which defines no index, -4 for an index-table row
// with n <= 0 or k < 0 (no meaning as an index); MAT_NEG_K = -1 for a
// directly given index with k < 0. On any MAT_ERR, n keeps its value. Index
// tables may have any number of rows. TABLE_NAME, when given, receives the
// name of the index table a model-1 record names (left as it is for the other
// models). A record longer than rio::RECORD_MAX, in the stack file or the
// table, ends the read with rio::RecordTooLong, which passes through.
void GET_N(cplx& n, double lambda, rio::RecordReader& stream, int& MAT_ERR, int& MAT_NEG_K,
           std::string* TABLE_NAME = nullptr);

// --------------------------------------------------- profile slope matrices
void GET_ADOT_TRAP(int N, int NPTS, double D, double Kg, const double* X, const double* Y,
                   cplx* ADOT);
void GET_ADOT_FLAT(int N, cplx* ADOT);
void GET_AQ(int N, const cplx* ADOT, cplx* AQ);
void GET_ADOT_SIN(int N, double D, double Kg, double x1, double A1, double x2, double A2,
                  cplx* ADOT);

// ----------------------------------------------- layer-transport coefficients
// Returns 0, or -1 when the point lists break the merge's requirements
// (nothing is then written past the arrays).
int MERGE_TRAPS(int N1, const double* X1, const double* Y1, int N2, const double* X2,
                const double* Y2, double H, int& GAP_NPTS, double* XM, double* YM);
void GET_LTRAP(int n, double Kg, cplx gamma, double D, int P, const double* s, const double* b,
               const double* x, cplx& L);
cplx GET_LFLAT(int n);
void GET_FS(int N, const cplx* C, const cplx* F, cplx* G);

// Per-layer tables of GET_LTRAP_COLUMN, which depend only on the abscissae:
// for every point x(k) and order difference n the phase factor
// exp(-i n K x(k)), and for every segment k the difference of its two ends'
// factors, exp(-i n K x(k)) (exp(-i n K dx) - 1), free of cancellation; plus
// the column accumulators. Build it once per layer (prepare) and share it by
// all modes of both directions; GET_LTRAP_COLUMN rebuilds it itself when
// called with other N, K, D or abscissae, so a default-constructed work is
// valid too.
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
  void prepare(int N, double Kg, double D, int P, const double* x);
};

// The whole column L_n(gamma), n = -(N-1)..N-1, of GET_LTRAP over the same
// segments: L[N-1+n] = L_n (0-based), the values GET_LTRAP gives up to
// rounding.
void GET_LTRAP_COLUMN(int N, double Kg, cplx gamma, double D, int P, const double* s,
                      const double* b, const double* x, cplx* L, LtrapWork& work);

// ----------------------------------- sinusoid and sampled-profile coefficients
double FACULTY(int n);
cplx ZBESSEL(int n, cplx z);
void GET_LSIN(int n, double Kg, double gamma, double x0, double A, cplx& L);
void UMO(cplx& a, cplx& b);
void SFT(int M, cplx* a, int isign);
void DFT(int M, cplx* a, int isign);
void GET_LS_SS(int N, double Kg, cplx gamma, const double X1[2], const double A1[2],
               const double X2[2], const double A2[2], double H, cplx* L);

// ------------------------------------------------------ eigen-solution
// Both return the eigenvalue routine's INFO (0 on success).
int GET_EIGENSOLUTION(int N, const cplx* ALPHA2_INV, const double* BETA, const cplx* ADOT,
                      const cplx* AQ, cplx* EIGVEC, cplx* RHO);
int DECOMP(int NMAT, cplx* AMAT, cplx* EIGVAL, cplx* EIGVEC);
void GET_DIAGFLAT(int N, const cplx* ALPHA, cplx* RHO, cplx* EIGVEC);

// ------------------------------------------------------ mode classification
// Mode matrices are N x (count) with leading dimension N.
void SORT_EIGEN(int N, const cplx* RHO, const cplx* EIGVEC, cplx* RHO_UP, cplx* RHO_DN,
                cplx* VEC_UP, cplx* VEC_DN);
void GET_PROPNEVA_ORDER2(int N, int NPROP, const cplx* ALPHA, cplx* RHO, const cplx* EIGVEC,
                         const int* IORD, double* ALPHA_PROP, cplx* RHO_UP_EVA,
                         cplx* RHO_DN_EVA, cplx* VEC_UP_EVA, cplx* VEC_DN_EVA,
                         int* ORDER_PROP);
void GET_PROPNEVA_ORDER(int IDIR, int N, int NPROP, const cplx* ALPHA, const cplx* RHO,
                        const cplx* EIGVEC, const int* IORD, double* ALPHA_PROP, cplx* RHO_EVA,
                        cplx* VEC_PROP, cplx* VEC_EVA, int* ORDER_PROP);
void GET_PROPNEVA_ORDER_ALPH(int IDIR, int N, int NPROP, const cplx* ALPHA, const cplx* RHO,
                             const cplx* EIGVEC, const int* IORD, double* ALPHA_PROP,
                             cplx* RHO_EVA, cplx* VEC_EVA, int* ORDER_PROP);
void SPECTRAL_SORT(int IDIR, int N, int NPROP, const cplx* EIGVEC, const cplx* RHO, double TOL,
                   cplx* VEC_PROP, cplx* VEC_EVA, cplx* RHO_PROP, cplx* RHO_EVA);

// ------------------------------------------------------ matrix toolkit
void MATMULT(int N, const cplx* A, const cplx* B, cplx* C);
void MATMULTADD(int mode, int N, const cplx* A, const cplx* B, const cplx* C, cplx* D);
void MATSETC(int N, cplx* A, cplx c);
void MATINV(int n, cplx* A, int& status);
void MAT_LEFTDIV(int N, const cplx* A, const cplx* B, cplx* X);
double PHASE(cplx z);
double AMPLITUDE(cplx z);
// Stable ascending insertion sorts; perm holds 0-based positions:
// sorted[k] = values[perm[k]].
void D_CSORT(int n, const double* values, double* sorted, int* perm);
void I_SORT(int n, const int* values, int* sorted, int* perm);

// ------------------------------------- boundary sums, first-interface system
// M is the 0-based row.
void GET_G(int N, int M, cplx C, const double* BETA, const cplx* W, const cplx* ADOT,
           const cplx* Q, cplx& G);
// All K sums of the N x K mode matrix W at once (column k with C[k]).
void GET_G_MATRIX(int N, int K, const cplx* C, const double* BETA, const cplx* W,
                  const cplx* ADOT, const cplx* Q, cplx* G);
void GET_BVECTOR(int N, const cplx* A, const cplx* B, cplx* E);
void GET_SMATRIX(int N, const cplx* A, const cplx* B, const cplx* C, const cplx* D, cplx* S);
void GET_RT(int N, const cplx* S, const cplx* E, cplx* R, cplx* T);
void GET_RTF(int N, const cplx* S, const cplx* E, cplx* R, cplx* T);
// R over T = -[A B; C D]^-1 (E1 over E2) by one LU solve; N x N blocks.
void GET_RT_SOLVE(int N, const cplx* A, const cplx* B, const cplx* C, const cplx* D,
                  const cplx* E1, const cplx* E2, cplx* R, cplx* T);

// ------------------------------------- reflection and transmission maps
void INIT_RT(int N, cplx* R, cplx* T);
// T is N x N, or with MT >= 0 its first MT rows only (an MT x N matrix with
// leading dimension MT): T is carried by products from the right, which keep
// its rows apart.
void COUPLE_T(int N, cplx* R, cplx* T, const cplx* A, const cplx* B, const cplx* C,
              const cplx* D, int MT = -1);
void COUPLE_TI(int N, cplx* R, cplx* T, const cplx* A, const cplx* B, const cplx* C,
               const cplx* D, int MT = -1);
void PROPAGATE_RF(int N, cplx* R, const cplx* P, const cplx* Q);
void PROPAGATE_TF(int N, cplx* T, const cplx* Q, int MT = -1);

// Pins a threaded BLAS, if that is what was loaded, to one thread.
void pin_blas_to_one_thread();

}  // namespace dov
