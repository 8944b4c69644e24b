// The example job folders run as they are and write their result files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e.hpp"

namespace {

TEST(Examples, RunAsTheyAre) {
  struct Case {
    const char* folder;
    const char* lambda;
    const char* summary;
  };
  // Each example folder runs at its own wavelength and names its own summary file, which the
  // checks below read.
  const Case cases[] = {
      {"sinusoid", "0.6328", "sinusoid_summary.txt"},
      {"film", "0.6328", "film_summary.txt"},
      {"coated", "0.55", "coated_summary.txt"},
  };
  for (const Case& c : cases) {
    e2e::Job job;
    // The whole folder is copied recursively, so the run finds every file the example needs in the
    // job's directory.
    std::filesystem::copy(std::string(VORLAK_SOURCE_DIR) + "/examples/" + c.folder, job.dir(),
                          std::filesystem::copy_options::recursive);
    e2e::Result r = job.run({c.lambda, "0", "0"});
    // Status 1 marks a completed run; on any other status the run's output is printed to show why.
    EXPECT_EQ(r.status, 1) << c.folder << "\n" << r.out;
    const std::string summary = job.read(c.summary);
    EXPECT_NE(summary.find("reflection"), std::string::npos) << c.folder;
    EXPECT_NE(summary.find("transmission"), std::string::npos) << c.folder;
    // Only checks that the energy error file exists and is not empty, not its values.
    EXPECT_FALSE(job.read("energy_error.txt").empty()) << c.folder;
  }
}

}  // namespace
