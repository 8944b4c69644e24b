// Edit descriptors and free-format output items of LineBuf.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "record_io/record_io.hpp"

namespace {

struct Case {
  double v;
  char kind;  // 'F', 'E', 'S' (ES), 'G'
  int w, d;
  const char* want;
};

std::string fmt(const Case& c) {
  rio::LineBuf b;
  switch (c.kind) {
    case 'F': b.F(c.v, c.w, c.d); break;
    case 'E': b.E(c.v, c.w, c.d); break;
    case 'S': b.ES(c.v, c.w, c.d); break;
    case 'G': b.G(c.v, c.w, c.d); break;
  }
  return std::string(b.view());
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(EditDescriptors, NumberFields) {
  const Case cases[] = {
      // Fixed point; a zero before the point only when there is room for it.
      {30.0, 'F', 12, 5, "    30.00000"},
      {0.5, 'F', 7, 4, " 0.5000"},
      {0.5, 'F', 4, 2, "0.50"},
      {-0.5, 'F', 4, 2, "-.50"},
      {-0.5, 'F', 5, 2, "-0.50"},
      {0.4, 'F', 3, 0, " 0."},
      {0.4, 'F', 1, 0, "*"},
      {-0.4, 'F', 5, 0, "  -0."},
      {0.125, 'F', 5, 2, " 0.12"},  // exact tie: to even
      {0.375, 'F', 5, 2, " 0.38"},
      {9.99995, 'F', 7, 4, "10.0000"},  // carry into a new digit
      {1e7, 'F', 11, 4, "***********"},
      {1e300, 'F', 15, 8, "***************"},
      {-0.00001, 'F', 7, 4, "-0.0000"},  // rounds to zero, keeps its sign
      {-0.04, 'F', 3, 1, "-.0"},
      {0.0, 'F', 11, 4, "     0.0000"},
      {1e-320, 'F', 11, 4, "     0.0000"},
      // E: optional zero before the point; three-digit exponents lose the E.
      {0.5, 'E', 11, 4, " 0.5000E+00"},
      {0.5, 'E', 10, 4, "0.5000E+00"},
      {0.5, 'E', 9, 4, ".5000E+00"},
      {-0.5, 'E', 9, 4, "*********"},
      {-0.5, 'E', 11, 4, "-0.5000E+00"},
      {-9999.6, 'E', 10, 4, "-.1000E+05"},
      {0.125, 'E', 10, 2, "  0.12E+00"},
      {0.0, 'E', 11, 4, " 0.0000E+00"},
      {1e300, 'E', 11, 4, " 0.1000+301"},
      {1e-300, 'E', 11, 4, " 0.1000-299"},
      {-1e100, 'E', 10, 4, "-.1000+101"},
      {9.99995e99, 'E', 12, 4, "  0.1000+101"},
      {1e-320, 'E', 11, 4, " 0.1000-319"},  // subnormal
      // ES: one non-zero digit before the point.
      {1.0 / 3.0, 'S', 15, 8, " 3.33333333E-01"},
      {9.99995, 'S', 11, 4, " 1.0000E+01"},
      {0.0, 'S', 11, 4, " 0.0000E+00"},
      {1e300, 'S', 11, 4, " 1.0000+300"},
      {-9.99995e-100, 'S', 11, 4, "-9.9999-100"},
      {-1e100, 'S', 10, 4, "**********"},
      {5.0, 'S', 10, 0, "    5.E+00"},
      // G: fixed point with d significant digits and 4 trailing blanks for a
      // rounded magnitude in [0.1, 10^d), E otherwise.
      {632.8, 'G', 10, 4, " 632.8    "},
      {54321.0, 'G', 10, 4, "0.5432E+05"},
      {30.0, 'G', 12, 4, "   30.00    "},
      {9.99995, 'G', 11, 4, "  10.00    "},
      {9.9994999999999994, 'G', 11, 4, "  9.999    "},  // just below the decade
      {-9999.6, 'G', 10, 4, "-.1000E+05"},
      {9999.4, 'G', 11, 4, "  9999.    "},
      {9999.5, 'G', 11, 4, " 0.1000E+05"},  // tie to even: 1.000E4, out of range
      {1234.5, 'G', 11, 4, "  1234.    "},
      {0.1, 'G', 11, 4, " 0.1000    "},
      {0.09999, 'G', 11, 4, " 0.9999E-01"},
      {0.099996, 'G', 11, 4, " 0.1000    "},  // rounds up into range
      {0.00012345, 'G', 11, 4, " 0.1234E-03"},
      {-0.1234, 'G', 10, 4, "-.1234    "},
      {-0.5, 'G', 7, 4, "*******"},
      {0.0, 'G', 11, 4, "  0.000    "},
      {1.0, 'G', 10, 4, " 1.000    "},
      {-90.0, 'G', 12, 5, " -90.000    "},
      {0.1, 'G', 23, 16, " 0.1000000000000000    "},
      {123456789.0, 'G', 15, 8, " 0.12345679E+09"},
      {1e300, 'G', 11, 4, " 0.1000+301"},
      {1e-320, 'G', 11, 4, " 0.1000-319"},
      // Negative zero keeps its sign in every descriptor.
      {-0.0, 'F', 7, 4, "-0.0000"},
      {-0.0, 'E', 11, 4, "-0.0000E+00"},
      {-0.0, 'S', 11, 4, "-0.0000E+00"},
      {-0.0, 'G', 11, 4, " -0.000    "},
      // NaN and infinities fill the whole field.
      {kNaN, 'F', 11, 4, "        NaN"},
      {kNaN, 'G', 11, 4, "        NaN"},
      {kNaN, 'F', 2, 0, "**"},
      {kInf, 'F', 11, 4, "   Infinity"},
      {kInf, 'F', 8, 1, "Infinity"},
      {kInf, 'F', 3, 1, "Inf"},
      {kInf, 'F', 2, 1, "**"},
      {-kInf, 'G', 11, 4, "  -Infinity"},
      {-kInf, 'E', 9, 1, "-Infinity"},
      {-kInf, 'F', 8, 1, "    -Inf"},
      {-kInf, 'F', 4, 1, "-Inf"},
      {-kInf, 'F', 3, 1, "***"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmt(c), c.want) << c.kind << c.w << "." << c.d << " of " << c.v;
  }
}

TEST(EditDescriptors, IntegerTextAndGaps) {
  rio::LineBuf b;
  b.I(-100, 3);
  EXPECT_EQ(b.view(), "***");
  b.clear();
  b.I(-99, 3);
  b.I(0, 3);
  b.I(7, 1);
  EXPECT_EQ(b.view(), "-99  07");

  // Gaps stand between fields; a trailing gap writes nothing.
  b.clear();
  b.X(2);
  b.A("ab", 4);
  b.X(1);
  b.A("abcdef", 3);
  b.X(4);
  EXPECT_EQ(b.view(), "  ab   abc");
  EXPECT_EQ(b.length(), 10);
  b.I(5, 2);
  EXPECT_EQ(b.view(), "  ab   abc     5");

  // clear() also drops a pending gap.
  b.clear();
  b.X(3);
  b.clear();
  b.A("x");
  EXPECT_EQ(b.view(), "x");
}

TEST(EditDescriptors, LineIsCappedNotOverrun) {
  rio::LineBuf b;
  for (int i = 0; i < 300; ++i) b.F(1.5, 11, 4);
  EXPECT_EQ(b.length(), rio::LineBuf::CAP);
  EXPECT_EQ(b.view().substr(0, 22), "     1.5000     1.5000");
}

TEST(EditDescriptors, ExtremeWidthsAndDecimals) {
  rio::LineBuf b;
  b.F(-1.7976931348623157e308, 400, 2);  // every digit of the largest double
  ASSERT_EQ(b.length(), 400);
  // Exact decimal digits of the binary value, not a padded shortest form.
  EXPECT_EQ(b.view().substr(400 - 313, 31), "-179769313486231570814527423731");
  EXPECT_EQ(b.view().substr(400 - 8), "58368.00");
  EXPECT_EQ(b.view().substr(0, 87), std::string(87, ' '));
  b.clear();
  b.G(1.0, 10, 100000);
  b.E(1.0, 10, 100000);
  b.ES(1.0, 10, 100000);
  b.F(1.0, 10, 100000);
  EXPECT_EQ(b.view(), std::string(40, '*'));
  b.clear();
  b.F(2.5, 0, 1);  // a field of no width writes nothing
  b.I(3, -1);
  EXPECT_EQ(b.length(), 0);
}

TEST(FreeFormatOutput, ItemsReadBack) {
  rio::LineBuf b;
  b.list(7);
  b.list(-0.6328);
  b.list(1.0 / 3.0);
  b.list(1e-300);
  b.list(rio::cplx(1.5, -2.0));
  b.list(std::string_view("vorlak"));
  EXPECT_EQ(b.view(), " 7 -0.6328 0.3333333333333333 1e-300 (1.5,-2) vorlak");

  int i = 0;
  double x = 0, y = 0, z = 0;
  rio::cplx c;
  std::string s;
  rio::RecordReader r;
  r.open_text(std::string(b.view()));
  ASSERT_TRUE(r.read({i, x, y, z, c, rio::Text{s}}));
  EXPECT_EQ(i, 7);
  EXPECT_EQ(x, -0.6328);
  EXPECT_EQ(y, 1.0 / 3.0);
  EXPECT_EQ(z, 1e-300);
  EXPECT_EQ(c, rio::cplx(1.5, -2.0));
  EXPECT_EQ(s, "vorlak");
}

}  // namespace
