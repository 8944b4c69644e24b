// Free-format reading: single values (parse_value) and read statements over
// records (RecordReader on an in-memory text).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "record_io/record_io.hpp"

namespace {

using rio::cplx;
using rio::parse_value;

TEST(ParseValue, Integers) {
  struct {
    const char* text;
    bool ok;
    int want;
  } cases[] = {
      {"12", true, 12},        {" +7 ", true, 7},         {"-2147483648", true, -2147483647 - 1},
      {"2147483647", true, 2147483647},                  {"2147483648", false, 0},
      {"-2147483649", false, 0}, {"7.9", false, 0},        {"7e0", false, 0},
      {"3.", false, 0},        {"-", false, 0},           {"0x10", false, 0},
      {"", false, 0},          {"   ", false, 0},         {",5", false, 0},
      {"/", false, 0},         {"5,6", true, 5},          {"5 junk", true, 5},
  };
  for (const auto& c : cases) {
    int v = -99;
    EXPECT_EQ(parse_value(c.text, v), c.ok) << "[" << c.text << "]";
    EXPECT_EQ(v, c.ok ? c.want : -99) << "[" << c.text << "]";
  }
}

TEST(ParseValue, Reals) {
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    const char* text;
    bool ok;
    double want;
  } cases[] = {
      {"0.6328", true, 0.6328}, {"1d-3", true, 1e-3},     {"1.5d0", true, 1.5},
      {"1.5D+02", true, 150.0}, {"-.5", true, -0.5},      {"3.", true, 3.0},
      {"1e3", true, 1000.0},    {"3", true, 3.0},         {"1.5+3", true, 1500.0},
      {"2.5q-1", true, 0.25},   {"+7", true, 7.0},        {"1e400", true, inf},
      {"-1d999999999999", true, -inf},                    {"1e-400", true, 0.0},
      {"0.0001e-396", true, 0.0}, {"1e-320", true, 1e-320}, {"inf", true, inf},
      {"-Infinity", true, -inf}, {"0.1000000000000000055511151231257827", true, 0.1},
      {".", false, 0},          {"1.5x", false, 0},       {"+.e5", false, 0},
      {"d5", false, 0},         {"1.d", false, 0},        {"1e", false, 0},
      {"1.5e+", false, 0},      {"1..5", false, 0},       {"'1.5'", false, 0},
      {"T", false, 0},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(parse_value(c.text, v), c.ok) << "[" << c.text << "]";
    EXPECT_EQ(v, c.ok ? c.want : -99) << "[" << c.text << "]";
  }
  double v = 0;
  ASSERT_TRUE(parse_value("NaN", v));
  EXPECT_TRUE(std::isnan(v));
  ASSERT_TRUE(parse_value("-0", v));
  EXPECT_TRUE(std::signbit(v));
}

TEST(ParseValue, LogicalsComplexAndTexts) {
  struct {
    const char* text;
    bool ok;
    bool want;
  } logicals[] = {
      {"T", true, true},       {"F", true, false},     {".TRUE.", true, true}, {".false.", true, false},
      {"true", true, true},    {".t", true, true},     {"f", true, false},     {"Tx", true, true},
      {"yes", false, false},   {"1", false, false},    {".", false, false},    {"'T'", false, false},
  };
  for (const auto& c : logicals) {
    bool v = !c.want;
    const bool before = v;
    EXPECT_EQ(parse_value(c.text, v), c.ok) << "[" << c.text << "]";
    EXPECT_EQ(v, c.ok ? c.want : before) << "[" << c.text << "]";
  }

  struct {
    const char* text;
    bool ok;
    cplx want;
  } complexes[] = {
      {"(1.5,2)", true, {1.5, 2.0}},         {"( 1.5 , -2d0 )", true, {1.5, -2.0}},
      {"(1,2)x", false, {}},                  {"(1,2", false, {}},
      {"(1 2)", false, {}},                   {"1.5", false, {}},
      {"(a,2)", false, {}},                   {"(1,)", false, {}},
  };
  for (const auto& c : complexes) {
    cplx v(-9, -9);
    EXPECT_EQ(parse_value(c.text, v), c.ok) << "[" << c.text << "]";
    EXPECT_EQ(v, c.ok ? c.want : cplx(-9, -9)) << "[" << c.text << "]";
  }

  struct {
    const char* text;
    std::size_t max;
    bool ok;
    const char* want;
  } texts[] = {
      {"result.txt", 260, true, "result.txt"},
      {"ab/cd", 260, true, "ab"},
      {"ab,cd", 260, true, "ab"},
      {"  ab cd", 260, true, "ab"},
      {"'a b,c/d'", 260, true, "a b,c/d"},
      {"\"abc\"\"d\"", 260, true, "abc\"d"},
      {"'it''s'", 260, true, "it's"},
      {"''", 260, true, ""},
      {"Q7_Stack_extra", 10, true, "Q7_Stack_e"},
      {"'a b c d e f'", 5, true, "a b c"},
      {"\"ab\"cd", 260, false, "#"},
      {"'open", 260, false, "#"},
      {"7.9", 260, true, "7.9"},
  };
  for (const auto& c : texts) {
    std::string s = "#";
    EXPECT_EQ(parse_value(c.text, rio::Text{s, c.max}), c.ok) << "[" << c.text << "]";
    EXPECT_EQ(s, c.want) << "[" << c.text << "]";
  }
}

// Statements of three integers over a text, read until one fails; each line
// of `want` is what a statement left in the slots (-1 = untouched).
TEST(ReadStatement, RecordsSeparatorsNullsAndSlash) {
  rio::RecordReader r;
  r.open_text(
      "1\n\n  \n2 3 junk\n"    // empty records inside a statement are passed over
      "4,\n,6\n"               // comma, end of record, comma: a null value
      "7\n,8\n9 /\n"           // a comma after a value only separates
      "10,,\n11\n"             // two commas: a null value
      "12 13, 14,,/\n"         // rest of the record ignored
      "  ,  15 16\n"           // leading comma: null first value
      "17 /\n"                 // slash: the rest keep their values
      "18\t19\r\n20\r\n"       // tabs and CR LF endings
      "21 22\n");              // file ends inside the statement
  const int want[][3] = {{1, 2, 3},    {4, -1, 6},  {7, 8, 9},    {10, -1, 11},
                         {12, 13, 14}, {-1, 15, 16}, {17, -1, -1}, {18, 19, 20}};
  for (const auto& w : want) {
    int a = -1, b = -1, c = -1;
    ASSERT_TRUE(r.read({a, b, c}));
    EXPECT_EQ(a, w[0]);
    EXPECT_EQ(b, w[1]);
    EXPECT_EQ(c, w[2]);
  }
  int a = -1, b = -1, c = -1;
  EXPECT_FALSE(r.read({a, b, c}));
  EXPECT_EQ(a, 21);  // values read before the end keep their new values
  EXPECT_EQ(b, 22);
  EXPECT_EQ(c, -1);
  EXPECT_FALSE(r.read({a}));
}

// A name statement that loses characters to a slash says so (the name as
// written, up to its blank or comma, without the note after it), so that the
// message about that name can say to quote it; a slash that ends a record or
// a statement, or that a blank follows (a note after it), loses nothing.
TEST(ReadStatement, NameCutAtASlash) {
  struct {
    const char* record;
    const char* value;  // the name read ("unset" when the slot kept its value)
    const char* cut;
  } cases[] = {
      {"results/x", "results", "results/x"},   {"/tmp/x  ", "unset", "/tmp/x"},
      {"'results/x'", "results/x", ""},        {"/", "unset", ""},
      {"res/", "res", ""},                     {"res/   ", "res", ""},
      {"res  / a note", "res", ""},            {"res", "res", ""},
      {"results/x   the base name", "results", "results/x"},
      {"  /tmp/x, a note", "unset", "/tmp/x"},
      {"/ the base name", "unset", ""},        {"res/ a note", "res", ""},
  };
  for (const auto& c : cases) {
    rio::RecordReader r;
    r.open_text(std::string(c.record) + "\nnext\n");
    std::string name = "unset";
    ASSERT_TRUE(r.read({rio::Text{name}})) << c.record;
    EXPECT_EQ(name, c.value) << c.record;
    EXPECT_EQ(r.cut_at_slash(), c.cut) << c.record;
    ASSERT_TRUE(r.read({rio::Text{name}}));
    EXPECT_EQ(r.cut_at_slash(), "") << "a later statement starts afresh";
  }
}

TEST(ReadStatement, MixedKindsAndErrors) {
  rio::RecordReader r;
  r.open_text(
      "'my stack' , 0.6328 T (1.5,\n"
      "  -0.25) 3 trailing words\n"
      "\"a\n"
      "b\" 5\n"
      "7.9 8\n"
      "after\n");
  std::string id;
  double lam = 0;
  bool pol = false;
  cplx n;
  int k = 0;
  ASSERT_TRUE(r.read({rio::Text{id, 10}, lam, pol, n, k}));
  EXPECT_EQ(id, "my stack");
  EXPECT_EQ(lam, 0.6328);
  EXPECT_TRUE(pol);
  EXPECT_EQ(n, cplx(1.5, -0.25));
  EXPECT_EQ(k, 3);

  // A quoted text goes on over the end of its record.
  std::string s;
  ASSERT_TRUE(r.read({rio::Text{s}, k}));
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(k, 5);

  // A value that does not suit its slot fails the statement; the next
  // statement starts at the next record.
  int i = -1, j = -1;
  EXPECT_FALSE(r.read({i, j}));
  EXPECT_EQ(i, -1);
  ASSERT_TRUE(r.read({rio::Text{s}}));
  EXPECT_EQ(s, "after");
  EXPECT_FALSE(r.read({rio::Text{s}}));
  EXPECT_EQ(s, "after");
}

TEST(ReadStatement, EmptyAndUnopenedInput) {
  rio::RecordReader r;
  int i = 4;
  EXPECT_FALSE(r.is_open());
  EXPECT_FALSE(r.read({i}));
  r.open_text("");
  EXPECT_TRUE(r.is_open());
  EXPECT_FALSE(r.read({i}));
  r.open_text("\n\n   \n");
  EXPECT_FALSE(r.read({i}));
  r.open_text("5");  // last record without a newline
  EXPECT_TRUE(r.read({i}));
  EXPECT_EQ(i, 5);
  r.close();
  EXPECT_FALSE(r.read({i}));
}

}  // namespace
