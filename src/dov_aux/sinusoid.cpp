// Fourier coefficients L_n(gamma) of exp(i gamma a(x)) by two roads besides
// the polygon integral of transport.cpp: in closed form for a cosine profile
// (Bessel series), and by sampling a layer thickness made of two harmonics per
// profile and transforming the samples with a radix-2 FFT.
#include <cmath>
#include <cstdint>
#include <vector>

#include "dov_aux/dov_aux.hpp"

namespace dov {

namespace {

// Complex product from four real products (no NaN/Inf recovery).
inline cplx mul(cplx a, cplx b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Modulus with an extended exponent range: no overflow or underflow of the squares.
inline long double modulus(cplx a) {
  const long double re = a.real();
  const long double im = a.imag();
  return std::sqrt(re * re + im * im);
}

// z**m for m >= 0 by binary powering.
cplx ipow(cplx z, int m) {
  cplx r{1.0, 0.0};
  cplx base = z;
  while (m > 0) {
    if (m & 1) r = mul(r, base);
    m >>= 1;
    if (m > 0) base = mul(base, base);
  }
  return r;
}

// Plain O(M^2) transform a(k) = sum_j a(j) exp(i isign 2 pi j k / M), used for
// every M the radix-2 path cannot take (M < 4 or not a power of two). The
// twiddles are double precision, the angle reduced modulo M exactly.
void plain_transform(int M, cplx* a, int isign) {
  const std::vector<cplx> src(a, a + M);
  const double step = 2.0 * K::PI / static_cast<double>(M);
  for (int k = 0; k < M; ++k) {
    cplx acc{0.0, 0.0};
    for (int j = 0; j < M; ++j) {
      const auto r = static_cast<std::int64_t>(j) * k % M;
      const double ang = step * static_cast<double>(r);
      const cplx w{std::cos(ang), isign * std::sin(ang)};
      acc += mul(w, src[j]);
    }
    a[k] = acc;
  }
}

bool radix2_size(int M) { return M >= 4 && (M & (M - 1)) == 0; }

}  // namespace

double FACULTY(int n) {
  double r = 1.0;
  for (int i = 1; i <= n; ++i) r = r / static_cast<double>(i);
  return r;
}

// Power series
//   J_m(z) = sum_k (-1)^k (z/2)^(m+2k) / (k! (m+k)!),  m = |n|,
// each term from the one before, t_k = -t_(k-1) (z^2/4) / (k (m+k)); the
// term that falls below BESSEL_STOP of the sum is not added.
cplx ZBESSEL(int n, cplx z) {
  const int m = n < 0 ? -n : n;
  cplx sum;
  if (z.real() == 0.0 && z.imag() == 0.0) {
    sum = (m == 0) ? K::ONE : cplx{0.0, 0.0};
  } else {
    const cplx half{z.real() / 2.0, z.imag() / 2.0};
    cplx t = ipow(half, m);
    const double f = FACULTY(m);
    t = {f * t.real(), f * t.imag()};
    sum = t;
    cplx q = mul(z, z);
    q = {q.real() / 4.0, q.imag() / 4.0};
    for (int k = 1; k <= 100000; ++k) {
      const double dk = static_cast<double>(k);
      const double dmk = static_cast<double>(m + k);
      t = {-t.real() / dk, -t.imag() / dk};
      t = mul(t, q);
      t = {t.real() / dmk, t.imag() / dmk};
      const long double as = modulus(sum);
      if (as != 0.0L && modulus(t) / as < static_cast<long double>(K::BESSEL_STOP)) break;
      sum = {sum.real() + t.real(), sum.imag() + t.imag()};
    }
  }
  if (n < 0 && (m % 2) == 1) sum = -sum;
  return sum;
}

// Jacobi-Anger expansion: exp(i z cos t) = sum_n i^n J_n(z) exp(i n t), here
// with z = -gamma A, t = K (x + x0), and J_n(-z) = J_-n(z).
void GET_LSIN(int n, double Kg, double gamma, double x0, double A, cplx& L) {
  const cplx J = ZBESSEL(-n, cplx{gamma * A, 0.0});
  const cplx e = std::exp(cplx{0.0, static_cast<double>(n) * Kg * x0});
  // i^n, exact for either sign of n.
  static constexpr cplx ipow4[4] = {{1.0, 0.0}, {0.0, 1.0}, {-1.0, 0.0}, {0.0, -1.0}};
  const cplx in = ipow4[((n % 4) + 4) % 4];
  L = mul(J, mul(e, in));
}

void UMO(cplx& a, cplx& b) {
  const cplx t = a;
  a = b;
  b = t;
}

// A power of two M >= 4: radix-2 decimation in time, the twiddles rounded to
// single precision; any other M: the plain sum in double.
void SFT(int M, cplx* a, int isign) {
  if (M <= 0) return;
  // Stage count in single precision, as log2 M rounded half away from zero.
  const int m = static_cast<int>(
      std::lround(std::log(static_cast<float>(M)) / static_cast<float>(K::LN2_SP)));
  if (!radix2_size(M) || m < 2 || m > 30 || (1 << m) != M) {
    plain_transform(M, a, isign);
    return;
  }

  // Bit-reversal permutation.
  for (int i = 0; i < M; ++i) {
    int r = 0;
    for (int bit = 0, v = i; bit < m; ++bit, v >>= 1) r = (r << 1) | (v & 1);
    if (r > i) UMO(a[i], a[r]);
  }

  // Cosine table cos(2 pi k / M), k = 0..M/4, by rotation from the
  // single-precision step angle.
  const int q = M / 4;
  std::vector<double> table(static_cast<std::size_t>(q) + 1);
  const double theta = static_cast<double>(static_cast<float>(K::TWO_PI_SP) / static_cast<float>(M));
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  table[0] = 1.0;
  table[q] = 0.0;
  double ck = 1.0, sk = 0.0;
  for (int k = 1; k <= M / 8; ++k) {
    const double cn = ck * c - sk * s;
    const double sn = sk * c + ck * s;
    ck = cn;
    sk = sn;
    table[k] = ck;
    table[q - k] = sk;
  }

  // Butterflies: stage j pairs p and p + C within 2^(m-1-j) groups.
  for (int j = 0; j < m; ++j) {
    const int C = 1 << j;
    const int B = 1 << (m - 1 - j);
    for (int e = 0; e < B; ++e) {
      for (int g = 0; g < C; ++g) {
        const int p = 2 * C * e + g;
        const int t = g * B;
        double wr, wi;
        if (t <= q) {
          wr = table[t];
          wi = isign * table[q - t];
        } else {
          wr = -table[M / 2 - t];
          wi = isign * table[t - q];
        }
        const cplx w{static_cast<double>(static_cast<float>(wr)),
                     static_cast<double>(static_cast<float>(wi))};
        const cplx u = mul(w, a[p + C]);
        a[p + C] = a[p] - u;
        a[p] = a[p] + u;
      }
    }
  }
}

// A cyclic shift by h = M/2 each way (for odd M too) moves the origin to 0.
void DFT(int M, cplx* a, int isign) {
  if (M <= 0) return;
  const int h = M / 2;
  std::vector<cplx> w(static_cast<std::size_t>(M));
  for (int i = 0; i < M; ++i) w[i] = a[(i + h) % M];
  SFT(M, w.data(), isign);
  for (int i = 0; i < M; ++i) a[(i + h) % M] = w[i];
}

// h is sampled at x_u = u D / M, u = 0..M-1 (the phase K x_u = 2 f P with
// f = u/M and P = pi in single precision), the samples exp(i gamma h) are
// transformed with the origin at x = 0, and the result is scaled by 1/M.
//
// M is a power of two chosen so that aliasing is negligible: the spectrum of
// exp(i gamma h) is practically confined to |m| <= |gamma| (|A1(1)| + |A1(2)|
// + 2 |A2(1)| + 2 |A2(2)|) plus a few tens, so M is the smallest power of two
// >= 4N + 8 * bandwidth + 32 (at most 2^22 samples, and never below 2N).
void GET_LS_SS(int N, double Kg, cplx gamma, const double X1[2], const double A1[2],
               const double X2[2], const double A2[2], double H, cplx* L) {
  if (N <= 0) return;

  const double band = std::abs(gamma) * (std::fabs(A1[0]) + std::fabs(A1[1]) +
                                         2.0 * (std::fabs(A2[0]) + std::fabs(A2[1])));
  constexpr int M_CAP = 1 << 22;
  const double want = 4.0 * N + 8.0 * band + 32.0;
  int M = 4;
  while (M < M_CAP && static_cast<double>(M) < want) M *= 2;
  while (M < 2 * N) M *= 2;  // the column needs orders -(N-1)..N-1

  // Sample phase scale P (pi in single precision) and exponent scale Q = i:
  // sample = exp(h(u) (Q gamma)) = exp(i gamma h(x_u)).
  const double P = static_cast<double>(static_cast<float>(K::PI));
  const cplx Qg{-gamma.imag(), gamma.real()};

  const int hM = M / 2;
  std::vector<cplx> smp(static_cast<std::size_t>(M));
  for (int u = 0; u < M; ++u) {
    const double f =
        static_cast<double>(static_cast<float>(static_cast<double>(u) / static_cast<double>(M)));
    const double hu = H + A1[1] * std::cos(2.0 * f * P - Kg * X1[1]) +
                      A2[1] * std::cos(4.0 * f * P - Kg * X2[1]) -
                      A1[0] * std::cos(2.0 * f * P - Kg * X1[0]) -
                      A2[0] * std::cos(4.0 * f * P - Kg * X2[0]);
    // x = 0 goes to the transform's origin in the middle.
    smp[(u + hM) % M] = std::exp(cplx{hu * Qg.real(), hu * Qg.imag()});
  }

  // With isign = +1 position hM + k holds sum_u s_u exp(+2 pi i u k / M) = M L_-k,
  // so L_m is read from position hM - m.
  DFT(M, smp.data(), +1);
  const double dM = static_cast<double>(M);
  for (int m = -(N - 1); m <= N - 1; ++m) {
    const cplx v = smp[hM - m];
    L[N - 1 + m] = {v.real() / dM, v.imag() / dM};
  }
}

}  // namespace dov
