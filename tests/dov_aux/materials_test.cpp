#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "dov_aux/dov_aux.hpp"
#include "record_io/record_io.hpp"

using dov::cplx;
namespace fs = std::filesystem;

namespace {

const cplx kBefore(-5.0, -5.0);  // what n holds before the call

struct Result {
  cplx n = kBefore;
  int err = 99, negk = 99;
  int next = -1;  // the integer record after the material record, if any
};

// GET_N on the stack records `text`, followed by a record "4242" that shows
// where the call left the stream.
Result get_n(const std::string& text, double lambda) {
  rio::RecordReader in;
  in.open_text(text + "4242\n");
  Result r;
  dov::GET_N(r.n, lambda, in, r.err, r.negk);
  in.read({r.next});
  return r;
}

class IndexTable : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vorlak_mat_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a table file and returns the material record that names it.
  std::string table(const std::string& name, const std::string& body) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << body;
    return "1\n'" + p.string() + "'\n";  // quoted: an unquoted text ends at '/'
  }

  fs::path dir_;
};

}  // namespace

TEST(GetN, DirectIndex) {
  struct Case {
    const char* records;
    cplx n;
    int negk;
  };
  const Case cases[] = {
      {"0\n(1.5,-0.01)\n", cplx(1.5, -0.01), -1},  // set, but flagged
      {"0\n(1.5,0.01)\n", cplx(1.5, 0.01), 0},
      {"7\n(2.0,0.1)\n", cplx(2.0, 0.1), 0},       // codes outside 1..6 read one complex
      {"-1\n(2.5,0)\n", cplx(2.5, 0.0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    const Result r = get_n(c.records, 0.6);
    EXPECT_EQ(r.n, c.n);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.negk, c.negk);
    EXPECT_EQ(r.next, 4242);
  }
}

TEST(GetN, DispersionModels) {
  // Every value is its own record: the extra values on a record are ignored.
  const double s = 0.0010000000474974513;  // the model's single-precision scale
  const double x = s * (1000.0 - 0.0), y = x / (2.5 * x + 1.0);
  const double m4 = std::sqrt(4901.0);
  struct Case {
    const char* records;
    double lambda;
    cplx n;
  };
  const Case cases[] = {
      {"3\n1.5 7\n0.01 7\n0 7\n", 0.5, cplx(1.54, 0.0)},
      {"4\n1\n0.1\n1\n", 1.0, cplx(std::sqrt((m4 - 49.0) / 2.0), std::sqrt((m4 + 49.0) / 2.0))},
      {"2\n0\n1\n0\n0\n", 1000.0, cplx(y, 0.0)},
      {"6\n1\n0\n0.5\n1\n0\n", 1.0, cplx(std::sqrt(2.0), 0.5 / (std::sqrt(2.0) + 1.0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    const Result r = get_n(c.records, c.lambda);
    EXPECT_NEAR(r.n.real(), c.n.real(), 1e-12);
    EXPECT_NEAR(r.n.imag(), c.n.imag(), 1e-12);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.negk, 0);
    EXPECT_EQ(r.next, 4242);
  }
  // Drude with a negative third value: eps = -49 - 50i, a gain medium; the
  // index is its root with n > 0, so k < 0 (not the absorbing conjugate).
  const Result gain = get_n("4\n1\n0.1\n-1\n", 1.0);
  EXPECT_NEAR(gain.n.real(), std::sqrt((m4 - 49.0) / 2.0), 1e-12);
  EXPECT_NEAR(gain.n.imag(), -std::sqrt((m4 + 49.0) / 2.0), 1e-12);
  EXPECT_EQ(gain.negk, 0);
  // Model 2 works with the single-precision scale, not with 0.001.
  EXPECT_GT(std::abs(get_n(cases[2].records, 1000.0).n.real() - 1.0 / 3.5), 1e-9);
}

// Model 5 defines no index: the record is consumed, n is left alone and the
// caller is told (MAT_ERR -3) instead of going on with a stale index.
TEST(GetN, ModelFiveReportsNoIndex) {
  const Result r = get_n("5\n1\n2\n3\n4\n", 0.6);
  EXPECT_EQ(r.n, kBefore);
  EXPECT_EQ(r.err, -3);
  EXPECT_EQ(r.negk, 0);
  EXPECT_EQ(r.next, 4242);
}

TEST(GetN, ReadErrorsLeaveIndexUnchanged) {
  const char* cases[] = {
      "6\n1\n0\nabc\n1\n0\n",  // third value of model 6 is not a real
      "x\n",                   // model code
      "0\n1.5\n",              // a real where the complex index belongs
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    const Result r = get_n(c, 0.6);
    EXPECT_EQ(r.n, kBefore);
    EXPECT_EQ(r.err, -1);
    EXPECT_EQ(r.negk, 0);
  }
  // A stack file that ends before the last value of the record.
  rio::RecordReader in;
  in.open_text("3\n1.5\n0.01\n");
  cplx n = kBefore;
  int err = 0, negk = 0;
  dov::GET_N(n, 0.6, in, err, negk);
  EXPECT_EQ(err, -1);
  EXPECT_EQ(n, kBefore);
}

TEST_F(IndexTable, ExactRowAndInterpolation) {
  // The fourth row is malformed; rows past the bracketing one are never read.
  const std::string rec =
      table("t.nk", "title line\n4\n500 1.40 0.00\n600 1.50 0.20\n700 1.70 0.40\nx y z\n");
  Result r = get_n(rec, 0.6);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.n, cplx(1.50, 0.20));
  EXPECT_EQ(r.next, 4242);

  r = get_n(rec, 0.65);
  EXPECT_EQ(r.err, 0);
  EXPECT_NEAR(r.n.real(), 0.5 * 1.50 + 0.5 * 1.70, 1e-14);
  EXPECT_NEAR(r.n.imag(), 0.5 * 0.20 + 0.5 * 0.40, 1e-14);

  r = get_n(rec, 0.5);  // exactly on the first row
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.n, cplx(1.40, 0.0));

  // 0.6 sits on row 2: a malformed row 3 is never reached.
  r = get_n(table("u.nk", "t\n3\n500 1.4 0\n600 1.5 0.1\nbad row\n"), 0.6);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.n, cplx(1.5, 0.1));
}

TEST_F(IndexTable, WavelengthOutsideTheTable) {
  const std::string rec = table("t.nk", "t\n3\n500 1.4 0\n600 1.5 0\n700 1.7 0\n");
  const std::string empty = table("e.nk", "t\n0\n500 1.4 0\n");
  struct Case {
    std::string records;
    double lambda;
  };
  const Case cases[] = {{rec, 0.45}, {rec, 0.75}, {empty, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lambda);
    const Result r = get_n(c.records, c.lambda);
    EXPECT_EQ(r.err, -2);
    EXPECT_EQ(r.negk, 0);
    EXPECT_EQ(r.n, kBefore);
    EXPECT_EQ(r.next, 4242);
  }
}

// The buffer grows with the table: a row far past any fixed room brackets
// the wavelength as well as the first rows do, and a shorter table read
// afterwards is interpolated from its own rows.
TEST_F(IndexTable, TablesOfAnyLength) {
  std::string body = "t\n5000\n";
  for (int i = 1; i <= 5000; ++i)
    body += std::to_string(100 + i) + " " + std::to_string(1.0 + i * 1e-4) + " 0\n";
  const std::string rec = table("big.nk", body);
  Result r = get_n(rec, 4.9995);  // between rows 4899 and 4900
  EXPECT_EQ(r.err, 0);
  EXPECT_NEAR(r.n.real(), 1.0 + 4899.5 * 1e-4, 1e-12);
  r = get_n(rec, 1.1565);
  EXPECT_EQ(r.err, 0);
  EXPECT_NEAR(r.n.real(), 1.0 + 1056.5 * 1e-4, 1e-12);
  r = get_n(table("small.nk", "t\n2\n500 1.4 0\n600 1.6 0\n"), 0.55);
  EXPECT_EQ(r.err, 0);
  EXPECT_NEAR(r.n.real(), 1.5, 1e-14);
}

// A row read on the way to the bracketing one that has no meaning as an
// index (n not positive, k negative, a value not finite) ends the call with
// MAT_ERR -4 and n unchanged; rows past the bracketing one are not read.
TEST_F(IndexTable, RowsWithoutMeaningAreRefused) {
  const char* rows[] = {"550 0 0", "550 -1.45 0", "550 1.45 -0.2", "550 nan 0", "550 1.45 inf"};
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    const Result r = get_n(
        table("bad.nk", std::string("t\n3\n500 1.4 0\n") + row + "\n600 1.5 0\n"), 0.58);
    EXPECT_EQ(r.err, -4);
    EXPECT_EQ(r.n, kBefore);
    EXPECT_EQ(r.next, 4242);
  }
  const Result r =
      get_n(table("late.nk", "t\n3\n500 1.4 0\n600 1.5 0\n700 1.6 -0.2\n"), 0.55);
  EXPECT_EQ(r.err, 0);
  EXPECT_NEAR(r.n.real(), 1.45, 1e-14);
}

TEST_F(IndexTable, UnreadableTable) {
  struct Case {
    std::string records;
  };
  const Case cases[] = {
      {"1\n'" + (dir_ / "missing.nk").string() + "'\n"},
      {table("a.nk", "t\n3\n500 1.4 0\n550 oops 0\n700 1.7 0\n")},  // row before the bracket
      {table("b.nk", "t\nthree\n")},                                 // row count
      {table("c.nk", "t\n3\n500 1.4 0\n")},                          // ends early
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    const Result r = get_n(c.records, 0.65);
    EXPECT_EQ(r.err, -1);
    EXPECT_EQ(r.n, kBefore);
  }
}
