// The whole run: the stages in their order, and the one place where a failed
// run prints its message and hands back its exit status.
#include <new>
#include <stdexcept>

#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {

void fail(int status, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line += ' ';
  line += text;
  throw RunExit(status, std::move(line));
}

void fail_raw(int status, std::string line) { throw RunExit(status, std::move(line)); }

int run_main(int argc, char** argv) {
  dov::pin_blas_to_one_thread();
  try {
    Run run;
    JobFiles files;
    read_command_line(run, argc, argv);
    write_banner_and_echo(run);
    open_job_files(run, files);
    read_job(run, files);
    setup_run(run, files);
    check_order_sets(run);
    check_result_files(run, files);
    interface_pass(run);
    layer_transport(run);
    first_interface_and_recursion(run);
    diffraction_results(run);
    // Nothing has been deleted or written so far: a run that fails up to
    // here leaves the result files as they were.
    prepare_result_files(run);
    if (run.L_PROJECT_OUT) write_project_file(run);
    return end_of_run(run);
  } catch (const RunExit& e) {
    if (!e.line.empty()) rio::print_line(e.line);
    return e.status;
  } catch (const rio::RecordTooLong& e) {  // no text file, or one endless line
    rio::print_record(" read error: record longer than 1 MiB in " + e.path);
    return 105;
  } catch (const std::bad_alloc&) {
    rio::print_record(" error: out of memory");
    return 97;
  } catch (const std::length_error&) {  // an array larger than can ever be created
    rio::print_record(" error: out of memory");
    return 97;
  }
}

}  // namespace drv
