// Helpers of the physics and result tests: a job built from a few numbers,
// and readers of the project file and the energy-balance file that the
// program writes (the project file carries the complete amplitudes of every
// propagating order, each value written so that it reads back exactly).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "vorlak_q7/e2e.hpp"

namespace phys {

using cplx = std::complex<double>;

inline std::string num(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

// A material record given directly: model 0 and the complex index.
inline std::string index(cplx n) { return "0\n(" + num(n.real()) + "," + num(n.imag()) + ")\n"; }

// Layer records (type, material of the medium above, shape records,
// thickness), lengths in micrometres.
inline std::string flat(cplx n, double thick) { return "1\n" + index(n) + num(thick) + "\n"; }
inline std::string parallel(cplx n, double thick) { return "0\n" + index(n) + num(thick) + "\n"; }
inline std::string sinusoid(cplx n, double x0, double amp, double thick) {
  return "3\n" + index(n) + num(x0) + "\n" + num(amp) + "\n" + num(thick) + "\n";
}
inline std::string apex_triangle(cplx n, double xa, double ya, double thick) {
  return "7\n" + index(n) + num(xa) + " " + num(ya) + "\n" + num(thick) + "\n";
}
inline std::string trapezoid(cplx n, double width, double a_left, double a_right, double height,
                             double thick) {
  return "4\n" + index(n) + num(width) + "\n" + num(a_left) + " " + num(a_right) + "\n" +
         num(height) + "\n" + num(thick) + "\n";
}
inline std::string polygon(cplx n, const std::vector<std::pair<double, double>>& pts,
                           double thick) {
  std::string s = "2\n" + index(n) + std::to_string(pts.size()) + "\n";
  for (const auto& p : pts) s += num(p.first) + " " + num(p.second) + "\n";
  return s + "0\n" + num(thick) + "\n";
}

// One job: orders iomin..iomax, all of them tabulated, results on the
// console and in the project file "proj.vpr".
struct JobSetup {
  int iomin = -3, iomax = 3;
  double theta = 0.0, lambda = 0.6328, perd = 0.3;
  cplx n_sup{1.0, 0.0}, n_sub{1.5, 0.0};
  bool pol_te = true, pol_tm = true;
  std::vector<std::string> layers;  // interface 1 (above the substrate) first
  bool lfout = false;
  int iout = 6;
  bool l_info = false;
  std::string fname_out = "res";
  int i_eff = 0;
  bool lpercent = false;
  int first_r = -99, first_t = -99, last_r = 99, last_t = 99;
  bool project = true;
  std::string project_name = "proj.vpr";

  void write_to(const e2e::Job& job) const {
    job.write("vorlak.ctr", "in.txt\nstack.txt\nout.txt\n");
    job.write("in.txt", std::to_string(iomin) + "\n" + std::to_string(iomax) + "\n" +
                            num(theta) + "\n0.0\n" + num(lambda) + "\n" + (pol_te ? "T" : "F") +
                            "\n" + (pol_tm ? "T" : "F") + "\n");
    std::string st = "Q7_Stack\n" + num(perd) + "\n" + std::to_string(layers.size()) + "\n" +
                     index(n_sup) + "0.0\n" + index(n_sub) + "0.0\n";
    for (const auto& l : layers) st += l;
    job.write("stack.txt", st);
    job.write("out.txt",
              std::string(lfout ? "T" : "F") + "\n" + std::to_string(iout) + "\n" +
                  (l_info ? "T" : "F") + "\n'" + fname_out + "'\n" + std::to_string(i_eff) +
                  "\n" + (lpercent ? "T" : "F") + "\n" + std::to_string(first_r) + " " +
                  std::to_string(first_t) + "\n" + std::to_string(last_r) + " " +
                  std::to_string(last_t) + "\n0 0\n0 0\na\nb\nc\nd\n1\n" +
                  (project ? "T\n'" + project_name + "'\n" : "F\n"));
  }
};

// One propagating order of a project-file block.
struct Order {
  int p = 0;
  double f_te = 0.0, f_tm = 0.0;  // factors that turn |amplitude|^2 into efficiency
  double angle = 0.0, angle2 = 0.0;
  cplx te, tm;
  double eff_te() const { return std::norm(te) * f_te; }
  double eff_tm() const { return std::norm(tm) * f_tm; }
};

struct Block {
  bool has_param = false;
  double param = 0.0;
  std::vector<Order> refl, trans;
  bool has_trans = false;
  const Order* find(const std::vector<Order>& v, int p) const {
    for (const auto& o : v)
      if (o.p == p) return &o;
    return nullptr;
  }
};

// Numbers of a free-format record: blanks, commas and parentheses separate.
inline std::vector<double> numbers(const std::string& line) {
  std::string s = line;
  for (char& c : s)
    if (c == ',' || c == '(' || c == ')') c = ' ';
  std::istringstream in(s);
  std::vector<double> v;
  std::string tok;
  while (in >> tok) v.push_back(std::strtod(tok.c_str(), nullptr));
  return v;
}


// Parses every block of a project file; a malformed file fails the test.
inline std::vector<Block> parse_project(const std::string& text) {
  std::vector<Block> blocks;
  const auto lines = e2e::split_lines(text);
  std::size_t k = 0;
  auto orders = [&](std::vector<Order>& out, bool trans) {
    const int count = std::atoi(lines.at(k++).c_str());
    for (int j = 0; j < count; ++j) {
      Order o;
      const auto a = numbers(lines.at(k++));
      o.p = static_cast<int>(a.at(0));
      o.f_te = a.at(1);
      o.f_tm = trans ? a.at(2) : a.at(1);
      const auto b = numbers(lines.at(k++));
      o.angle = b.at(0);
      o.angle2 = b.at(1);
      const auto c = numbers(lines.at(k++));
      o.te = cplx(c.at(0), c.at(1));
      const auto d = numbers(lines.at(k++));
      o.tm = cplx(d.at(0), d.at(1));
      out.push_back(o);
    }
  };
  while (k < lines.size()) {
    Block b;
    if (lines[k] != "reflection") {
      b.has_param = true;
      b.param = std::strtod(lines[k].c_str(), nullptr);
      ++k;
    }
    EXPECT_EQ(lines.at(k), "reflection");
    ++k;
    orders(b.refl, false);
    if (k < lines.size() && lines[k] == "transmission") {
      ++k;
      b.has_trans = true;
      orders(b.trans, true);
    }
    blocks.push_back(b);
  }
  return blocks;
}

// Runs the job; the program writes nothing to standard error (sanitizer
// reports land there, and their exit code may look like success).
inline e2e::Result run(const e2e::Job& job, const std::vector<std::string>& args) {
  e2e::Result r = job.run(args);
  EXPECT_EQ(r.err, "");
  return r;
}

// Runs the job and returns the one project block it wrote.
inline Block run_block(const e2e::Job& job, const std::vector<std::string>& args = {"0", "3", "0"}) {
  job.remove("proj.vpr");
  const e2e::Result r = run(job, args);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const auto blocks = parse_project(job.read("proj.vpr"));
  EXPECT_EQ(blocks.size(), 1u);
  return blocks.empty() ? Block{} : blocks[0];
}

// 1 - (sum of reflected and transmitted efficiencies), TE and TM.
inline void energy_error(const Block& b, double& te, double& tm) {
  double ste = 0.0, stm = 0.0;
  for (const auto* v : {&b.refl, &b.trans})
    for (const auto& o : *v) {
      ste += o.eff_te();
      stm += o.eff_tm();
    }
  te = 1.0 - ste;
  tm = 1.0 - stm;
}

// Both runs give the same propagating orders with efficiencies within tol.
inline void expect_same_efficiencies(const Block& a, const Block& b, double tol) {
  ASSERT_EQ(a.refl.size(), b.refl.size());
  ASSERT_EQ(a.trans.size(), b.trans.size());
  for (bool t : {false, true}) {
    const auto& x = t ? a.trans : a.refl;
    const auto& y = t ? b.trans : b.refl;
    for (std::size_t k = 0; k < x.size(); ++k) {
      EXPECT_EQ(x[k].p, y[k].p);
      EXPECT_NEAR(x[k].eff_te(), y[k].eff_te(), tol) << "order " << x[k].p;
      EXPECT_NEAR(x[k].eff_tm(), y[k].eff_tm(), tol) << "order " << x[k].p;
    }
  }
}

}  // namespace phys
