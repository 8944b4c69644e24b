// The run's result files: which files a run deletes, creates and appends to,
// the check of all of them with the job, their preparation (OUT_INIT) once
// the results exist, and the one form of the messages that name a result
// file. The job start and the end of the run take the files from the same
// functions here, so the check and the act cannot disagree.
#include <sys/stat.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "dov_ctr.hpp"
#include "out_print.hpp"
#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {

std::string energy_file_name(int iter) {
  if (iter == 0) return "energy_error.txt";
  return "energy_error" + run_index_digits(iter) + ".txt";
}

ResultFile project_file(const Run& run) {
  return {run.L_PROJECT_OUT ? trim_right(run.FNAME_PROJECT) : std::string(), true};
}

ResultFile energy_file(const Run& run) {
  const bool wanted = run.lfout && (run.IOUT_ABS == 0 || run.IOUT_ABS >= 4);
  return {wanted ? energy_file_name(run.iter) : std::string(), true};
}

// The end mark closes the output of a run that writes no tables into the
// file that the scan keeps for it: the file must be there already, so that a
// misspelt name is refused with the job instead of making a file of its own.
// The energy-balance file is such a file too (a base name 'energy_error' with
// a run index names it): the run's energy line, written first, creates it.
ResultFile end_mark_file(const Run& run) {
  const bool wanted = run.lfout && run.IOUT_ABS == 0;
  return {wanted ? trim_right(run.fname_out) : std::string(), false};
}

std::string file_and_reason(const std::string& name, int problem) {
  return problem == 0 ? name : name + " (" + rio::problem_text(problem) + ")";
}

std::string slash_hint(const std::string& cut_record, int record) {
  return slash_hint_at(cut_record, "record " + std::to_string(record));
}

std::string slash_hint_at(const std::string& cut_record, const std::string& where) {
  if (cut_record.empty()) return {};
  return "; " + where + " reads " + cut_record + " unquoted, cut at its slash: quote the name";
}

void fail_open(const std::string& name, int problem, bool project, const std::string& hint) {
  if (project)
    fail(750, " Open error VorlakPRoject (.VPR) File " + file_and_reason(name, problem) + hint);
  fail(95, " cannot open output file " + file_and_reason(name, problem) + hint);
}

void fail_write(const std::string& name, int problem) {
  fail(96, " write error output file " + file_and_reason(name, problem));
}

namespace {

// The code OUT_INIT works with: a scan's first run (iter -1) turns the sign of
// a per-order code, so that a positive code starts the per-order files afresh.
int init_code(const Run& run) {
  const int iout = run.iout;
  return iout >= -3 && iout <= 3 && iout != 0 && run.iter == -1 ? -iout : iout;
}

// Kinds of result file, as the messages name them.
enum Kind { SUMMARY, PER_ORDER, ELLIPSOMETRIC, ENERGY, END_MARK, PROJECT };
constexpr const char* KIND_NAME[] = {"summary file",        "per-order file", "ellipsometric file",
                                     "energy-balance file", "end-mark file",  "project file"};

// The kind of a name of the tables (summary, per-order or ellipsometric file).
Kind table_kind(const Run& run, const std::string& name) {
  if (run.IOUT_ABS >= 4) return SUMMARY;
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && name.size() - dot == 4 ? ELLIPSOMETRIC : PER_ORDER;
}

// One result file of the run: its name, its kind, whether the cleanup of a
// negative code deletes it first and whether the run appends to it (and may
// create it).
struct Item {
  std::string name;
  Kind kind;  // ENERGY also for the energy-balance file that takes the end mark
  bool deleted = false;
  bool written = false;
  bool create = true;
};

// The place of a file not there yet that an open creates at `at`: its
// folder's device and inode and its own name; empty when the folder is
// missing (the append check refuses such a name).
std::string new_file_place(const std::string& at) {
  const std::size_t slash = at.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : at.substr(0, slash));
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return {};
  return "N " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
         at.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Where a file lies, as a text that two names share exactly when an append
// through one reaches the file of the other: an existing file by its device
// and inode (links followed, or for `entry` the directory entry itself, which
// a deletion removes), a file not there yet by the place where an open
// creates it (at the end of a dangling link).
std::string place_of(const std::string& name, bool entry) {
  struct stat st;
  if ((entry ? ::lstat(name.c_str(), &st) : ::stat(name.c_str(), &st)) == 0)
    return "F " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
  return new_file_place(entry ? name : rio::link_target(name));
}

// What to fix when the name of a result file of this kind came from an
// unquoted record cut at a slash (the energy-balance file's name is fixed).
std::string hint_of(const Run& run, Kind kind) {
  if (kind == PROJECT) return slash_hint(run.FNAME_PROJECT_CUT, 17);
  if (kind == ENERGY) return {};
  return slash_hint(run.FNAME_OUT_CUT, 4);
}

// A refusal about a result file, with that hint.
[[noreturn]] void refuse(const Run& run, Kind kind, int status, const std::string& text) {
  fail(status, text + hint_of(run, kind));
}

// Two result files that are one file, named in the order the run lists them,
// with the hint of each name that a slash cut (once for two of one record).
[[noreturn]] void refuse_pair(const Run& run, const Item& a, const Item& b) {
  const std::string text = " error: " + std::string(KIND_NAME[a.kind]) + " " + a.name + " and " +
                           KIND_NAME[b.kind] + " " + b.name +
                           " are one file: give each result file its own";
  const std::string hint_a = hint_of(run, a.kind), hint_b = hint_of(run, b.kind);
  fail(93, text + hint_a + (hint_b == hint_a ? std::string() : hint_b));
}

// The end mark may share the energy-balance file: it then follows the run's
// energy line in it.
bool may_share(Kind a, Kind b) {
  return (a == ENERGY && b == END_MARK) || (a == END_MARK && b == ENERGY);
}

}  // namespace

// Every result file of the run is checked here, with the job and before the
// solution, by the rules the end of the run applies (CLEANUP_FILES and
// OUT_FILES name the files, ResultFile says how the driver opens its own,
// rio::delete_problem and rio::append_problem tell whether the deletion or
// the append can be made), so that a run that would fail at one of them
// deletes and writes nothing:
// - no result file may be a job file (92): by name, and by identity of the
//   file that deleting would remove or that an append would write;
// - the result files are pairwise distinct files (93), by name and by the
//   file behind the name (links followed; a name the cleanup deletes is a new
//   file, and the entry it deletes must be no other result file), but for
//   the end mark, which may go into the energy-balance file;
// - every name the cleanup of a negative code deletes must be deletable (90);
// - every other result file must take its append (95, 750).
// The opens and the deletions check again.
void check_result_files(const Run& run, const JobFiles& files) {
  std::vector<Item> items;
  std::unordered_map<std::string, std::size_t> by_name;
  auto add = [&](const std::string& name, Kind kind, bool deleted, bool written, bool create) {
    const auto [at, fresh] = by_name.try_emplace(name, items.size());
    if (fresh) {
      items.push_back({name, kind, deleted, written, create});
      return;
    }
    Item& o = items[at->second];
    if (o.kind != kind) {
      if (!may_share(o.kind, kind)) refuse_pair(run, o, Item{name, kind});
      o.kind = ENERGY;
    }
    o.deleted = o.deleted || deleted;
    o.written = o.written || written;
    o.create = o.create || create;
  };

  if (run.lfout) {
    for (const std::string& name :
         outc::CLEANUP_FILES(init_code(run), run.ORDER_FIRST_R, run.ORDER_LAST_R,
                             run.ORDER_FIRST_T, run.ORDER_LAST_T, run.fname_out))
      add(name, table_kind(run, name), true, false, true);
    outc::OUT_FILES(run.lfout, run.QTY_CODE, run.IOUT_ABS, run.ORDER_FIRST_R, run.ORDER_FIRST_T,
                    run.fname_out, run.pol_te, run.pol_tm, result_rows(run, false),
                    result_rows(run, true), outc::TAG_POSITION(run.fname_out),
                    [&](const std::string& name) {
                      add(name, table_kind(run, name), false, true, true);
                      return true;
                    });
    if (const ResultFile f = energy_file(run); !f.name.empty())
      add(f.name, ENERGY, false, true, f.create);
    if (const ResultFile f = end_mark_file(run); !f.name.empty())
      add(f.name, END_MARK, false, true, f.create);
  }
  if (const ResultFile f = project_file(run); !f.name.empty())
    add(f.name, PROJECT, false, true, f.create);

  // No result file is a job file: a name the cleanup deletes by the entry it
  // removes (a link to a job file may go), any other by the file it reaches.
  for (const Item& it : items) {
    const rio::FileId id = it.deleted ? rio::entry_id(it.name) : rio::file_id(it.name);
    for (const JobName& job : files.named)
      if (it.name == job.name || id == job.id)
        refuse(run, it.kind, 92, " error: result file is a job file: " + it.name);
  }

  // Pairwise distinct: each file the run writes has one place, which no
  // other result file may reach; nor may the cleanup delete it under another
  // name. A name the cleanup deletes is written as a new file under that
  // name; the entry it deletes matters only as the file of another name.
  std::map<std::string, std::size_t> written;
  for (std::size_t k = 0; k < items.size(); ++k) {
    Item& it = items[k];
    if (!it.written) continue;
    const std::string place = it.deleted ? new_file_place(it.name) : place_of(it.name, false);
    if (place.empty()) continue;
    const auto [at, fresh] = written.try_emplace(place, k);
    if (fresh) continue;
    Item& o = items[at->second];
    if (!may_share(o.kind, it.kind)) refuse_pair(run, o, it);
    // The end mark through another name of the energy-balance file, which
    // the energy line creates.
    o.create = it.create = true;
  }
  for (std::size_t k = 0; k < items.size(); ++k) {
    const Item& it = items[k];
    if (!it.deleted) continue;
    const std::string place = place_of(it.name, true);
    if (const auto at = written.find(place);
        !place.empty() && at != written.end() && at->second != k)
      refuse_pair(run, it, items[at->second]);
  }

  for (const Item& it : items)
    if (it.deleted)
      if (const int p = rio::delete_problem(it.name); p != 0)
        refuse(run, it.kind, 90, " error output initialization " + file_and_reason(it.name, p));

  for (const Item& it : items) {
    // A name the cleanup deletes (its entry and folder checked above) is
    // created anew: only a name that is not there yet is checked again.
    if (!it.written || (it.deleted && rio::entry_id(it.name).valid)) continue;
    if (const int p = rio::append_problem(it.name, it.create); p != 0)
      fail_open(it.name, p, it.kind == PROJECT, hint_of(run, it.kind));
  }
}

// Prepares the result files (OUT_INIT) when results go to files. Called once
// the results exist and have passed their checks (710, 715, 712), just before
// the first one is written: a refused job or a run without results leaves old
// result files as they were and creates none.
void prepare_result_files(Run& run) {
  if (!run.lfout) return;
  // The header follows the quantity code as read, angle columns included.
  int status = 0;
  std::string failed;
  int problem = 0;
  outc::OUT_INIT(UNIT_BASE, init_code(run), run.i_eff, run.NUM_STYLE, run.POL_SEL,
                 run.ORDER_FIRST_R, run.ORDER_LAST_R, run.N_ORDERS, run.fname_out, status,
                 run.TAG_POS, failed, problem, run.ORDER_FIRST_T, run.ORDER_LAST_T);
  if (status != 0) fail(90, " error output initialization " + file_and_reason(failed, problem));
}

}  // namespace drv
