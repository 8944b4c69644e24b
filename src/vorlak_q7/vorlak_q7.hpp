// vorlak_q7: the run driver. One run computes one configuration (one
// wavelength, angle and truncation, TE and TM) from the job files named in
// vorlak.ctr, appends its results to the result files and ends with an exit
// status (1 on success, a fixed code for every error).
//
// The road of a run, one file per stage:
//   job_input.cpp   command line, control file, input and output-control files
//   stack.cpp       stack file: media and interface profiles
//   setup.cpp       wave-number constants and run arrays
//   interfaces.cpp  interface eigen-solutions and boundary sums; the judgement
//                   of slowly decaying modes of metals on deep profiles
//   layers.cpp      layer transport between non-parallel interfaces
//   recursion.cpp   first interface and upward recursion
//   results.cpp     efficiencies, amplitudes, angles, ellipsometric pair,
//                   energy balance; the checks that all of them are finite
//                   and that the efficiencies' sums are possible
//   precision.cpp   the solution's own measure of its precision
//   result_files.cpp  the result files: which ones the run deletes, creates and
//                   appends to, their check with the job, their preparation
//   project_file.cpp  the optional project file block
//   end_of_run.cpp  result output, energy-balance line, end mark, pause
//   memory.cpp      the memory a run needs, checked before it is allocated
//
// Numbering: media 0 (substrate) .. nlayer (superstrate); interface i lies
// between media i-1 and i. Per-interface and per-medium vectors are indexed by
// that number (slot 0 of a per-interface vector is unused); orders and modes
// are 0-based positions.
#pragma once

#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "dov_aux/dov_aux.hpp"
#include "record_io/record_io.hpp"

namespace drv {

using dov::cplx;
using dov::CMat;

// The one failure path of the run driver: the exact console line (already in
// its final form, record blank included) and the exit status. Thrown where the
// failure is found; main prints the line and ends with the status. An empty
// line prints nothing (a failure whose message is already out, as the pause
// of the unimplemented layer type).
struct RunExit : std::exception {
  int status;
  std::string line;
  RunExit(int s, std::string l) : status(s), line(std::move(l)) {}
  const char* what() const noexcept override { return line.c_str(); }
};

// Ends the run with a message written as a free-format record (" " + text).
[[noreturn]] void fail(int status, std::string_view text);
// Ends the run with a line written exactly as given (no record blank).
[[noreturn]] void fail_raw(int status, std::string line);

inline constexpr int UNIT_BASE = 15;

// A job file as it was named (the control file, the three job files, index
// tables) and the identity of the file read under that name.
struct JobName {
  std::string name;
  rio::FileId id;
};

// The three job files and the control file, open for reading, and every job
// file named so far.
struct JobFiles {
  rio::RecordReader ctr, input, stack, outctl;
  std::vector<JobName> named;
};

// The run's state. Every field has one unit and one meaning for the whole
// run; a value converted from another has a field of its own, set once where
// the conversion is made. The groups say which stage writes them.
struct Run {
  // === The job as read. Written only by the stages that read it: the
  // command line (read_command_line), the control file (open_job_files), the
  // input and output-control files (read_job; a scan value replaces the input
  // value its kind selects) and the stack file (stack.cpp).
  // --- command line
  double SCAN_PARAMS[2] = {0.0, 0.0};
  int SCAN_KINDS[2] = {0, 0};
  int NPARAM = 1;
  int iter = 0;
  std::string STACK_NAME;  // as read from vorlak.ctr (no padding)

  // --- input file
  int iomin = 0, iomax = 0;
  double theta_i = 0.0;  // degrees
  double phi_i = 0.0;    // degrees; does not enter the computation
  double lambda = 0.0;   // um
  bool pol_te = false, pol_tm = false;

  // --- output-control file
  bool lfout = false;
  int iout = 0;  // with its sign: negative deletes old result files
  bool l_info = false;
  // 260 characters, blank-padded, with the run-index suffix that read_job
  // appends to the name read.
  std::string fname_out;
  int i_eff = 0;  // quantity code, 10 added for the angle columns
  bool lpercent = false;
  int ORDER_FIRST_R = 0, ORDER_FIRST_T = 0, ORDER_LAST_R = 0, ORDER_LAST_T = 0;
  int NUM_STYLE = 1;
  bool L_PROJECT_OUT = false;
  std::string FNAME_PROJECT;
  // fname_out (record 4) or FNAME_PROJECT (record 17) as written when the
  // record held an unquoted name cut at a slash (`results/x` reads as `results`),
  // else empty: a message about a file of that name says to quote it.
  std::string FNAME_OUT_CUT, FNAME_PROJECT_CUT;

  // --- stack file (stack.cpp). Lengths (perd, profiles, thickness) are in
  // the run's length unit, 2^-UNIT_EXP nm (a length in it is its value in nm
  // times 2^UNIT_EXP), which puts perd in [512, 1024); wave numbers are per
  // that unit.
  double perd = 0.0;
  double PERD_UM = 0.0;  // the period as read, um (a sinusoid's x0 is reduced by it exactly)
  int nlayer = 0;
  cplx N_SUP, N_SUB;  // indices of the superstrate and the substrate
  // Interfaces 1..nlayer: profile kind (1 flat, 2 point list, 3 sampled
  // sinusoid; the shapes given by parameters are point lists, a parallel
  // interface takes the kind of the one below), points (MAXPTS each) and the
  // thickness of the layer above.
  std::vector<int> PROFILE_TYPE, NPTS;
  std::vector<std::vector<double>> PROFILE_X, PROFILE_Y;
  std::vector<double> thickness;

  // === Derived from the stack. Written once by the stack reading
  // (read_layers), as the upper interface of each layer is read, and read by
  // the stack checks and the layer transport. Layer i (1..nlayer-1, slot 0
  // unused) lies between interfaces i and i+1: GAP_X[i] holds the merged
  // abscissae of its two profiles, GAP_H[i] its local thickness there,
  // h = upper profile + thickness - lower profile (run's length unit; h is
  // linear between them).
  std::vector<std::vector<double>> GAP_X, GAP_H;

  // === Derived from the job. Written once: the codes and the wavelength
  // constants by read_job and the stack reading, the wave numbers of the
  // orders and media by setup_run and the layer records.
  int POL_SEL = 0;         // 1 TE and TM, 2 TE, 3 TM, 0 none
  int IOUT_ABS = 0;        // |iout| (0..9): what is written where
  int QTY_CODE = 0;        // i_eff without the 10 of the angle columns
  bool WITH_ANGLES = false;  // i_eff >= 10
  double DEG2RAD = 0.0;    // pi/180, formed once per run
  double THETA_RAD = 0.0;  // theta_i in radians
  int UNIT_EXP = 0;        // the run's length unit is 2^-UNIT_EXP nm
  int N_ORDERS = 0;
  std::vector<int> IORD;
  double LAMBDA_NM = 0.0;   // the wavelength in nm, 1000 lambda (read_job)
  // The wavelength in the run's length unit, LAMBDA_NM times 2^UNIT_EXP
  // (read_stack_period_and_count), and wave numbers per that unit.
  double LAMBDA_RUN = 0.0, K0 = 0.0, K0SQ = 0.0, K0_NSUP = 0.0;
  double KGRAT = 0.0, BETA0 = 0.0, ALPHA0 = 0.0;
  int NPROP_R = 0, NPROP_T = 0, NEVA_R = 0, NEVA_T = 0;
  cplx EPS_SUP, EPS_SUB;          // permittivities of the outer media
  std::vector<cplx> EPS_MEDIUM;  // media 0..nlayer
  std::vector<cplx> KSQ_MEDIUM;  // media 1..nlayer
  std::vector<double> BETA, BETA2;
  std::vector<int> BETA_INDEX;  // released by the results stage
  std::vector<std::vector<cplx>> ALPHA, ALPHA2_INV;  // media 0..nlayer, N each

  // === Work arrays. Sized by setup_run; written by the interface pass, the
  // layer transport and the recursion.
  // N x N; with two or more interfaces the recursion keeps of T_TE and T_TM
  // only the rows of the transmitted orders (NPROP_T x N), all that is read.
  // The results stage reads them.
  CMat R_TE, T_TE, R_TM, T_TM;
  // Per interface 1..nlayer, only what the layer transport and the recursion
  // read: the mode vectors and their TE boundary sums. The up-going arrays of
  // the medium below (VEC_UP_PREV, G_UP_PREV) exist from interface 2 on (the
  // substrate has no up-going modes). The TM sums are the TE sums divided by
  // the medium's permittivity; the recursion forms them when it needs them.
  std::vector<CMat> VEC_UP, VEC_DN, VEC_UP_PREV, VEC_DN_PREV;
  std::vector<CMat> G_UP, G_DN, G_UP_PREV, G_DN_PREV;
  std::vector<CMat> VEC_UP_MOVED, VEC_DN_MOVED;      // layers 1..nlayer-1
  CMat L_UP, L_DN;                                   // (2N-1) x N
  // Tables and sums of the whole-column coefficients, shared by the
  // plane-wave columns of the interface pass and the layer transport, so
  // that the memory of the one serves the other; released after the layers.
  dov::LtrapWork LTRAP_WORK;
  // Work of the interface pass, reused from interface to interface: the
  // slope matrices (N x N) and the eigen-solutions of the two media (2N).
  CMat ADOT, AQ;
  // The propagating orders of the outer media, their normal wave numbers and
  // the evanescent modes (interface pass).
  std::vector<int> ORDER_R, ORDER_T;
  std::vector<double> ALPHA_R, ALPHA_T;
  std::vector<cplx> RHO_UP_R, RHO_DN_R, RHO_DN_T;
  CMat EIGVEC_I, EIGVEC_PREV;                        // interface pass work, 2N x 2N
  std::vector<cplx> RHO_I, RHO_PREV;                 // interface pass work, 2N
  std::vector<std::vector<cplx>> RHO_UP, RHO_DN, RHO_UP_PREV, RHO_DN_PREV;  // N each

  // === What the solution shows of its own precision.
  // Interfaces 1..nlayer: the media on either side whose modes the interface
  // pass compares with the decay of their orders (DEEP_BELOW, DEEP_ABOVE),
  // marked by the stack reading where the profile is deep for the medium and
  // the incident light reaches it (check_absorbing_profiles).
  enum : int { DEEP_BELOW = 1, DEEP_ABOVE = 2 };
  std::vector<int> DEEP_MEDIA;
  // The rounding bound of the first interface's solution (TE, TM;
  // dov::RoundingBound) and the least reciprocal condition of the
  // recursion's factorisations, with the step it belongs to (recursion).
  double ROUNDING_FIRST[2] = {0.0, 0.0};
  double RCOND_RECURSION = 1.0;
  std::string RCOND_WHERE;

  // === Results. Written by diffraction_results; TAG_POS by
  // prepare_result_files (OUT_INIT).
  int IZERO = 0;  // 0-based column of the incident wave
  // Sums of the efficiencies of the tabulated propagating orders (fractions).
  double SUM_TE = 0.0, SUM_TM = 0.0;
  int NROWS_R = 0, NROWS_T = 0;
  // Rows x 14, column-major, as the result output takes them: the
  // efficiencies (columns 1 and 10) in the result unit (in_result_unit).
  // Released when written.
  std::vector<double> REFL_ROWS, TRANS_ROWS;
  double ELLIPS[4] = {0.0, 0.0, 0.0, 0.0};
  // Energy errors, 1 - SUM (fractions; 0 for a polarisation not selected),
  // turned into the result unit where they are written.
  double Error_TE = 0.0, Error_TM = 0.0;
  int TAG_POS = 1;
};

// Stages of a run, in the order main calls them.
void read_command_line(Run& run, int argc, char** argv);
void write_banner_and_echo(const Run& run);
void open_job_files(Run& run, JobFiles& files);
void read_job(Run& run, JobFiles& files);          // input/output-control files, stack head
void setup_run(Run& run, JobFiles& files);         // constants, arrays, substrate, layers
// The order sets: an outer medium without an evanescent order (705), an
// incident order that does not propagate (707).
void check_order_sets(const Run& run);
// The run's result files (result_files.cpp). Every one of them is checked
// with the job, before the solution: none may be a job file (92); they are
// pairwise distinct files, by name and by the file behind the name, but for
// the end mark, which may go into the energy-balance file (93); every name
// the cleanup of a negative iout deletes must be deletable (90); every file
// the run appends to must take the append (95, 750 for the project file): a
// regular file that may be written, or a name in a folder that may take it,
// or, for the end mark, a file that exists (or the energy-balance file).
void check_result_files(const Run& run, const JobFiles& files);
// A result file that the driver opens itself, and how: `name` is empty when
// the run writes no such file; `create` is false when the file must exist
// already. The job start checks it and the end of the run opens it by the
// same entry, so the two cannot disagree.
struct ResultFile {
  std::string name;
  bool create = true;
};
ResultFile project_file(const Run& run);   // with its switch (record 16)
ResultFile energy_file(const Run& run);    // lfout and iout 0 or 4..9
ResultFile end_mark_file(const Run& run);  // lfout and iout 0: fname_out, which must exist
// Rows of the reflection or transmission table: the tabulated range, none
// when it is reversed, and none in transmission when no transmitted order
// propagates (set-up knows that).
int result_rows(const Run& run, bool transmission);
// "energy_error.txt", or "energy_error" with the run-index digits and ".txt".
std::string energy_file_name(int iter);
// A name read as a blank-padded field, without its trailing blanks.
std::string trim_right(const std::string& s);
// How every message names a result file and why it failed: the name, then
// the reason in parentheses (`problem` as rio::problem_text takes it; none
// when 0): "res (not a regular file)".
std::string file_and_reason(const std::string& name, int problem);
// What a message about a name read from output-control record `record` adds
// when that record held an unquoted name cut at its slash (`cut_record`, the
// name as written; nothing when empty): to quote the name.
std::string slash_hint(const std::string& cut_record, int record);
// The same for a name read from another file's record, which `where` names
// ("vorlak.ctr record 1", "its stack record").
std::string slash_hint_at(const std::string& cut_record, const std::string& where);
// Ends the run for a result file that cannot be opened for its append:
// status 95 (750 for the project file), the file and the reason, then `hint`
// (what to fix in the name, from slash_hint).
[[noreturn]] void fail_open(const std::string& name, int problem, bool project = false,
                            const std::string& hint = {});
// Ends the run for a block of the summary file or the end mark that could not
// be written: status 96, the file and the reason.
[[noreturn]] void fail_write(const std::string& name, int problem);
// Waits for one input line; end of input or an error ends the wait (the
// pause of a run without result files, and of the unimplemented layer type).
void wait_for_line();
// Segments of a polygon: segment k runs from point k to point k+1 on
// y = slope[k] x + intercept[k] (interfaces.cpp; profiles and layer gaps).
void profile_segments(int npts, const double* x, const double* y, std::vector<double>& slope,
                      std::vector<double>& intercept);
void interface_pass(Run& run);
void layer_transport(Run& run);
void first_interface_and_recursion(Run& run);
// Result tables, ellipsometric pair, energy balance, and their checks, before
// anything is written: all of them finite (710), the solution's precision
// (715), the efficiencies' sums (712).
void diffraction_results(Run& run);
// The efficiencies' check after the solution (status 712), from the incident
// column of R_TE, T_TE, R_TM, T_TM (rows of the NPROP_R and NPROP_T
// propagating orders, column IZERO) with ALPHA_R, ALPHA_T, ALPHA0, EPS_SUP and
// EPS_SUB: the efficiencies of a polarisation summed over every propagating
// order, tabulated or not, must not exceed 1.1, nor fall below 0.9 where no
// medium (EPS_SUB, EPS_MEDIUM 1..nlayer-1) absorbs. Checked for each
// polarisation whose numbers are written: a selected one, and an unselected
// one too when the summary lines (lfout, IOUT_ABS 4..9) or the project file
// (L_PROJECT_OUT) carry it. Called by diffraction_results.
void check_passive_results(const Run& run);
// True when no medium of the stack absorbs: EPS_SUB and EPS_MEDIUM
// 1..nlayer-1 real (the superstrate always is: an absorbing one is refused at
// set-up).
bool lossless_stack(const Run& run);
// The efficiencies of TE (te) or TM summed over every propagating order of
// reflection and transmission, tabulated or not, whatever the selection.
double propagating_sum(const Run& run, bool te);
// The solution's own measure of its precision, before anything is written:
// status 715 where rounding has taken the digits of the efficiencies
// (precision.cpp).
void check_solution_precision(const Run& run);
// OUT_INIT (old result files deleted, the summary file created): once the
// results exist and have passed their checks, just before the first is
// written.
void prepare_result_files(Run& run);
void write_project_file(Run& run);
int end_of_run(Run& run);                          // returns the exit status (1)

// Pieces of the results (results.cpp), shared with the project file: the sine
// of the diffraction angle of order p in the medium of real index `n_out`
// (beyond 1 in modulus for an order that does not propagate there), and the
// real part of (EPS_SUP alpha) / (EPS_SUB ALPHA0), the factor that turns
// |T_TM|^2 into the TM efficiency of a transmitted order of normal wave
// number alpha.
double diffraction_sine(const Run& run, int p, double n_out);
double tm_transmission_factor(const Run& run, double alpha);
// A fraction (an efficiency, an energy error) in the unit the results are
// written in: per cent when lpercent is set.
double in_result_unit(const Run& run, double fraction);

// The stack file, read in its order by these (stack.cpp): read_job reads the
// identifier, the period and count and the superstrate between the records of
// the input and output-control files, setup_run the substrate and the layers.
void read_stack_id(rio::RecordReader& stack);                      // statuses 70, 150
// perd, nlayer; the run's length unit (UNIT_EXP) and the wavelength in it
// (LAMBDA_RUN).
void read_stack_period_and_count(Run& run, rio::RecordReader& stack);
// Material and thickness records of the superstrate (N_SUP, EPS_SUP) and the
// substrate (N_SUB, EPS_SUB); an index table they name joins the job files.
void read_superstrate(Run& run, JobFiles& files);
void read_substrate(Run& run, JobFiles& files);
// Layer records; the names of the index tables they name go to `files`.
void read_layers(Run& run, JobFiles& files);
// Adds an index table (if `table` names one) to the job files named so far.
void name_index_table(JobFiles& files, const std::string& table);
// The digits of |iter| in the names of result files: an I4 field less its
// leading blanks, "****" from 10000 on.
std::string run_index_digits(int iter);
// Appends the run-index digits and ".txt" at the first double blank of the
// 260-character name; false when the result does not fit 260 characters (it
// is then cut).
bool append_run_index(std::string& fname_out, int iter);
// A length (wavelength, period; in nm, or in the run's unit) whose wave
// number 2 pi/length has a finite, non-zero normal square: positive, finite
// and not so far from the unit that the wave numbers over- or underflow.
bool length_in_range(double length);
// The square of a complex index, as the permittivity of a medium.
cplx complex_square(cplx n);

// Resident bytes a run of N orders, nlayer interfaces and `rows` result rows
// takes at its peak (memory.cpp); its address space adds the linear-algebra
// library's work buffer (run_address_need).
double run_memory_need(double N, double nlayer, double rows);
double run_address_need(double resident);
// The memory limits of the process in bytes (infinity where none is set), and
// the address space and data mappings it holds already, which count against
// RLIMIT_AS and RLIMIT_DATA.
struct MemoryLimits {
  static constexpr double NONE = std::numeric_limits<double>::infinity();
  double available = NONE;      // MemAvailable
  double cgroup_free = NONE;    // what the memory cgroups leave (cgroup_memory_free)
  double address_space = NONE;  // RLIMIT_AS
  double data_size = NONE;      // RLIMIT_DATA
  double address_space_held = 0.0, data_held = 0.0;
};
MemoryLimits process_memory_limits();
// Least of limit minus usage (less inactive file cache) over the process's
// memory cgroup and its parents, in the version-2 hierarchy and a version-1
// memory hierarchy, from the texts of /proc/self/cgroup and
// /proc/self/mountinfo (the cgroup files are read under the mount points that
// mountinfo names); infinity when no limit is found.
double cgroup_memory_free(std::string_view proc_cgroup, std::string_view mountinfo);
// Ends the run (status 98) when a run of `resident` bytes does not fit `lim`.
void check_memory_fit(double resident, const MemoryLimits& lim);
// The same for a run of these sizes against the limits of the process now.
void check_run_memory(long long N, long long nlayer, long long rows);

// The whole run; returns the exit status. Failures are printed here.
int run_main(int argc, char** argv);

}  // namespace drv
