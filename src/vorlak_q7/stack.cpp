// The stack file: identifier, period, interface count, the two outer media and
// the layer records, from which every medium gets its permittivity and k^2 and
// every interface its profile over one period (abscissae from 0 to perd), in
// the run's length unit, 2^-UNIT_EXP nm (read_stack_period_and_count).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>

#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {

namespace {

constexpr int MAXPTS = dov::K::MAXPTS;

// Negative local thickness of a layer that is taken as rounding, relative to
// the largest height of its two profiles and its thickness.
constexpr double LAYER_CROSS_TOL = 1e-10;

// Range of |n| of every medium. Within it the permittivity n^2 and the
// square of its modulus, by which the recursion divides the TE boundary sums
// to form the TM sums, stay normal numbers: an index of 1e-90 gave
// |eps|^2 = 1e-360, which rounds to zero, and every TM value became NaN (an
// index below 1.5e-154 already squares to a subnormal permittivity, and a
// superstrate of 1e-160 then took its incident order for grazing). Above it
// lie indices that no layer can hold (the optical thickness below, outer
// media by the truncation), such as an index of 1e20 or a dispersion formula
// with a coefficient of 1e30. Physical media lie far inside (|n| from about
// 1e-3 for media near a zero permittivity to about 1e6 for metals at radio
// frequencies); films and substrates keep the energy balance to 1e-11 down to
// |n| = 1e-70.
constexpr double INDEX_MIN = 1e-10;
constexpr double INDEX_MAX = 1e10;

// Largest optical thickness of a layer, |n| h_max / lambda, with h_max the
// largest local thickness of the layer: the thickness in wavelengths in the
// medium. The propagating modes of a lossless layer carry an imaginary part
// of rounding size (about 1e-16 |rho|, of either sign) from the
// eigen-solution; across the layer it grows into a factor exp(|Im rho| h),
// so the energy balance degrades as about 1e-15 times the optical thickness
// and the carried modes overflow to NaN beyond about 1e18 (a layer of
// 1e30 um, an index of 1e20 in a 0.05 um coating). Measured with whole runs
// (bench/bounds_scan.sh): the worst energy error of coatings, films over and
// under sinusoids and layers between two sinusoids (N = 21 to 81) was 1.5e-8
// at 9e5, 2.3e-7 at 1e7 and up to 2.7e-6 at 1e8. A flat film keeps its
// balance at any thickness, but the phase across it, 2 pi times the optical
// thickness, carries a rounding error of about 1e-16 of itself: no digit of
// it is left beyond about 1e15.
constexpr double OPTICAL_THICKNESS_MAX = 1e6;

// Deep profiles against media whose orders all decay (metals, absorbing or
// not: k0 |Im n| > 0). In the coordinates of an interface of depth d the
// modes of such a medium vary along it as exp(k0 |Im n| (y(x) - y_min)), over
// exp(X), X = k0 |Im n| d, far beyond what double precision holds once X is
// some tens, and where that defeats the solution R + T exceeds 1 with status
// 1 (a metal (12,100) touching the top of a 7 um glass ridge at 2.9 um,
// X = 1517: R + T = 1.09 to 2.05 in TM). The run judges it from the decay of
// the medium's modes after the eigen-solution (interfaces.cpp,
// MODE_DECAY_MIN); the stack reading only marks the media to be judged so:
// those of X at least DEEP_PROFILE_MIN on an interface that the incident
// light reaches unscreened. An interface is screened when the light must first cross, in
// the layers above it, an absorption sum of k0 |Im n| h_min (h_min the least
// local thickness of each) of at least ABSORBING_SCREEN_MIN, which damps its
// field, and what the lost digits make of it, on the way down and up: over the
// 7 um ridge, screened by 2.2 (0.01 um of the metal) the runs at N = 21 to 81
// agreed to 2e-5, by 10.8 (0.05 um) they gave the flat air/metal reflectance
// to 2e-10; by 0.2 they spread by 7e-3 and by 0.02 went negative. Below
// X = 150, steep walls alone make slowly decaying modes that are no failure
// (an aluminium trapezoid with 80-degree walls, X = 72: modes at 0.21 of the
// least decay, results settling with N; a gold blaze of 10 degrees over
// 15 um, whose return facet rises at 80, X = 83), and the metal touching a
// ridge gave absorptions no worse than -0.004 at N = 81 (X = 108); from
// X = 150 on the decay of the modes, with the truncation's hold on the
// profile where steep walls slow them, told the ridge from the gratings in
// use (the table in the README's limits).
constexpr double DEEP_PROFILE_MIN = 150.0;
constexpr double ABSORBING_SCREEN_MIN = 2.0;

// Largest height of a profile from its base line, |y|, as a multiple of the
// larger of the period and the wavelength (in vacuum); for a polygon, whose
// points may lie anywhere above or below its base line, the bound holds for
// its depth, the highest point less the lowest. Deep profiles lose the
// method's precision long before: triangles on glass (period 1 um) at
// 0.6328 um and 10 degrees of depth/period 5 kept an energy balance of 1e-2
// at N = 121 and 4e-3 at N = 201, of depth/period 10 only from N = 301 on
// (4e-3), of 20 at no N up to 301 (sums of 1.5 to 1200, status 712);
// sinusoids of amplitude 2 periods at no N up to 81. A longer wavelength
// holds deeper profiles: at 10 periods a depth of 20 periods kept 2e-2 at
// N = 121, at 1000 periods a depth of 1000 periods 1e-2, and a depth of 5
// (10) wavelengths failed. Far beyond, the eigen-solution meets overflowing
// or NaN coefficients: an amplitude of 1e200 to 1e280 um ended with status
// 194, one of 1e290 to 5e299 um looped forever in LAPACK's balancing, and
// heights of 1e306 um overflowed to infinity in the run's unit. The bound
// lies 10 times above the deepest profile measured to compute (depth/period
// 10, where the larger length is the period), and leaves what lies between to
// the checks of the solution.
constexpr double PROFILE_HEIGHT_MAX = 100.0;

// Largest height of a polygon's point from its base line, as a multiple of
// the larger of the period and the wavelength. A polygon lifted above (or
// sunk below) its base line is the same grating with its reference line
// moved: the slope matrices do not see the lift, the layer below it takes it
// into its local thickness (and into the optical-thickness bound), and the
// plane-wave columns of the outer media turn it into a phase of the
// amplitudes. Such a lift is how heights measured from a common reference in
// a stack are written, and it computes as the same stack written with
// thicknesses (a polygon of depth 0.1 um over a 1 um period, lifted by 150
// um or 1e4 um over a layer, gave the efficiencies of the unlifted stack with
// that thickness to every written digit). What a lift costs is the shape's
// resolution, 1e-16 of the lift (the heights' rounding, their jitter): alone
// on glass at N = 21, that polygon's energy balance moved by 2e-14 at a lift
// of 150 um, 6e-13 at 1e4, 3.5e-11 at 1e6, 2e-9 at 1e8, 1.7e-7 at 1e10 and
// 1.5e-4 at 1e12 um. The bound is that of a layer's optical thickness, 1e6,
// far below the unit's overflow (heights of 1e306 um).
constexpr double PROFILE_LIFT_MAX = 1e6;

enum LayerType {
  TYPE_PARALLEL = 0,
  TYPE_FLAT = 1,
  TYPE_POLYGON = 2,
  TYPE_SINUSOID = 3,
  TYPE_TRAPEZOID = 4,
  TYPE_NOT_IMPLEMENTED = 5,
  TYPE_TRIANGLE_ANGLES = 6,
  TYPE_TRIANGLE_APEX = 7,
};

// The generator of the height jitter, seeded anew from the clock for every
// jittered profile; u() is uniform in [0, 1) in single precision.
struct Jitter {
  std::mt19937 gen;
  Jitter()
      : gen(static_cast<std::uint32_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count())) {}
  float u() { return static_cast<float>(gen() >> 8) * 0x1.0p-24f; }
  // (u - 0.5)·1e-16 in single precision.
  float j() { return (u() - 0.5f) * 1e-16f; }
};

// Status 32 with the interface number, and after it the reason where one
// tells the user more than "not a profile over one period".
[[noreturn]] void invalid_profile(int i, std::string_view reason = {}) {
  rio::LineBuf b;
  b.list(" error: invalid profile of interface");
  b.list(i);
  if (!reason.empty()) {
    b.A(": ");
    b.A(reason);
  }
  fail_raw(32, std::string(b.view()));
}

// A profile must span one period: 2..MAXPTS points, abscissae strictly
// increasing from 0 to perd, finite heights. First and last abscissae within
// 1e-9·perd of 0 and perd are rounding and are set to exactly 0 and perd (the
// layer transport merges two profiles and needs equal ends).
// The reasons of status 32 for points that are no profile over one period.
// A trapezoid or triangle whose values give such points (wider than the
// period, of zero height, flanks that cross, an apex outside it) is told the
// same, in terms of the points it gave.
constexpr std::string_view POINT_COUNT = "a polygon has 2 to 400 points";
constexpr std::string_view ABSCISSAE =
    "the points must run from x = 0 to perd with x increasing strictly";

void check_profile(Run& run, int i) {
  const int n = run.NPTS[i];
  if (n < 2 || n > MAXPTS) invalid_profile(i, POINT_COUNT);
  std::vector<double>& x = run.PROFILE_X[i];
  const std::vector<double>& y = run.PROFILE_Y[i];
  const double tol = 1e-9 * std::fabs(run.perd);
  if (std::fabs(x[0]) <= tol) x[0] = 0.0;
  if (std::fabs(x[n - 1] - run.perd) <= tol) x[n - 1] = run.perd;
  if (x[0] != 0.0 || x[n - 1] != run.perd) invalid_profile(i, ABSCISSAE);
  for (int k = 0; k < n; ++k) {
    if (k > 0 && !(x[k] > x[k - 1])) invalid_profile(i, ABSCISSAE);
    if (!std::isfinite(y[k])) invalid_profile(i, "heights must be finite");
  }
}

// Difference of a polygon's first and last heights that is taken as rounding,
// relative to its largest |height|. The C-method needs a periodic, continuous
// profile: the last point, at x = perd, is the first point of the next
// period. A step there is no profile the method can compute (its slope
// matrix takes the step onto the whole diagonal: a sawtooth with its step at
// the period's end gave 0.750 in place of 0.850, and negative absorptions
// with status 1). Rounding passes: the scaling of the heights into the run's
// unit moves them by about 1e-16 of themselves, and a height written with
// seven significant digits lies within 5e-7 of itself written in full. Moving
// the last point by up to the bound changes efficiencies by about 1e-6 of the
// largest height over the wavelength, as little as the 400 samples of a
// sinusoid do; a step that matters lies far above it (the sawtooth's step is
// its whole height).
constexpr double CLOSURE_REL = 1e-6;

// A polygon must close over the period: its last height, within CLOSURE_REL
// of its largest |height|, is set to its first (so that the slope matrix
// keeps no step on its diagonal, whatever the unit); further apart, the run
// ends. Checked on the heights as read, before their jitter.
void check_closure(Run& run, int i) {
  const int n = run.NPTS[i];
  std::vector<double>& y = run.PROFILE_Y[i];
  double ymax = 0.0;
  for (int k = 0; k < n; ++k) ymax = std::max(ymax, std::fabs(y[k]));
  if (!(std::fabs(y[n - 1] - y[0]) <= CLOSURE_REL * ymax))
    invalid_profile(i, "first and last heights differ, the profile must close over the period");
  y[n - 1] = y[0];
}

// Sidewall (type 4) and base (type 6) angles are measured from the base line,
// the line z = 0 of the interface. A wall of 90 degrees is vertical, one of
// more overhangs: neither is a height over x, which the C-method's
// coordinates need. Near 90 degrees the rounding of tan() can still leave
// increasing abscissae (a trapezoid taller than its base, a triangle's base
// angle), so the angle itself is checked.
void check_wall_angles(int i, std::initializer_list<double> angles) {
  for (double a : angles)
    if (a >= 90.0)
      invalid_profile(i, "a wall of 90 degrees or more is vertical or overhangs, angles must "
                         "be below 90");
}

// Height jitter of a polygon: every height becomes Y·(j + h/Y) with Y the
// largest height in single precision and j a tiny random number, so that no
// two profiles are exactly alike. A polygon whose largest height is 0 (or not
// a finite single-precision number) is left as it is.
void polygon_jitter(Run& run, int i) {
  const int n = run.NPTS[i];
  std::vector<double>& y = run.PROFILE_Y[i];
  double ymax = y[0];
  for (int k = 1; k < n; ++k)
    if (y[k] > ymax) ymax = y[k];
  const float yf = static_cast<float>(ymax);
  if (yf == 0.0f || !std::isfinite(yf)) return;
  const double Y = static_cast<double>(yf);
  Jitter r;
  for (int k = 0; k < n; ++k) {
    const double j = static_cast<double>(r.j());
    y[k] = Y * (j + y[k] / Y);
  }
}

// The triangle over the whole period with its apex at (xa, ya), as the
// profile of interface i.
void triangle(Run& run, int i, double xa, double ya) {
  std::vector<double>& x = run.PROFILE_X[i];
  std::vector<double>& y = run.PROFILE_Y[i];
  run.NPTS[i] = 3;
  x[0] = 0.0, y[0] = 0.0;
  x[1] = xa, y[1] = ya;
  x[2] = run.perd, y[2] = 0.0;
  check_profile(run, i);
}

std::string interface_name(int i) { return "interface " + std::to_string(i); }

// Status 48 when a size of interface i's profile, `size_um` as read (um;
// finite), lies beyond `factor` times the larger of the period and the
// wavelength; `what` names the value ("amplitude", "height", "depth", ...).
// The value is shown in 6 digits, or in as many more as it takes to read
// beyond the bound (100.0001, not 100, against a bound of 100).
void check_profile_size(const Run& run, int i, double size_um, std::string_view what,
                        double factor, const char* factor_text) {
  const double limit = factor * std::max(run.PERD_UM, run.lambda);
  if (std::fabs(size_um) <= limit) return;
  char value[32];
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(value, sizeof value, "%.*g", digits, size_um);
    if (std::fabs(std::strtod(value, nullptr)) > limit) break;
  }
  char text[128];
  std::snprintf(text, sizeof text, " %s um, at most %.6g um (%s times the larger of perd and lambda)",
                value, limit, factor_text);
  fail(48, " error: " + std::string(what) + " too large (stack, " + interface_name(i) + "):" + text);
}

// Status 48 for a height of a profile from its base line beyond
// PROFILE_HEIGHT_MAX times the larger of the period and the wavelength.
void check_profile_height(const Run& run, int i, double height_um, std::string_view what) {
  check_profile_size(run, i, height_um, what, PROFILE_HEIGHT_MAX, "100");
}

// Reads one shape record of interface i; every real it holds must be finite
// (amplitudes, heights, widths, angles, abscissae).
void read_shape_value(rio::RecordReader& st, int i, std::initializer_list<rio::Slot> slots) {
  if (!st.read(slots)) fail(33, " read error: x0 (stack/RF)");
  for (const rio::Slot& v : slots)
    if (v.kind == rio::Slot::DOUBLE && !std::isfinite(*static_cast<const double*>(v.p)))
      fail(41, " error: profile value not finite (stack, " + interface_name(i) + ")");
}

// A wavelength or a table's wavelength in nm as a message shows it.
std::string nm_text(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.7g", v);
  return t;
}

// The index of a medium as GET_N gave it, with what a failure needs to say:
// the flags, the index table named (empty for none), the table's first and
// last wavelengths (nm) and the run's wavelength (nm).
struct MaterialRead {
  cplx n{0.0, 0.0};
  int err = 0, neg_k = 0;
  std::string table;
  double table_nm[2] = {0.0, 0.0};
  std::string cut;  // the last record read, when an unquoted name lost characters to a slash
};

MaterialRead read_material(const Run& run, rio::RecordReader& st) {
  MaterialRead m;
  dov::GET_N(m.n, run.lambda, st, m.err, m.neg_k, &m.table, m.table_nm);
  m.cut = st.cut_at_slash();
  return m;
}

// The flags of GET_N, then the index itself, for the medium `where`. A read
// error keeps the status of its medium (outer media 17, layers 27), and names
// the medium, the index table that failed, if one did, and an unquoted table
// name cut at a slash. A
// wavelength outside an index table names the table, its wavelengths and the
// run's, all in nm (a table written in um shows at once). The medium is its
// permittivity n^2: one whose n^2 has a negative imaginary part amplifies
// light, whatever model or table gave the index ((2,-0.1) given directly, a
// model 4 or 6 of negative third value, (-1.5,0.5) whose square is that of
// (1.5,-0.5)), and is refused (outer media 16, layers 26), the message saying
// which sign makes the gain. Im(n^2) = 2 Re(n) Im(n) is judged by the signs,
// which no underflow changes; n^2 real ((-2,0), (0,3)) is no gain. An index
// given directly with k < 0 is refused with the same statuses even where its
// square is physical ((-1.5,-0.5)): a negative k is how an index of the other
// time convention is written, and is taken as that mistake. An index must be
// finite and not zero: a medium of permittivity zero carries no wave (its TM
// sums would be divided by zero). The index of an outer medium needs a
// positive real part: the in-plane wave number of the incidence and the
// efficiency factors are taken from it (a superstrate of (-1,0) gave negative
// efficiencies and an energy error of 2). Its modulus must lie within
// INDEX_MIN..INDEX_MAX.
void check_material(const Run& run, const MaterialRead& m, bool outer, const std::string& where) {
  const cplx n = m.n;
  if (m.err == -2) {
    const std::string range =
        std::isnan(m.table_nm[0]) ? "the table has no rows"
                                  : "table " + nm_text(m.table_nm[0]) + " to " +
                                        nm_text(m.table_nm[1]) + " nm";
    fail(24, " error: lambda outside index table " + m.table + " (stack, " + where + "): " +
                 nm_text(run.LAMBDA_NM) + " nm, " + range);
  }
  if (m.err == -3) fail(23, " error: material model 5 gives no index (stack, " + where + ")");
  if (m.err == -4) fail(39, " error: index table gives n<=0 or k<0 (stack, " + where + ")");
  if (m.err != 0)
    fail(outer ? 17 : 27, " read error: eps (stack, " + where + ")" +
                              (m.table.empty() ? std::string()
                                               : ": index table " + m.table +
                                                     " cannot be opened or read") +
                              slash_hint_at(m.cut, "its stack record"));
  if (n.real() > 0.0 && n.imag() < 0.0)
    fail(outer ? 16 : 26, " error: Imag(n)<0 (stack, " + where + "): gain medium, Im(n^2)<0");
  if (n.real() < 0.0 && n.imag() > 0.0)
    fail(outer ? 16 : 26, " error: Re(n)<0 with Imag(n)>0 (stack, " + where +
                              "): gain medium, Im(n^2)<0");
  if (m.neg_k != 0)
    fail(outer ? 16 : 26, " error: Imag(n)<0 (stack, " + where + "): k must not be negative");
  if (!std::isfinite(n.real()) || !std::isfinite(n.imag()))
    fail(38, " error: refractive index not finite (stack, " + where + ")");
  if (n == cplx(0.0, 0.0)) fail(37, " error: refractive index is zero (stack, " + where + ")");
  if (outer && !(n.real() > 0.0))
    fail(43, " error: real part of refractive index not positive (stack, " + where + ")");
  const double a = std::abs(n);
  if (!(a >= INDEX_MIN && a <= INDEX_MAX))
    fail(44, " error: refractive index out of range (stack, " + where + ")");
}

// Merges the two profiles of layer i (between interfaces i and i+1) once,
// into GAP_X[i] and GAP_H[i]; profiles that passed their checks always merge.
void merge_layer_profiles(Run& run, int i) {
  const int room = run.NPTS[i] + run.NPTS[i + 1];
  std::vector<double>& gap_x = run.GAP_X[i];
  std::vector<double>& gap_h = run.GAP_H[i];
  gap_x.resize(room);
  gap_h.resize(room);
  int np = 0;
  if (dov::MERGE_TRAPS(run.NPTS[i + 1], run.PROFILE_X[i + 1].data(), run.PROFILE_Y[i + 1].data(),
                       run.NPTS[i], run.PROFILE_X[i].data(), run.PROFILE_Y[i].data(),
                       run.thickness[i], np, gap_x.data(), gap_h.data()) != 0)
    fail(708, " error: layer profiles cannot be merged");
  gap_x.resize(np);
  gap_h.resize(np);
}

// Layer i lies between interfaces i and i+1; its local thickness
// h(x) = upper profile + thickness - lower profile, linear between the merged
// abscissae of the two profiles, must nowhere be negative: the interfaces
// would cross. Zero (interfaces that touch) is allowed, and so is a negative
// value within rounding of the heights involved (the height jitter, the
// interpolation of one profile at the other's abscissae). Its largest value,
// in wavelengths in the layer's medium, must not exceed
// OPTICAL_THICKNESS_MAX. Reads the merged profiles (merge_layer_profiles).
void check_layer_thickness(const Run& run, int i) {
  const std::vector<double>& gap_h = run.GAP_H[i];
  const int np = static_cast<int>(gap_h.size());
  double scale = std::fabs(run.thickness[i]);
  for (int j : {i, i + 1})
    for (int k = 0; k < run.NPTS[j]; ++k) scale = std::max(scale, std::fabs(run.PROFILE_Y[j][k]));
  const double tol = LAYER_CROSS_TOL * scale;
  double h_max = 0.0;
  for (int k = 0; k < np; ++k) {
    if (gap_h[k] < -tol) {
      fail(42, " error: interfaces " + std::to_string(i) + " and " + std::to_string(i + 1) +
                   " cross: negative layer thickness (stack)");
    }
    h_max = std::max(h_max, gap_h[k]);
  }
  const double n_abs = std::sqrt(std::abs(run.EPS_MEDIUM[i]));
  if (!(n_abs * (h_max / run.LAMBDA_RUN) <= OPTICAL_THICKNESS_MAX))
    fail(46, " error: optical thickness out of range (stack, " + interface_name(i) + ")");
}

// Least local thickness of layer i (between interfaces i and i+1), at least 0.
double layer_min_thickness(const Run& run, int i) {
  const std::vector<double>& gap_h = run.GAP_H[i];
  if (gap_h.empty()) return 0.0;
  return std::max(*std::min_element(gap_h.begin(), gap_h.end()), 0.0);
}

// Marks, for the interface pass, the media whose modes must be compared with
// the decay of their orders: below and above every interface that the
// incident light reaches unscreened, those of X = k0 |Im n| d of at least
// DEEP_PROFILE_MIN (the superstrate left out: an absorbing one is refused
// with the order sets). A depth or decay that is not finite marks nothing
// (NaN fails every comparison): what it comes from is refused elsewhere.
void check_absorbing_profiles(Run& run) {
  const int L = run.nlayer;
  run.DEEP_MEDIA.assign(static_cast<std::size_t>(L) + 1, 0);
  // k0 |Im n| of medium m (0 the substrate, L the superstrate).
  auto decay = [&](int m) {
    const cplx eps = m == 0 ? run.EPS_SUB : run.EPS_MEDIUM[m];
    return run.K0 * std::fabs(std::sqrt(eps).imag());
  };
  double screen = 0.0;  // absorption sum of the layers above interface i
  for (int i = L; i >= 1; --i) {
    if (i < L) screen += decay(i) * layer_min_thickness(run, i);
    if (screen >= ABSORBING_SCREEN_MIN) return;  // and so every interface below
    const std::vector<double>& y = run.PROFILE_Y[i];
    const auto [lo, hi] = std::minmax_element(y.begin(), y.begin() + run.NPTS[i]);
    const double depth = *hi - *lo;
    if (decay(i - 1) * depth >= DEEP_PROFILE_MIN) run.DEEP_MEDIA[i] |= Run::DEEP_BELOW;
    if (i < L && decay(i) * depth >= DEEP_PROFILE_MIN) run.DEEP_MEDIA[i] |= Run::DEEP_ABOVE;
  }
}

}  // namespace

void name_index_table(JobFiles& files, const std::string& table) {
  if (!table.empty()) files.named.push_back({table, rio::file_id(table)});
}

cplx complex_square(cplx n) {
  const double re = n.real(), im = n.imag();
  return {re * re - im * im, 2.0 * re * im};
}

void read_stack_id(rio::RecordReader& stack) {
  std::string id;
  if (!stack.read({rio::Text{id, 10}})) fail(70, " read error stack ID ");
  if (id.size() > 10) id.resize(10);
  std::size_t e = id.find_last_not_of(' ');
  id = e == std::string::npos ? std::string() : id.substr(0, e + 1);
  if (id != "Q7_Stack") fail(150, " Select Q7 stack File ");
}

void read_stack_period_and_count(Run& run, rio::RecordReader& stack) {
  double perd_um = 0.0;
  if (!stack.read({perd_um})) fail(20, " read error: perd (stack)");
  run.PERD_UM = perd_um;
  const double perd_nm = perd_um * 1000.0;
  if (!(perd_nm > 0.0)) fail(36, " error: perd must be positive (stack)");
  if (!length_in_range(perd_nm)) fail(36, " error: perd out of range (stack)");
  // The run's length unit: 2^-UNIT_EXP nm, a length in it being its value
  // in nm times 2^UNIT_EXP, so that the period lies in [512, 1024). The
  // physics depends on length ratios only, but the eigen-solution holds a
  // block of squared wave numbers beside a unit block, and the layer
  // transport has thresholds on wave numbers: in nm, every length of a job
  // times 1e10 (a period of 10 km) degraded the energy balance to 1e-5,
  // times 1e14 to 1e2, and times 1e-45 every value was NaN. A power of two
  // scales every length exactly; a period of 0.512 to 1.024 um computes as
  // in nm. A wavelength that the scaling would carry out of its range, some
  // 1e140 periods or more from the period (too long, or too short for any
  // truncation), is left in nm.
  int e = 0;
  std::frexp(perd_nm, &e);
  run.UNIT_EXP = length_in_range(std::ldexp(run.LAMBDA_NM, 10 - e)) ? 10 - e : 0;
  run.perd = std::ldexp(perd_nm, run.UNIT_EXP);
  run.LAMBDA_RUN = std::ldexp(run.LAMBDA_NM, run.UNIT_EXP);
  if (!stack.read({run.nlayer})) fail(21, " read error: nlayer (stack)");
  if (run.nlayer < 1) fail(25, " error: nlayer must be at least 1 (stack)");
  // Arrays for layers that are not there must not be made: a file with fewer
  // records left than nlayer cannot hold nlayer layer records (four records
  // each at least). A file cut short by a few records keeps the read error of
  // the record that is missing. Counting the records ahead is cheap: it stops
  // at a record longer than the record bound (status 105, as a read).
  const std::size_t least = static_cast<std::size_t>(run.nlayer);
  if (stack.records_ahead(least) < least)
    fail(106, " error: nlayer larger than the layer records (stack)");
}

namespace {

// Material and thickness record of the superstrate or the substrate (`medium`
// names it in messages); an index table it names joins the job files.
void read_outer_medium(Run& run, JobFiles& files, cplx& n, const char* medium) {
  const MaterialRead m = read_material(run, files.stack);
  check_material(run, m, true, medium);
  n = m.n;
  name_index_table(files, m.table);
  double unused = 0.0;
  if (!files.stack.read({unused})) fail(28, " read error: thickness (stack)");
}

}  // namespace

void read_superstrate(Run& run, JobFiles& files) {
  read_outer_medium(run, files, run.N_SUP, "superstrate");
  run.EPS_SUP = complex_square(run.N_SUP);
}

void read_substrate(Run& run, JobFiles& files) {
  read_outer_medium(run, files, run.N_SUB, "substrate");
  run.EPS_SUB = complex_square(run.N_SUB);
}

void read_layers(Run& run, JobFiles& files) {
  rio::RecordReader& st = files.stack;
  const int N = run.N_ORDERS;
  const double d2r = run.DEG2RAD;
  const double um = std::ldexp(1000.0, run.UNIT_EXP);  // a micrometre in the run's unit
  run.GAP_X.assign(static_cast<std::size_t>(run.nlayer), {});
  run.GAP_H.assign(static_cast<std::size_t>(run.nlayer), {});
  for (int i = 1; i <= run.nlayer; ++i) {
    int type = 0;
    if (!st.read({type})) fail(22, " read error: type (stack)");
    if (type < 0 || type > 7)
      fail(150, " error: type " + std::to_string(type) + " outside 0..7 (stack, " +
                    interface_name(i) + ")");
    if (type == TYPE_NOT_IMPLEMENTED) {
      rio::print_record("Sorry not yet implemented");
      rio::print_record("hit any key");
      wait_for_line();
      throw RunExit(199, "");  // the message is out already
    }
    if (type == TYPE_PARALLEL) {
      if (i == 1) fail(700, " Parallel to previous must not be bottom layer");
      run.PROFILE_TYPE[i] = run.PROFILE_TYPE[i - 1];
    } else if (type == TYPE_TRAPEZOID || type == TYPE_TRIANGLE_ANGLES ||
               type == TYPE_TRIANGLE_APEX) {
      run.PROFILE_TYPE[i] = 2;
    } else {
      run.PROFILE_TYPE[i] = type;
    }

    // The medium above the interface; the top one is the superstrate, whose
    // own record decides (this index is read and dropped).
    const MaterialRead m = read_material(run, st);
    check_material(run, m, false, interface_name(i));
    name_index_table(files, m.table);
    if (i == run.nlayer) {
      run.EPS_MEDIUM[i] = run.EPS_SUP;
    } else {
      run.EPS_MEDIUM[i] = complex_square(m.n);
    }
    run.KSQ_MEDIUM[i] = cplx(run.K0SQ * run.EPS_MEDIUM[i].real(), run.K0SQ * run.EPS_MEDIUM[i].imag());
    if (i < run.nlayer) {
      int nprop_unused = 0;
      dov::ALPH_CALC(N, false, run.KSQ_MEDIUM[i], run.BETA_INDEX.data(), run.BETA2.data(),
                     run.ALPHA[i].data(), run.ALPHA2_INV[i].data(), nprop_unused);
    }

    // The profile.
    std::vector<double>& x = run.PROFILE_X[i];
    std::vector<double>& y = run.PROFILE_Y[i];
    const double perd = run.perd;
    switch (type) {
      case TYPE_PARALLEL: {
        // Same points as the interface below: a layer of constant thickness.
        run.NPTS[i] = run.NPTS[i - 1];
        for (int k = 0; k < run.NPTS[i]; ++k) {
          x[k] = run.PROFILE_X[i - 1][k];
          y[k] = run.PROFILE_Y[i - 1][k];
        }
        break;
      }
      case TYPE_FLAT: {
        run.NPTS[i] = 2;
        x[0] = 0.0, y[0] = 0.0;
        x[1] = perd, y[1] = 0.0;
        check_profile(run, i);
        break;
      }
      case TYPE_POLYGON: {
        if (!st.read({run.NPTS[i]})) fail(30, " read error: ns (stack/RF)");
        if (run.NPTS[i] < 2 || run.NPTS[i] > MAXPTS) invalid_profile(i, POINT_COUNT);
        double ys_min = 0.0, ys_max = 0.0;  // um, as read
        for (int k = 0; k < run.NPTS[i]; ++k) {
          double xs = 0.0, ys = 0.0;  // um
          if (!st.read({xs, ys})) fail(31, " read error: xs,ys (stack/RF)");
          if (!std::isfinite(xs) || !std::isfinite(ys))
            fail(41, " error: profile value not finite (stack, " + interface_name(i) + ")");
          check_profile_size(run, i, ys, "height", PROFILE_LIFT_MAX, "1e6");
          ys_min = k == 0 ? ys : std::min(ys_min, ys);
          ys_max = k == 0 ? ys : std::max(ys_max, ys);
          x[k] = xs * um;
          y[k] = ys * um;
        }
        // Its depth as the other types' heights; the points may lie anywhere
        // within the lift bound.
        check_profile_height(run, i, ys_max - ys_min, "depth");
        check_profile(run, i);  // before the jitter, which moves heights only
        check_closure(run, i);
        polygon_jitter(run, i);
        double x0 = 0.0;  // read and not used
        if (!st.read({x0})) fail(33, " read error: x0 (stack/RF)");
        break;
      }
      case TYPE_SINUSOID: {
        // A sinusoid of amplitude A sampled at MAXPTS points, lowest at
        // x0 and highest half a period away; each sample carries a tiny
        // random height jitter.
        double x0 = 0.0, amp = 0.0;
        read_shape_value(st, i, {x0});
        read_shape_value(st, i, {amp});
        check_profile_height(run, i, amp, "amplitude");
        // x0 moved by whole periods gives the same profile: reduced by the
        // period as read, which fmod does exactly, so that a large x0 loses no
        // digit of its place in the period (and never overflows the unit).
        x0 = std::fmod(x0, run.PERD_UM);
        double X = um * x0 - 0.75 * perd;
        if (X < 0.0) X = X + perd;
        const double A = um * amp;
        run.NPTS[i] = MAXPTS;
        Jitter r;
        const double two_pi = dov::K::PI + dov::K::PI;
        for (int k = 0; k < MAXPTS; ++k) {
          x[k] = (static_cast<double>(k) * perd) / static_cast<double>(MAXPTS - 1);
          const double j = static_cast<double>(r.j());
          y[k] = A * (j + std::sin((two_pi * (x[k] - X)) / perd));
        }
        check_profile(run, i);
        break;
      }
      case TYPE_TRAPEZOID: {
        // A ridge centred in the period, width W at half its height H.
        double W = 0.0, aL = 0.0, aR = 0.0, H = 0.0;
        read_shape_value(st, i, {W});
        W = W * um;
        read_shape_value(st, i, {aL, aR});
        read_shape_value(st, i, {H});
        check_profile_height(run, i, H, "height");
        H = H * um;
        check_wall_angles(i, {aL, aR});
        run.NPTS[i] = 6;
        const double xl = 0.5 * (perd - W), xr = 0.5 * (perd + W);
        const double qL = (0.5 * H) / std::tan(aL * d2r);
        const double qR = (0.5 * H) / std::tan(aR * d2r);
        const double px[6] = {0.0, xl - qL, xl + qL, xr - qR, xr + qR, perd};
        const double py[6] = {0.0, 0.0, H, H, 0.0, 0.0};
        for (int k = 0; k < 6; ++k) x[k] = px[k], y[k] = py[k];
        check_profile(run, i);
        break;
      }
      case TYPE_TRIANGLE_ANGLES: {
        // The triangle over the whole period with base angles a1 and a2.
        double a1 = 0.0, a2 = 0.0;
        read_shape_value(st, i, {a1, a2});
        check_wall_angles(i, {a1, a2});
        const double xa =
            ((perd * std::sin(a2 * d2r)) * std::cos(a1 * d2r)) / std::sin(d2r * ((180.0 - a1) - a2));
        const double ya = (xa * std::sin(a1 * d2r)) / std::cos(a1 * d2r);
        check_profile_height(run, i, ya / um, "apex height of the base angles");
        triangle(run, i, xa, ya);
        break;
      }
      case TYPE_TRIANGLE_APEX: {
        double xa = 0.0, ya = 0.0;
        read_shape_value(st, i, {xa, ya});
        check_profile_height(run, i, ya, "apex height");
        triangle(run, i, um * xa, um * ya);
        break;
      }
      default: break;
    }
    // Layer i-1 is bounded now: its profiles are merged once, for the checks
    // and the layer transport that follow.
    if (i > 1) {
      merge_layer_profiles(run, i - 1);
      check_layer_thickness(run, i - 1);
    }

    double t = 0.0;
    if (!st.read({t})) fail(28, " read error: thickness (stack)");
    run.thickness[i] = um * t;
    // The top interface's thickness is not used (no layer lies above it). A
    // finite thickness that overflows the run's unit is far beyond the
    // optical-thickness bound, and is told so.
    if (i < run.nlayer && !std::isfinite(run.thickness[i]))
      fail(std::isfinite(t) ? 46 : 40,
           std::string(std::isfinite(t) ? " error: optical thickness out of range (stack, "
                                        : " error: thickness not finite (stack, ") +
               interface_name(i) + ")");
  }
  check_absorbing_profiles(run);
}

}  // namespace drv
