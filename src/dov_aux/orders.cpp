// In-plane and normal wave numbers of the diffraction orders.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dov_aux/dov_aux.hpp"

namespace dov {

namespace {

// Working value k^2 - beta^2 of the current order. It lives as long as the
// module and is rewritten for every order, which makes ALPH_CALC
// non-reentrant (the program has one thread).
cplx d_scratch;

// The floor of a medium: ALPHA_FLOOR |k2|, never below the smallest normal
// double (whose reciprocal is still finite).
double grazing_floor(cplx k2) {
  return std::max(K::ALPHA_FLOOR * std::abs(k2), std::numeric_limits<double>::min());
}

bool below_floor(cplx d, double floor) {
  return std::abs(d.real()) < floor && std::abs(d.imag()) < floor;
}

}  // namespace

bool GRAZING(cplx k2, double beta2) {
  return below_floor(cplx(k2.real() - beta2, k2.imag()), grazing_floor(k2));
}

void BETA_CALC(int iomin, int N, double KGRAT, double BETA0, double* BETA, int* BETA_INDEX,
               double* BETA2) {
  for (int i = 0; i < N; ++i) {
    const int p = iomin + i;
    BETA[i] = BETA0 + static_cast<double>(p) * KGRAT;
    BETA2[i] = BETA[i] * BETA[i];
    BETA_INDEX[i] = i;
  }
}

// The grazing floor is relative to the medium's own k^2: the wave numbers
// scale with the inverse length unit, and the floor with them, so a job gives
// the same orders whatever its length scale. It never falls below the
// smallest normal double, whose reciprocal is still finite (a medium with
// k2 = 0). The reciprocal is formed in long double, so no square or sum of it
// overflows or underflows.
void ALPH_CALC(int N, bool LSIGN, cplx k2, const int* BETA_INDEX, const double* BETA2,
               cplx* ALPHA, cplx* ALPHA2_INV, int& NPROP) {
  NPROP = 0;
  const double floor = grazing_floor(k2);
  for (int i = 0; i < N; ++i) {
    // Im d = Im k2. A zero imaginary part is taken as +0, so that an
    // evanescent order of a lossless medium always decays (+i sqrt(-d)),
    // whatever sign of zero the permittivity product left behind.
    double im = k2.imag();
    if (im == 0.0) im = 0.0;
    d_scratch = cplx(k2.real() - BETA2[BETA_INDEX[i]], im);

    if (k2.imag() == 0.0 && d_scratch.real() >= 0.0) ++NPROP;

    if (below_floor(d_scratch, floor)) d_scratch = cplx(floor, floor);

    const long double dr = d_scratch.real();
    const long double di = d_scratch.imag();
    const long double den = dr * dr + di * di;
    ALPHA2_INV[i] = cplx(static_cast<double>(dr / den), static_cast<double>(-di / den));

    cplx s = std::sqrt(d_scratch);
    if (LSIGN && s.real() + s.imag() < 0.0) s = -s;
    ALPHA[i] = s;
  }
}

}  // namespace dov
