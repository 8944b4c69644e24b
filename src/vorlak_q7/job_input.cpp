// Start of a run: command line, banner and echo, the control file and the job
// files it names, then the input and output-control files read interleaved
// with the head of the stack file, the run-index suffix of the result name
// and the console run header.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "dov_ctr.hpp"
#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {

namespace {

constexpr int FNAME_LEN = 260;

// Largest wavelength in the superstrate over the period,
// lambda / (Re(n_sup) perd). Far beyond the period (the quasi-static limit)
// the incident order's normal wave number is that many times smaller than
// those of the evanescent orders (p K): the eigen-solutions and the first
// interface's system hold it only to rounding relative to theirs, and the
// energy balance (TM first) degrades about as the square of the ratio, the
// sooner the sharper the profile, the larger the truncation and the nearer
// the incidence to grazing. A wavelength of 1e14 um over a period of 1 um
// gave energy errors of 0.6 and more that changed from run to run (with the
// height jitter), 1e50 um a first-interface system singular to rounding and
// NaN, a superstrate of index 1e-70 errors of 1e15. Measured with whole runs
// (bench/bounds_scan.sh; sinusoids, a trapezoid, a triangle, a coating, a
// layer between two sinusoids, N = 5 to 161, 0 to 89 degrees): the worst
// energy error was 6.8e-8 at 9e2, 3.6e-6 at 1e4 (the trapezoid at N = 161 and
// 89 degrees) and 1.8e-5 at 1e5.
constexpr double LAMBDA_OVER_PERIOD_MAX = 1e3;

// Text as a 260-character blank-padded field (cut when longer).
std::string pad(std::string s, std::size_t w) {
  s.resize(w, ' ');
  return s;
}

// One command-line value: the first 128 characters read as one free-format
// value of the slot's kind.
bool arg_value(const char* text, rio::Slot slot) {
  std::string_view t(text);
  if (t.size() > 128) t = t.substr(0, 128);
  return rio::parse_value(t, slot);
}

// The truncation scan value as an order number: truncated toward zero, held
// within the 32-bit range (a NaN gives 0).
int truncated_order(double v) {
  if (std::isnan(v)) return 0;
  double t = std::trunc(v);
  if (t >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (t <= -static_cast<double>(INT_MAX)) return -INT_MAX;
  return static_cast<int>(t);
}

void apply_scan_value(Run& run, int kind, double value) {
  switch (kind) {
    case 0: run.lambda = value; break;
    case 1:
      run.iomax = truncated_order(value);
      run.iomin = -run.iomax;
      break;
    case 2: run.theta_i = value; break;
    case 4: run.phi_i = value; break;  // the azimuth does not enter the computation
    default: break;
  }
}

}  // namespace

bool length_in_range(double length) {
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  const double k = (dov::K::PI + dov::K::PI) / length;
  const double k2 = k * k;
  return std::isfinite(k2) && k2 >= std::numeric_limits<double>::min();
}

void read_command_line(Run& run, int argc, char** argv) {
  constexpr std::string_view usage =
      " usage: vorlak_q7 scan_value scan_kind run_index [scan_value_2 scan_kind_2]";
  if (argc < 4 || !arg_value(argv[1], run.SCAN_PARAMS[0]) ||
      !arg_value(argv[2], run.SCAN_KINDS[0]) || !arg_value(argv[3], run.iter))
    fail(120, usage);
  run.NPARAM = 1;
  if (argc >= 5) {
    if (!arg_value(argv[4], run.SCAN_PARAMS[1])) fail(120, usage);
    run.NPARAM = 2;
    // A missing or unreadable fifth argument leaves kind 2 at 0 (wavelength).
    if (argc >= 6) arg_value(argv[5], run.SCAN_KINDS[1]);
  }
}

void write_banner_and_echo(const Run& run) {
  const std::string stars(48, '*');
  rio::print_line("");
  rio::print_record(stars);
  rio::print_record("* DOV Multilayer Nonparallel Grating Solver 1D *");
  rio::print_record("*  C-method, curvilinear coordinates           *");
  rio::print_record("*  Version 1.0                                 *");
  rio::print_record("*       Parallel Looping Implemented           *");
  rio::print_record(stars);
  rio::print_line("");

  rio::print_line("");
  rio::LineBuf b;
  if (run.NPARAM == 2) {
    b.list("parameter 1: ");
    b.list(run.SCAN_PARAMS[0]);
    b.list(" 2: ");
    b.list(run.SCAN_PARAMS[1]);
  } else {
    b.list("parameter : ");
    b.list(run.SCAN_PARAMS[0]);
  }
  rio::print_line(b.view());
  b.clear();
  b.list("iter = ");
  b.list(run.iter);
  rio::print_line(b.view());
}

void open_job_files(Run& run, JobFiles& files) {
  const std::string ctr = "vorlak.ctr";
  // Only a control file that another program holds is worth waiting for:
  // 10 attempts, 10 ms apart. Anything else is said at once.
  using Why = rio::RecordReader::OpenError;
  for (int attempt = 1; !files.ctr.open(ctr); ++attempt) {
    switch (files.ctr.open_error()) {
      case Why::HELD:
        if (attempt == 10) fail(102, " opening error vorlak.ctr (locked)");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        break;
      case Why::NOT_A_FILE: fail(103, " opening error vorlak.ctr (not a file)");
      case Why::NO_PERMISSION: fail(104, " opening error vorlak.ctr (no permission)");
      default: fail(100, " opening error vorlak.ctr");
    }
  }
  files.named.push_back({ctr, files.ctr.id()});

  rio::RecordReader* target[3] = {&files.input, &files.stack, &files.outctl};
  for (int r = 1; r <= 3; ++r) {
    std::string name;
    if (!files.ctr.read({rio::Text{name, FNAME_LEN}})) fail(101, " read error vorlak.ctr");
    if (r == 2) run.STACK_NAME = name;
    if (!target[r - 1]->open(trim_right(name)))
      fail_raw(110 + r, " opening error:  " + pad(name, 240) +
                            slash_hint_at(files.ctr.cut_at_slash(), ctr + " record " +
                                                                        std::to_string(r)));
    files.named.push_back({trim_right(name), target[r - 1]->id()});
  }
}

std::string trim_right(const std::string& s) {
  std::size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

std::string run_index_digits(int iter) {
  const long long mag = std::llabs(static_cast<long long>(iter));
  return mag >= 10000 ? std::string("****") : std::to_string(mag);
}

// Appends the run index to the result base name: the name is cut at its first
// double blank and the run-index digits and ".txt" go there. False when the
// new name does not fit 260 characters.
bool append_run_index(std::string& fname_out, int iter) {
  std::string padded = pad(fname_out, FNAME_LEN);
  std::size_t p = padded.find("  ");  // 0-based; npos for a name of 259 or 260 characters
  std::string head = p == std::string::npos ? trim_right(padded) : padded.substr(0, p);
  std::string name = head + run_index_digits(iter) + ".txt";
  bool fits = name.size() <= static_cast<std::size_t>(FNAME_LEN);
  fname_out = pad(name, FNAME_LEN);
  return fits;
}

void read_job(Run& run, JobFiles& files) {
  rio::RecordReader& in = files.input;
  rio::RecordReader& st = files.stack;
  rio::RecordReader& oc = files.outctl;

  // Input: order range; stack: identifier (the control file is done then).
  if (!in.read({run.iomin})) fail(11, " read error: iomin,iomax");
  if (!in.read({run.iomax})) fail(11, " read error: iomin,iomax");
  read_stack_id(st);
  files.ctr.close();

  // Input: angles and wavelength, then the scan values replace what their
  // kinds select (the second after the first).
  run.DEG2RAD = dov::K::PI / 180.0;
  if (!in.read({run.theta_i})) fail(12, " read error: theta_i (input)");
  if (!in.read({run.phi_i})) fail(13, " read error: phi_i (input)");
  if (!in.read({run.lambda})) fail(14, " read error: lambda (input)");
  apply_scan_value(run, run.SCAN_KINDS[0], run.SCAN_PARAMS[0]);
  if (run.NPARAM == 2) apply_scan_value(run, run.SCAN_KINDS[1], run.SCAN_PARAMS[1]);
  run.LAMBDA_NM = 1000.0 * run.lambda;
  if (!(run.lambda > 0.0)) fail(18, " error: lambda must be positive (input)");
  // The wavelength in nm and its wave number squared must be finite, non-zero
  // numbers (an infinite wavelength, or 1.7e308 um, has no wave number).
  if (!length_in_range(run.LAMBDA_NM)) fail(18, " error: lambda out of range (input)");
  if (run.iomax < run.iomin) fail(19, " error: iomax below iomin (input)");
  if (!(std::fabs(run.theta_i) < 90.0))
    fail(34, " error: theta_i must lie between -90 and 90 degrees (input)");
  long long n_orders = static_cast<long long>(run.iomax) - run.iomin + 1;
  check_run_memory(n_orders, 1, 0);  // the least a run of this order set needs
  if (n_orders > INT_MAX) throw std::bad_alloc();  // no order set of that size can be held
  run.N_ORDERS = static_cast<int>(n_orders);
  run.IORD.resize(static_cast<std::size_t>(run.N_ORDERS));
  for (int k = 0; k < run.N_ORDERS; ++k) run.IORD[k] = run.iomin + k;

  // Input: polarisations.
  if (!in.read({run.pol_te})) fail(15, " read error: pol_te/tm (input)");
  if (!in.read({run.pol_tm})) fail(15, " read error: pol_te/tm (input)");
  run.POL_SEL = run.pol_te ? (run.pol_tm ? 1 : 2) : (run.pol_tm ? 3 : 0);

  // Stack: period and interface count, the run's length unit.
  read_stack_period_and_count(run, st);

  // Output control: switches and the result base name with its run index.
  if (!oc.read({run.lfout})) fail(51, " read error: lfout");
  if (!oc.read({run.iout})) fail(52, " read error: iout");
  if (run.iout < -9 || run.iout > 9)
    fail(52, " error: iout " + std::to_string(run.iout) + " outside -9..9 (output control)");
  run.IOUT_ABS = std::abs(run.iout);
  if (!oc.read({run.l_info})) fail(53, " read error: l_info");
  std::string fname_read;
  if (!oc.read({rio::Text{fname_read, FNAME_LEN}})) fail(54, " read error: fname_out");
  run.FNAME_OUT_CUT = oc.cut_at_slash();
  // Every result name of the run is formed from this one: an empty name
  // would give files named by their suffixes alone, or none.
  if (run.lfout && trim_right(fname_read).empty())
    fail(54, " error: fname_out is empty (output control, record 4)" +
                 slash_hint(run.FNAME_OUT_CUT, 4));
  fname_read = pad(fname_read, FNAME_LEN);
  if (run.iter != 0 && !append_run_index(fname_read, run.iter) && run.lfout)
    fail(91, " error: fname_out too long");
  run.fname_out = fname_read;
  if (run.lfout) {
    // The per-order and ellipsometric names put a tag and an extension at the
    // first double blank: TAG_POS - 1 + 3 + 3 characters must fit in 260.
    const bool per_order = run.IOUT_ABS >= 1 && run.IOUT_ABS <= 3;
    if (per_order && outc::TAG_POSITION(run.fname_out) + 5 > FNAME_LEN)
      fail(91, " error: fname_out too long");
    // A name that begins with a double blank leaves those names nothing but
    // their tags and extensions (000.re, m01.re, .rta).
    if (per_order && outc::TAG_POSITION(run.fname_out) == 1)
      fail(54,
           " error: fname_out is empty up to its first double blank, where the per-order and "
           "ellipsometric names end (output control, record 4)");
  }

  // Stack: the superstrate; its wave number; the input file is done.
  read_superstrate(run, files);
  if (!(run.LAMBDA_RUN / run.N_SUP.real() <= LAMBDA_OVER_PERIOD_MAX * run.perd))
    fail(45, " error: lambda too long for perd (stack, superstrate)");
  run.K0 = (dov::K::PI + dov::K::PI) / run.LAMBDA_RUN;
  run.K0SQ = run.K0 * run.K0;
  run.K0_NSUP = run.K0 * run.N_SUP.real();
  in.close();

  // Output control: what is written and how.
  if (!oc.read({run.i_eff})) fail(55, " read error: i_eff");
  if (!(run.i_eff >= 0 && run.i_eff <= 6) && !(run.i_eff >= 10 && run.i_eff <= 16))
    fail(55, " error: i_eff " + std::to_string(run.i_eff) +
                 " outside 0..6 and 10..16 (output control)");
  run.WITH_ANGLES = run.i_eff >= 10;
  run.QTY_CODE = run.WITH_ANGLES ? run.i_eff - 10 : run.i_eff;
  if (run.QTY_CODE == 5 && run.POL_SEL != 1)
    fail(201, " logical error: Check both TE and TM for ellipsometric parameters !");
  if (!oc.read({run.lpercent})) fail(57, " read error: lpercent");
  if (!oc.read({run.ORDER_FIRST_R, run.ORDER_FIRST_T})) fail(58, " read error: nop");
  if (!oc.read({run.ORDER_LAST_R, run.ORDER_LAST_T})) fail(58, " read error: nop");
  // A result table has a row per order of its range, counted in 32 bits.
  const long long rows_r = static_cast<long long>(run.ORDER_LAST_R) - run.ORDER_FIRST_R + 1;
  const long long rows_t = static_cast<long long>(run.ORDER_LAST_T) - run.ORDER_FIRST_T + 1;
  if (rows_r > INT_MAX || rows_t > INT_MAX)
    fail(99, " error: tabulated order range too large (output control)");
  for (int k = 0; k < 2; ++k) {
    int a = 0, b = 0;
    if (!oc.read({a, b})) fail(58, " read error: nop");
  }
  for (int k = 0; k < 4; ++k) {
    std::string unused;
    if (!oc.read({rio::Text{unused, FNAME_LEN}})) fail(59, " read error: fname out_mat");
  }
  if (!oc.read({run.NUM_STYLE})) fail(59, " read error: fname out_mat");
  // 1..6 are the number styles; a negative style writes the per-order and
  // energy-balance lines in the style of its magnitude and no summary line.
  if (run.NUM_STYLE == 0 || run.NUM_STYLE < -6 || run.NUM_STYLE > 6)
    fail(59, " error: NUM_STYLE " + std::to_string(run.NUM_STYLE) +
                 " outside 1..6 and -1..-6 (output control)");
  // Everything that sizes the run is known: no array of it is made before it
  // fits. The result files are prepared once the whole job has been read and
  // found sound (prepare_result_files), so that a refused job touches none.
  check_run_memory(run.N_ORDERS, run.nlayer,
                   (rows_r > 0 ? rows_r : 0) + (rows_t > 0 ? rows_t : 0));
  if (!oc.read({run.L_PROJECT_OUT})) fail(59, " read error: fname out_mat");
  if (run.L_PROJECT_OUT) {
    run.FNAME_PROJECT.clear();
    if (!oc.read({rio::Text{run.FNAME_PROJECT, FNAME_LEN}}))
      fail(59, " read error: fname out_mat");
    run.FNAME_PROJECT_CUT = oc.cut_at_slash();
    if (trim_right(run.FNAME_PROJECT).empty())
      fail(59, " error: project-file name is empty (output control, record 17)" +
                   slash_hint(run.FNAME_PROJECT_CUT, 17));
  }
  oc.close();

  // Console run header.
  rio::print_line("");
  rio::LineBuf b;
  b.A(" Incidence Angle =");
  b.F(run.theta_i, 8, 2);
  rio::print_line(b.view());
  b.clear();
  b.A(" Wavelength =");
  b.F(run.LAMBDA_NM, 14, 6);
  b.A(" nm");
  rio::print_line(b.view());
  run.THETA_RAD = run.theta_i * run.DEG2RAD;
  b.clear();
  b.A(" Grating Period =");
  b.F(std::ldexp(run.perd, -run.UNIT_EXP), 8, 2);  // nm
  rio::print_line(b.view());
  b.clear();
  b.A(" Truncation: ");
  b.I(run.iomin, 5);
  b.A("   thru");
  b.I(run.iomax, 5);
  rio::print_line(b.view());
  b.clear();
  b.A(" Stack File: ");
  b.A(run.STACK_NAME, FNAME_LEN);
  rio::print_line(b.view());
  rio::print_line("");
}

}  // namespace drv
