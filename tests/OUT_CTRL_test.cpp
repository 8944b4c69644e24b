// The one-line record writers: layouts and column positions, zeroing of tiny
// values, styles without a layout, and the write-error flag.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "OUT_CTRL.hpp"
#include "result_out_util.hpp"

using namespace outc;

namespace {

// Writes through `call` into a fresh file and returns what the file holds.
std::string written(const std::function<void(rio::OutFile&, int&)>& call, int* err_out = nullptr,
                    int err_in = 0) {
  // The directory lives for the whole call, so the file is read back before it is removed.
  rot::TempDir dir;
  const std::string path = dir / "line.txt";
  rio::OutFile f;
  EXPECT_TRUE(f.open_append(path));
  // The flag starts from err_in (0 unless given) and is copied out after close, so callers see it
  // exactly as the writer left it.
  int err = err_in;
  call(f, err);
  // The file is closed before it is read back, so the read sees everything the writer produced.
  f.close();
  if (err_out) *err_out = err;
  return rot::read_file(path);
}

// A field of a layout: its columns (1-based, inclusive) and what it holds.
struct Field {
  int first, last;
  char kind;  // 'P' parameter or scan value (G), 'I' order, 'A' angle, 'V' value
};

// Test values chosen so that every field is filled up to its last column:
// G fields take the E form for -1.25e20, F and ES fields write -12.5 with
// trailing digits, an I3 field writes -7.
double value_for(char kind, int style) {
  // The order field takes -7, which fills the last column of an I3 field with its digit.
  if (kind == 'I') return -7;
  if (kind == 'P') return -1.25e20;
  // Style 0 and negative styles also pass this test, so styles 1, 2, -1 and -2 get -1.25e20 and
  // styles 3 to 6 get -12.5.
  return (std::abs(style) <= 2) ? -1.25e20 : -12.5;
}

// Calls one of the writers with values taken in argument order.
void call_writer(const std::string& w, rio::OutFile& f, int style, int nparam,
                 std::vector<double> v, int& err) {
  // The summary writers take the order as an int from the second value, so -7.0 becomes -7; the
  // scan-value writers never use o.
  const int o = static_cast<int>(v.size() > 1 ? v[1] : 0);
  if (w == "O6C") {
    // The values follow the field order built by summary_fields (parameter, order, two angles,
    // four values), so v[2] and v[3] are the angles.
    OUT_CTRL_O6C(f, style, v[0], o, v[2], v[3], v[4], v[5], v[6], v[7], err);
  } else if (w == "O4C") {
    // With no angle fields, v[2] to v[5] are the four values.
    OUT_CTRL_O4C(f, style, v[0], o, v[2], v[3], v[4], v[5], err);
  } else if (w == "O2C") {
    OUT_CTRL_O2C(f, style, v[0], o, v[2], v[3], err);
  } else if (w == "2") {
    // With one scan value, v[1] is already the first written value, so the second scan slot gets 0
    // and is not taken from v.
    const double scan[2] = {v[0], nparam == 1 ? 0.0 : v[1]};
    // k is where the written values begin: for nparam 2, v = {P, P, V, V} and the values are v[2]
    // and v[3]; any nparam other than 1, such as 0 or -3, takes the two-scan path.
    const std::size_t k = nparam == 1 ? 1 : 2;
    OUT_CTRL_2(nparam, f, style, scan, v[k], v[k + 1], err);
  } else if (w == "1") {
    const double scan[2] = {v[0], nparam == 1 ? 0.0 : v[1]};
    // The single written value sits at index 1 after one scan value, or at index 2 after two.
    OUT_CTRL_1(nparam, f, style, scan, v[nparam == 1 ? 1 : 2], err);
  }
}

// One expected line: the writer to call, its style and nparam, the exact line length, and the
// fields in the writer's argument order.
struct LayoutCase {
  const char* writer;
  int style;
  int nparam;
  int length;
  std::vector<Field> fields;
};

// Every summary line has the parameter in columns 1-10 and the order in 13-15; the angles come
// before the values so the field list keeps argument order.
std::vector<Field> summary_fields(std::vector<std::pair<int, int>> vals,
                                  std::vector<std::pair<int, int>> angles = {}) {
  std::vector<Field> f = {{1, 10, 'P'}, {13, 15, 'I'}};
  for (auto [a, b] : angles) f.push_back({a, b, 'A'});
  for (auto [a, b] : vals) f.push_back({a, b, 'V'});
  return f;
}

// Worked case: nparam 2, width 11, two values gives P 1-12, P 13-24, V 27-37 and V 40-50, which is
// the 50 of len2[1][4].
std::vector<Field> scan_fields(int nparam, int w, int nvals) {
  std::vector<Field> f = {{1, 12, 'P'}};
  if (nparam != 1) f.push_back({13, 24, 'P'});
  int col = nparam == 1 ? 15 : 27;
  // Each value field is w columns wide and is followed by a two-column gap before the next.
  for (int i = 0; i < nvals; ++i, col += w + 2) f.push_back({col, col + w - 1, 'V'});
  return f;
}

TEST(LineWriters, FieldColumnsAndLineLengths) {
  const std::vector<std::pair<int, int>> ang = {{20, 31}, {33, 44}};
  std::vector<LayoutCase> cases = {
      {"O6C", 1, 1, 111, summary_fields({{49, 63}, {65, 79}, {81, 95}, {97, 111}}, ang)},
      {"O6C", 5, 1, 111, summary_fields({{49, 63}, {65, 79}, {81, 95}, {97, 111}}, ang)},
      {"O6C", 2, 1, 95, summary_fields({{49, 59}, {61, 71}, {73, 83}, {85, 95}}, ang)},
      {"O6C", 6, 1, 95, summary_fields({{49, 59}, {61, 71}, {73, 83}, {85, 95}}, ang)},
      {"O6C", 3, 1, 108, summary_fields({{46, 60}, {62, 76}, {78, 92}, {94, 108}}, ang)},
      {"O6C", 4, 1, 92, summary_fields({{46, 56}, {58, 68}, {70, 80}, {82, 92}}, ang)},
      {"O4C", 1, 1, 83, summary_fields({{21, 35}, {37, 51}, {53, 67}, {69, 83}})},
      {"O4C", 2, 1, 67, summary_fields({{21, 31}, {33, 43}, {45, 55}, {57, 67}})},
      {"O4C", 3, 1, 80, summary_fields({{18, 32}, {34, 48}, {50, 64}, {66, 80}})},
      {"O4C", 5, 1, 80, summary_fields({{18, 32}, {34, 48}, {50, 64}, {66, 80}})},
      {"O4C", 4, 1, 64, summary_fields({{18, 28}, {30, 40}, {42, 52}, {54, 64}})},
      {"O4C", 6, 1, 64, summary_fields({{18, 28}, {30, 40}, {42, 52}, {54, 64}})},
      {"O2C", 1, 1, 51, summary_fields({{21, 35}, {37, 51}})},
      {"O2C", 2, 1, 43, summary_fields({{21, 31}, {33, 43}})},
      {"O2C", 3, 1, 48, summary_fields({{18, 32}, {34, 48}})},
      {"O2C", 5, 1, 48, summary_fields({{18, 32}, {34, 48}})},
      {"O2C", 4, 1, 40, summary_fields({{18, 28}, {30, 40}})},
      {"O2C", 6, 1, 40, summary_fields({{18, 28}, {30, 40}})},
  };
  // Scan-value writers: the value fields start in column 15 (one scan value)
  // or 27 (two); OUT_CTRL_2 writes its values as G23.16 in style 1.
  const int v2w[7] = {0, 23, 11, 15, 11, 15, 11};
  // The tables are indexed by style 1 to 6, so entry 0 is never read.
  const int vw[7] = {0, 15, 11, 15, 11, 15, 11};
  // Rows are nparam-1; for one scan value in style 1, the G23 fields run 15-37 and 40-62, which
  // gives 62.
  const int len2[2][7] = {{0, 62, 38, 46, 38, 46, 38}, {0, 74, 50, 58, 50, 58, 50}};
  const int len1[2][7] = {{0, 29, 25, 29, 25, 29, 25}, {0, 41, 37, 41, 37, 41, 37}};
  for (int np : {1, 2}) {
    for (int s = 1; s <= 6; ++s) {
      cases.push_back({"2", s, np, len2[np - 1][s], scan_fields(np, v2w[s], 2)});
      cases.push_back({"1", s, np, len1[np - 1][s], scan_fields(np, vw[s], 1)});
    }
  }
  // NPARAM other than 1 means two scan values.
  cases.push_back({"1", 1, 0, len1[1][1], scan_fields(0, vw[1], 1)});
  // A negative nparam also means two scan values; style 5 checks it with the wider value fields.
  cases.push_back({"2", 5, -3, len2[1][5], scan_fields(-3, v2w[5], 2)});

  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(std::string("writer ") + c.writer + " style " + std::to_string(c.style) +
                 " nparam " + std::to_string(c.nparam));
    std::vector<double> vals;
    // vals is built in field order, so vals[i] is the value expected back in fields[i].
    for (const Field& f : c.fields) vals.push_back(value_for(f.kind, c.style));
    int err = 0;
    const std::string text = written(
        [&](rio::OutFile& f, int& e) { call_writer(c.writer, f, c.style, c.nparam, vals, e); },
        &err);
    EXPECT_EQ(err, 0);
    // Each call must produce exactly one line.
    ASSERT_EQ(rot::lines_of(text).size(), 1u);
    const std::string line = rot::lines_of(text)[0];
    // An exact length means no field may overflow past the layout or leave it short.
    ASSERT_EQ(static_cast<int>(line.size()), c.length) << "[" << line << "]";
    std::string outside(line.size(), ' ');
    std::string rest = line;
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      const Field& f = c.fields[i];
      const std::string field = line.substr(f.first - 1, f.last - f.first + 1);
      // A filled field is right-aligned, so its last column is never blank.
      EXPECT_NE(line[f.last - 1], ' ') << "field " << i << " [" << line << "]";
      // The gap check runs only where the layout leaves at least one column between this field and
      // the one before it.
      if (f.first > 1 && i > 0 && c.fields[i - 1].last < f.first - 1) {
        EXPECT_EQ(line[f.first - 2], ' ') << "gap before field " << i;
      }
      // The field is parsed back and compared by ratio within 0.1%; the order -7 reads back as -7
      // and gives exactly 1.
      EXPECT_NEAR(std::strtod(field.c_str(), nullptr) / vals[i], 1.0, 1e-3)
          << "field " << i << " [" << field << "]";
      // Each field is blanked out in turn; whatever is left must be spaces, so no text is written
      // between or around the fields.
      rest.replace(f.first - 1, f.last - f.first + 1, f.last - f.first + 1, ' ');
    }
    EXPECT_EQ(rest, outside) << "text outside the fields: [" << line << "]";
  }
}

TEST(LineWriters, WorkedExamples) {
  const double scan[2] = {632.8, 30.0};
  // Two scan values, style 4.
  std::string line = rot::lines_of(written([&](rio::OutFile& f, int& e) {
                       // Style 4 with two scan values: 12-column and 14-column scan fields, then
                       // values with four decimals in 11 columns at 27-37 and 40-50.
                       OUT_CTRL_2(2, f, 4, scan, 12.5, -3.25, e);
                     }))[0];
  ASSERT_EQ(line.size(), 50u);
  // The two scan values are written in different forms, the first as 632.8 and the second with two
  // decimals, both left-aligned.
  EXPECT_EQ(line.substr(0, 12), "   632.8    ");
  EXPECT_EQ(line.substr(12, 14), "   30.00      ");
  EXPECT_EQ(line.substr(26, 11), "    12.5000");
  EXPECT_EQ(line.substr(39, 11), "    -3.2500");

  // One scan value, style 1: the values as G23.16.
  line = rot::lines_of(written([&](rio::OutFile& f, int& e) {
           // One scan value in style 1: the scan field takes 14 columns and the values take two
           // G23.16 fields.
           OUT_CTRL_2(1, f, 1, scan, 12.5, -3.25, e);
         }))[0];
  ASSERT_EQ(line.size(), 62u);
  EXPECT_EQ(line.substr(0, 14), "   632.8      ");
  // In G23.16 a value of ordinary size ends in four blanks; only the E-form values of the layout
  // test reach the last column.
  EXPECT_EQ(line.substr(14, 23), "  12.50000000000000    ");
  // The second value field starts at column 40, after the two-column gap.
  EXPECT_EQ(line.substr(39, 23), " -3.250000000000000    ");

  // The angle layout of the summary lines, style 3.
  double v1 = 12.5, v2 = 1, v3 = 2, v4 = 3;
  line = rot::lines_of(written([&](rio::OutFile& f, int& e) {
           // The arguments are parameter 632.8, order 2, angles 30 and -12.5, then the four
           // values.
           OUT_CTRL_O6C(f, 3, 632.8, 2, 30.0, -12.5, v1, v2, v3, v4, e);
         }))[0];
  ASSERT_EQ(line.size(), 108u);
  // The parameter fills columns 1-10 and the order is right-aligned in columns 11-15.
  EXPECT_EQ(line.substr(0, 10), " 632.8    ");
  EXPECT_EQ(line.substr(10, 5), "    2");
  // Each angle takes a 16- or 13-column slot (field plus leading gap) with five decimals, and the
  // first value has eight decimals.
  EXPECT_EQ(line.substr(15, 16), "        30.00000");
  EXPECT_EQ(line.substr(31, 13), "    -12.50000");
  EXPECT_EQ(line.substr(44, 16), "     12.50000000");
}

// Orders outside -99..999 do not fit three columns and become stars, while an oversized parameter
// switches to an E form.
TEST(LineWriters, OverflowingFieldsKeepTheLineAndTheFlag) {
  struct Case {
    double param;
    int order;
    double val;
    int style;
    std::string param_field, order_field;
  };
  // In case 6, -9999.6 rounds up to -.1000E+05, so the rounding crosses into the next power of
  // ten.
  const Case cases[] = {
      {1.0, -100, 1.0, 4, "", "***"},
      {1.0, 1000, 1.0, 4, "", "***"},
      {1.0, -99, 1.0, 4, "", "-99"},
      {1.0, 999, 1.0, 4, "", "999"},
      {54321.0, 0, 1.0, 4, ".5432E+05", ""},
      {-9999.6, 0, 1.0, 4, "-.1000E+05", ""},
      {1.0, 0, 1e7, 4, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param_field + c.order_field + " order " + std::to_string(c.order));
    // a and b are variables because the writer may change them.
    double a = c.val, b = 1.0;
    int err = 0;
    const std::string line = rot::lines_of(written(
        [&](rio::OutFile& f, int& e) { OUT_CTRL_O2C(f, c.style, c.param, c.order, a, b, e); },
        &err))[0];
    // An overflowing field is not a write error, so the flag stays 0.
    EXPECT_EQ(err, 0);
    // Style 4 of O2C is 40 columns whatever overflows, so stars replace digits without changing
    // the width.
    ASSERT_EQ(line.size(), 40u);
    if (!c.order_field.empty()) { EXPECT_EQ(line.substr(12, 3), c.order_field); }
    if (!c.param_field.empty()) {
      // The parameter text is right-aligned so that it ends at column 10.
      EXPECT_EQ(line.substr(10 - c.param_field.size(), c.param_field.size()), c.param_field);
      // An oversized parameter produces no stars anywhere on the line.
      EXPECT_EQ(line.find('*'), std::string::npos);
    }
    // Columns 18-28 are the first value field of style 4; 1e7 does not fit its 11 columns and is
    // all stars.
    if (c.val == 1e7) { EXPECT_EQ(line.substr(17, 11), std::string(11, '*')); }
  }
}

// Every writer that zeroes, as a call on four values (only as many as it
// takes are used); VAL is read back afterwards.
using ZeroCall = std::function<void(rio::OutFile&, int, double (&)[8], int&)>;

// nvals is how many entries of the array the writer takes; only those entries are checked
// afterwards.
struct ZeroWriter {
  const char* name;
  int nvals;
  ZeroCall call;
};

// Every call passes parameter 1.0, order 0 and zero angles, so only the value arguments carry the
// test value; O10, O10C, O8 and O8C take the whole eight-entry array.
std::vector<ZeroWriter> zeroing_writers() {
  return {
      {"O6C", 4,
       [](rio::OutFile& f, int s, double (&v)[8], int& e) {
         OUT_CTRL_O6C(f, s, 1.0, 0, 0.0, 0.0, v[0], v[1], v[2], v[3], e);
       }},
      {"O4C", 4,
       [](rio::OutFile& f, int s, double (&v)[8], int& e) {
         OUT_CTRL_O4C(f, s, 1.0, 0, v[0], v[1], v[2], v[3], e);
       }},
      {"O2C", 2,
       [](rio::OutFile& f, int s, double (&v)[8], int& e) {
         OUT_CTRL_O2C(f, s, 1.0, 0, v[0], v[1], e);
       }},
      {"O10", 8,
       [](rio::OutFile& f, int s, double (&v)[8], int& e) {
         OUT_CTRL_O10(f, s, 1.0, 0, 1, 0.0, 0.0, v, e);
       }},
      {"O10C", 8,
       [](rio::OutFile& f, int s, double (&v)[8], int& e) {
         OUT_CTRL_O10C(f, s, 1.0, 0, 0.0, 0.0, v, e);
       }},
      {"O8", 8,
       [](rio::OutFile& f, int s, double (&v)[8], int& e) { OUT_CTRL_O8(f, s, 1.0, 0, 1, v, e); }},
      {"O8C", 8,
       [](rio::OutFile& f, int s, double (&v)[8], int& e) { OUT_CTRL_O8C(f, s, 1.0, 0, v, e); }},
      {"O6", 4,
       [](rio::OutFile& f, int s, double (&v)[8], int& e) {
         OUT_CTRL_O6(f, s, 1.0, 0, 1, 0.0, 0.0, v[0], v[1], v[2], v[3], e);
       }},
      {"O4", 4,
       [](rio::OutFile& f, int s, double (&v)[8], int& e) {
         OUT_CTRL_O4(f, s, 1.0, 0, 1, v[0], v[1], v[2], v[3], e);
       }},
      {"O2", 2,
       [](rio::OutFile& f, int s, double (&v)[8], int& e) {
         OUT_CTRL_O2(f, s, 1.0, 0, 1, v[0], v[1], e);
       }},
      {"O1", 1,
       [](rio::OutFile& f, int s, double (&v)[8], int& e) {
         OUT_CTRL_O1(f, s, 1.0, 0, 1, v[0], e);
       }},
  };
}

TEST(LineWriters, TinyValuesAreZeroedInTheCallersVariables) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Worked cases: a magnitude below the limit becomes +0.0, the limit itself is kept, and NaN and
  // -infinity pass through unchanged.
  struct Case {
    double in;
    bool zeroed;
  };
  // 1e-16 lies below the single-precision limit 1.0000000168623835e-16.
  const Case cases[] = {{1e-16, true},    {1.0000000168623835e-16, false},
                        {1.1e-16, false}, {-5e-17, true},
                        {-0.0, true},     {nan, false},
                        {-1e-16, true},   {-std::numeric_limits<double>::infinity(), false}};
  for (const ZeroWriter& w : zeroing_writers()) {
    // Style 0 and 7 write nothing but zero all the same; style 1 writes.
    for (int style : {1, 0, 7}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(w.name) + " style " + std::to_string(style) + " value " +
                     std::to_string(c.in));
        double v[8];
        // All eight entries are set even for writers that take fewer, so each writer sees the test
        // value in every slot it uses.
        for (double& x : v) x = c.in;
        int err = 0;
        const std::string text =
            written([&](rio::OutFile& f, int& e) { w.call(f, style, v, e); }, &err);
        EXPECT_EQ(err, 0);
        // Only style 1 writes, so the file is empty exactly when the style is 0 or 7.
        EXPECT_EQ(text.empty(), style != 1);
        for (int i = 0; i < w.nvals; ++i) {
          if (c.zeroed) {
            EXPECT_EQ(v[i], 0.0);
            // -0.0, -5e-17 and -1e-16 must come back as positive zero, not as a negative zero.
            EXPECT_FALSE(std::signbit(v[i])) << "a zeroed value is +0.0";
          } else if (std::isnan(c.in)) {
            EXPECT_TRUE(std::isnan(v[i]));
          } else {
            EXPECT_EQ(v[i], c.in);
          }
        }
        // A zeroed value never shows a minus sign, so no "-0.0000" can appear on the line.
        if (c.zeroed && style == 1) { EXPECT_EQ(text.find('-'), std::string::npos) << text; }
      }
    }
  }
}

TEST(LineWriters, ScanValueWritersLeaveTinyValuesAlone) {
  // OUT_CTRL_1 and OUT_CTRL_2 keep 1e-20 as it is; the style 4 F form only shows it as zero.
  const double scan[2] = {1.0, 2.0};
  std::string line = rot::lines_of(written([&](rio::OutFile& f, int& e) {
                       OUT_CTRL_1(1, f, 4, scan, 1e-20, e);
                     }))[0];
  // The value field starts at column 15 after one scan value.
  EXPECT_EQ(std::strtod(line.substr(14).c_str(), nullptr), 0.0);
  EXPECT_EQ(line.substr(line.size() - 5), ".0000");
  line = rot::lines_of(written([&](rio::OutFile& f, int& e) {
           OUT_CTRL_2(1, f, 6, scan, 1e-20, -1e-20, e);
         }))[0];
  // Style 6 writes an E form, so the tiny values appear with their own signs and exponents.
  EXPECT_EQ(line.substr(14), " 1.0000E-20  -1.0000E-20");
}

TEST(LineWriters, NegativeStyleOnlyForTheScanValueWriters) {
  const double scan[2] = {632.8, 30.0};
  for (int np : {1, 2}) {
    // For these two writers a negative style gives the same line as its positive one, while 0, -7
    // and INT_MIN write nothing.
    auto two = [&](int s) {
      return written([&](rio::OutFile& f, int& e) { OUT_CTRL_2(np, f, s, scan, 1.5, 2.5, e); });
    };
    auto one = [&](int s) {
      return written([&](rio::OutFile& f, int& e) { OUT_CTRL_1(np, f, s, scan, 1.5, e); });
    };
    EXPECT_FALSE(two(2).empty());
    EXPECT_EQ(two(-2), two(2));
    EXPECT_EQ(one(-2), one(2));
    EXPECT_EQ(two(0), "");
    EXPECT_EQ(one(-7), "");
    // INT_MIN has no positive counterpart in int, yet it must still produce no line.
    EXPECT_EQ(one(INT_MIN), "");
  }
  // The summary writers do not accept negative styles: -2 writes nothing for O6C, O4C and O2C.
  double a = 1, b = 2, c = 3, d = 4;
  EXPECT_EQ(written([&](rio::OutFile& f, int& e) {
              OUT_CTRL_O6C(f, -2, 1.0, 0, 0.0, 0.0, a, b, c, d, e);
            }),
            "");
  EXPECT_EQ(written([&](rio::OutFile& f, int& e) { OUT_CTRL_O4C(f, -2, 1.0, 0, a, b, c, d, e); }),
            "");
  EXPECT_EQ(written([&](rio::OutFile& f, int& e) { OUT_CTRL_O2C(f, -2, 1.0, 0, a, b, e); }), "");
}

TEST(LineWriters, FailedWriteSetsTheFlagAndNothingClearsIt) {
  const double scan[2] = {1.0, 2.0};
  double a = 1, b = 2;
  rot::TempDir dir;
  // Writes to full.txt are expected to fail, while ok.txt takes the same lines normally.
  rot::FullFile disk(dir / "full.txt");
  rio::OutFile full;
  ASSERT_TRUE(full.open_append(dir / "full.txt", false));
  rio::OutFile ok;
  ASSERT_TRUE(ok.open_append(dir / "ok.txt"));

  int err = 0;
  OUT_CTRL_O2C(full, 1, 1.0, 0, a, b, err);
  // A failed write sets the flag to -1.
  EXPECT_EQ(err, -1);
  OUT_CTRL_O2C(ok, 1, 1.0, 0, a, b, err);  // succeeds, flag stays
  // A later successful call does not reset the flag, and its line still reaches ok.txt.
  EXPECT_EQ(err, -1);
  EXPECT_EQ(rot::file_lines(dir / "ok.txt").size(), 1u);

  // The same rule is checked for writers with one and two scan values, OUT_CTRL_4 and O1,
  // including the negative styles -6 and -3.
  for (auto call : std::vector<std::function<void(rio::OutFile&, int&)>>{
           [&](rio::OutFile& f, int& e) { OUT_CTRL_1(1, f, 1, scan, 1.0, e); },
           [&](rio::OutFile& f, int& e) { OUT_CTRL_2(2, f, 3, scan, 1.0, 2.0, e); },
           [&](rio::OutFile& f, int& e) { OUT_CTRL_4(f, -6, 1.0, 1, 2, 3, 4, e); },
           [&](rio::OutFile& f, int& e) { OUT_CTRL_O1(f, -3, 1.0, 0, 1, a, e); }}) {
    int e = 0;
    call(full, e);
    EXPECT_EQ(e, -1);
    e = 5;  // a successful line and a style without layout leave the flag as it was
    call(ok, e);
    EXPECT_EQ(e, 5);
  }
  // 3 is neither 0 nor -1, so an unchanged flag can be told apart from both a reset and a reported
  // failure.
  err = 3;
  OUT_CTRL_O2C(full, 7, 1.0, 0, a, b, err);  // no layout: nothing written, nothing reported
  EXPECT_EQ(err, 3);
}

// Writers that nothing calls: line length by style, including the negative
// styles that drop the second order and the angles.
TEST(LineWriters, UncalledWritersLineLengths) {
  struct Case {
    const char* writer;
    int style;
    int length;  // 0: no line
  };
  const Case cases[] = {
      {"O10", 1, 177},  {"O10", 2, 143},  {"O10", 3, 177},  {"O10", 4, 141},
      {"O10", -1, 146}, {"O10", -2, 114}, {"O10", -3, 144}, {"O10", -4, 110},
      {"O10", 7, 0},    {"O10C", 1, 172}, {"O10C", 4, 136}, {"O10C", 6, 138},
      {"O10C", -1, 0},  {"O8", 1, 151},   {"O8", 2, 117},   {"O8", 4, 115},
      {"O8", -4, 110},  {"O8C", 1, 146},  {"O8C", 2, 112},  {"O8C", 5, 144},
      {"O8C", -1, 0},   {"O6", 1, 116},   {"O6", 3, 113},   {"O6", 6, 100},
      {"O6", -2, 66},   {"O6", -1, 80},   {"O4", 1, 88},    {"O4", 3, 85},
      {"O4", -2, 66},   {"O4", -5, 80},   {"4", 1, 77},     {"4", 2, 63},
      {"4", 3, 75},     {"4", -2, 63},    {"4", 8, 0},      {"O2", 1, 56},
      {"O2", 4, 45},    {"O2", -2, 42},   {"O2", -1, 48},   {"O1", 1, 40},
      {"O1", 2, 36},    {"O1", -6, 28},   {"O1", -7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.writer) + " style " + std::to_string(c.style));
    const std::string w = c.writer;
    const std::string text = written([&](rio::OutFile& f, int& e) {
      // The values 1 to 8 and the orders 11 and 22 are chosen so the orders can be found in the
      // text.
      double v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      const int s = c.style;
      // Exactly one of these branches matches the writer's name.
      if (w == "O10") OUT_CTRL_O10(f, s, 1.0, 11, 22, 0.5, 0.5, v, e);
      if (w == "O10C") OUT_CTRL_O10C(f, s, 1.0, 11, 0.5, 0.5, v, e);
      if (w == "O8") OUT_CTRL_O8(f, s, 1.0, 11, 22, v, e);
      if (w == "O8C") OUT_CTRL_O8C(f, s, 1.0, 11, v, e);
      if (w == "O6") OUT_CTRL_O6(f, s, 1.0, 11, 22, 0.5, 0.5, v[0], v[1], v[2], v[3], e);
      if (w == "O4") OUT_CTRL_O4(f, s, 1.0, 11, 22, v[0], v[1], v[2], v[3], e);
      if (w == "4") OUT_CTRL_4(f, s, 1.0, v[0], v[1], v[2], v[3], e);
      if (w == "O2") OUT_CTRL_O2(f, s, 1.0, 11, 22, v[0], v[1], e);
      if (w == "O1") OUT_CTRL_O1(f, s, 1.0, 11, 22, v[0], e);
    });
    // A length of 0 marks a style the writer has no layout for, so the file must be empty.
    if (c.length == 0) {
      EXPECT_EQ(text, "");
      continue;
    }
    ASSERT_EQ(rot::lines_of(text).size(), 1u);
    const std::string line = rot::lines_of(text)[0];
    EXPECT_EQ(static_cast<int>(line.size()), c.length) << "[" << line << "]";
    // Every writer except OUT_CTRL_4, which takes no order, writes the first order right-aligned
    // in columns 13-15.
    if (w != "4") { EXPECT_EQ(line.substr(12, 3), " 11"); }
    // The second order is written only by the two-order layouts of the
    // positive styles.
    const bool two_orders = c.style > 0 && w != "O10C" && w != "O8C" && w != "4";
    if (two_orders) {
      // The second order is written in columns 18-20.
      EXPECT_EQ(line.substr(17, 3), " 22");
    } else {
      // Without a second order, "22" must not appear anywhere; the other fields (1.0, 0.5 and the
      // values 1 to 8) are relied on not to contain it.
      EXPECT_EQ(line.find("22"), std::string::npos) << line;
    }
  }
}

}  // namespace
