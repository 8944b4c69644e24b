// Fourier matrices of an interface's profile slope (ADOT) and its square (AQ).
#include <cmath>
#include <cstddef>
#include <vector>

#include "dov_aux/dov_aux.hpp"

namespace dov {

namespace {

inline std::size_t at(int i, int j, int ld) {
  return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(ld);
}

}  // namespace

// With s(k) the slope of segment k, the exact coefficients are
//   c(0) = sum s(k) dx(k)                          (not divided by D)
//   c(m) = i/(m D K) * sum s(k) (exp(-i m K X(k+1)) - exp(-i m K X(k)))
void GET_ADOT_TRAP(int N, int NPTS, double D, double Kg, const double* X, const double* Y,
                   cplx* ADOT) {
  const int nseg = NPTS > 1 ? NPTS - 1 : 0;
  std::vector<double> slope(static_cast<std::size_t>(nseg));
  double c0 = 0.0;
  for (int k = 0; k < nseg; ++k) {
    const double dx = X[k + 1] - X[k];
    if (dx <= 0.0) return;  // a NaN dx is let through
    slope[k] = (Y[k + 1] - Y[k]) / dx;
    c0 = c0 + slope[k] * dx;
  }

  // c(1)..c(N-1); the exponential of each abscissa is formed once and shared
  // by the two segments that meet there.
  std::vector<cplx> c(static_cast<std::size_t>(N > 1 ? N - 1 : 0));
  for (int m = 1; m < N; ++m) {
    const double mK = static_cast<double>(m) * Kg;
    double sr = 0.0, si = 0.0;
    if (nseg > 0) {
      double t = -(mK * X[0]);
      double er0 = std::cos(t), ei0 = std::sin(t);
      for (int k = 0; k < nseg; ++k) {
        t = -(mK * X[k + 1]);
        const double er1 = std::cos(t), ei1 = std::sin(t);
        sr = sr + slope[k] * (er1 - er0);
        si = si + slope[k] * (ei1 - ei0);
        er0 = er1;
        ei0 = ei1;
      }
    }
    const double den = static_cast<double>(m) * D * Kg;
    c[m - 1] = cplx(-si / den, sr / den);  // i * S / (m D K)
  }

  for (int p = 0; p < N; ++p) {
    ADOT[at(p, p, N)] = cplx(c0, 0.0);
    for (int q = p + 1; q < N; ++q) {
      const cplx cm = c[q - p - 1];
      ADOT[at(p, q, N)] = std::conj(cm);
      ADOT[at(q, p, N)] = cm;
    }
  }
}

void GET_ADOT_FLAT(int N, cplx* ADOT) {
  const std::size_t n = static_cast<std::size_t>(N > 0 ? N : 0);
  for (std::size_t k = 0; k < n * n; ++k) ADOT[k] = cplx(0.0, 0.0);
}

void GET_AQ(int N, const cplx* ADOT, cplx* AQ) { MATMULT(N, ADOT, ADOT, AQ); }

// a' = A1 K cos(K (x + x1)) has c(1) = (A1 K / 2) exp(i K x1) = pi A1 exp(i K x1) / D.
void GET_ADOT_SIN(int N, double D, double Kg, double x1, double A1, double /*x2*/,
                  double /*A2*/, cplx* ADOT) {
  GET_ADOT_FLAT(N, ADOT);
  const double cr = static_cast<double>(static_cast<float>(std::cos(Kg * x1)));
  const double si = static_cast<double>(static_cast<float>(std::sin(Kg * x1)));
  const double pa = K::PI * A1;
  const cplx z1(pa * cr, pa * si);
  const cplx z2(pa * cr, -(pa * si));
  for (int p = 0; p + 1 < N; ++p) {
    ADOT[at(p + 1, p, N)] = cplx(z1.real() / D, z1.imag() / D);
    ADOT[at(p, p + 1, N)] = cplx(z2.real() / D, z2.imag() / D);
  }
}

}  // namespace dov
