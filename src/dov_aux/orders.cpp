// In-plane and normal wave numbers of the diffraction orders.
#include <cmath>

#include "dov_aux/dov_aux.hpp"

namespace dov {

namespace {

// Working value k^2 - beta^2 of the current order. It lives as long as the
// module and is rewritten for every order, which makes ALPH_CALC
// non-reentrant (the program has one thread).
cplx d_scratch;

// The floor value, read through a volatile so that the compiler cannot fold
// the root of the floored difference at build time: a build-time fold is
// rounded differently from the run-time library's complex square root (one
// unit in the last place), and every other order gets the run-time root.
const volatile double floor_value = K::ALPHA_FLOOR;

}  // namespace

// beta_p = BETA0 + p KGRAT for the orders p = iomin .. iomin + N - 1, their
// squares, and the identity index through which ALPH_CALC reads BETA2.
void BETA_CALC(int iomin, int N, double KGRAT, double BETA0, double* BETA, int* BETA_INDEX,
               double* BETA2) {
  for (int i = 0; i < N; ++i) {
    const int p = iomin + i;
    BETA[i] = BETA0 + static_cast<double>(p) * KGRAT;
    BETA2[i] = BETA[i] * BETA[i];
    BETA_INDEX[i] = i;
  }
}

// Normal wave numbers of one medium: ALPHA = principal sqrt(k2 - beta^2),
// ALPHA2_INV = 1/(k2 - beta^2), and NPROP = the number of orders with
// Re(k2 - beta^2) >= 0 when the medium is lossless (Im k2 exactly zero).
//
// A difference whose real and imaginary parts are both below 1e-8 in
// magnitude (an order at grazing) is floored to 1e-8 + 1e-8 i so that the
// reciprocal stays finite. The reciprocal is formed in long double, so no
// square or sum of it overflows or underflows. With LSIGN the root is turned
// to the half-plane Re + Im >= 0.
void ALPH_CALC(int N, bool LSIGN, cplx k2, const int* BETA_INDEX, const double* BETA2,
               cplx* ALPHA, cplx* ALPHA2_INV, int& NPROP) {
  NPROP = 0;
  for (int i = 0; i < N; ++i) {
    // Im d = Im k2. A zero imaginary part is taken as +0, so that an
    // evanescent order of a lossless medium always decays (+i sqrt(-d)),
    // whatever sign of zero the permittivity product left behind.
    double im = k2.imag();
    if (im == 0.0) im = 0.0;
    d_scratch = cplx(k2.real() - BETA2[BETA_INDEX[i]], im);

    if (k2.imag() == 0.0 && d_scratch.real() >= 0.0) ++NPROP;

    if (std::abs(d_scratch.real()) < K::ALPHA_FLOOR && std::abs(d_scratch.imag()) < K::ALPHA_FLOOR)
      d_scratch = cplx(floor_value, floor_value);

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
