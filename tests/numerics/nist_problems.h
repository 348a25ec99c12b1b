/*
 * Supplies NIST StRD problems to the solver tests. readNistProblem parses one .dat file into the
 * two starts, the certified parameters, the certified sum of squares and the data columns.
 * NistProblem evaluates residuals by calling the templated nistModel with doubles. It gets the
 * Jacobian by calling the same function with Dual numbers, each seeded with a unit derivative in
 * its own slot. nistNames lists the problem names for tests that loop over them.
 */
#pragma once
// The NIST StRD nonlinear regression problems for the solver tests: a reader for the
// published .dat files and the 27 models, written once over a forward-mode dual number so
// that the Jacobians are exact.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vorn::test {

// Value and derivatives with respect to up to 9 parameters.
struct Dual {
  // Caps the number of parameters at nine; NistProblem::jacobian sizes its seed array with this
  // constant.
  static constexpr int kMax = 9;
  double v = 0.0;
  double d[kMax] = {};
  Dual() = default;
  // Implicit on purpose, so literals such as 1 or x in the models become duals with zero
  // derivatives.
  Dual(double value) : v(value) {}  // NOLINT: constants mix freely with duals
};

inline Dual operator+(const Dual& a, const Dual& b) {
  Dual r(a.v + b.v);
  for (int k = 0; k < Dual::kMax; ++k) r.d[k] = a.d[k] + b.d[k];
  return r;
}
inline Dual operator-(const Dual& a, const Dual& b) {
  Dual r(a.v - b.v);
  for (int k = 0; k < Dual::kMax; ++k) r.d[k] = a.d[k] - b.d[k];
  return r;
}
inline Dual operator-(const Dual& a) { return Dual(0.0) - a; }
inline Dual operator*(const Dual& a, const Dual& b) {
  Dual r(a.v * b.v);
  // Product rule, applied to each of the nine partials.
  for (int k = 0; k < Dual::kMax; ++k) r.d[k] = a.d[k] * b.v + a.v * b.d[k];
  return r;
}
inline Dual operator/(const Dual& a, const Dual& b) {
  Dual r(a.v / b.v);
  // Quotient rule written as (a' - (a/b) b')/b, reusing the already computed quotient r.v.
  for (int k = 0; k < Dual::kMax; ++k) r.d[k] = (a.d[k] - r.v * b.d[k]) / b.v;
  return r;
}
// Shared by the elementary functions below: value is f(a) and every partial is f'(a) times the
// partial of a.
inline Dual chain(const Dual& a, double value, double slope) {
  Dual r(value);
  for (int k = 0; k < Dual::kMax; ++k) r.d[k] = slope * a.d[k];
  return r;
}
inline Dual exp(const Dual& a) {
  const double e = std::exp(a.v);
  return chain(a, e, e);
}
inline Dual log(const Dual& a) { return chain(a, std::log(a.v), 1.0 / a.v); }
inline Dual cos(const Dual& a) { return chain(a, std::cos(a.v), -std::sin(a.v)); }
inline Dual sin(const Dual& a) { return chain(a, std::sin(a.v), std::cos(a.v)); }
inline Dual atan(const Dual& a) { return chain(a, std::atan(a.v), 1.0 / (1.0 + a.v * a.v)); }
inline Dual pow(const Dual& a, double e) {
  // Power rule for a fixed exponent.
  return chain(a, std::pow(a.v, e), e * std::pow(a.v, e - 1.0));
}
// For an exponent that carries derivatives the identity a^e = exp(e log a) is used, so the base
// must be positive for std::log to give a finite value.
inline Dual pow(const Dual& a, const Dual& e) { return exp(e * log(a)); }
using std::atan;
using std::cos;
using std::exp;
using std::log;
using std::pow;
using std::sin;

// The model value at one observation (x1, x2) for parameters b.
template <class T>
T nistModel(const std::string& name, const T* b, double x, double x2) {
  const double pi = 3.141592653589793238462643383279;
  // The exponent -1/b3 depends on a parameter, so T(-1.0) keeps the division in type T and selects
  // the Dual-exponent pow.
  if (name == "Bennett5") return b[0] * pow(b[1] + x, T(-1.0) / b[2]);
  if (name == "BoxBOD" || name == "Misra1a") return b[0] * (T(1.0) - exp(-b[1] * x));
  if (name == "Chwirut1" || name == "Chwirut2") return exp(-b[0] * x) / (b[1] + b[2] * x);
  if (name == "DanWood") return b[0] * pow(T(x), b[1]);
  if (name == "ENSO")
    return b[0] + b[1] * cos(2 * pi * x / 12) + b[2] * sin(2 * pi * x / 12) +
           b[4] * cos(2 * pi * x / b[3]) + b[5] * sin(2 * pi * x / b[3]) +
           b[7] * cos(2 * pi * x / b[6]) + b[8] * sin(2 * pi * x / b[6]);
  if (name == "Eckerle4") {
    const T u = (x - b[2]) / b[1];
    return (b[0] / b[1]) * exp(-0.5 * u * u);
  }
  // The prefix test matches every name beginning with Gauss, so one branch covers Gauss1 to
  // Gauss3; Lanczos below works the same way.
  if (name.rfind("Gauss", 0) == 0) {
    const T u = (x - b[3]) / b[4], v = (x - b[6]) / b[7];
    return b[0] * exp(-b[1] * x) + b[2] * exp(-u * u) + b[5] * exp(-v * v);
  }
  if (name == "Hahn1" || name == "Thurber")
    return (b[0] + b[1] * x + b[2] * x * x + b[3] * x * x * x) /
           (1 + b[4] * x + b[5] * x * x + b[6] * x * x * x);
  if (name == "Kirby2") return (b[0] + b[1] * x + b[2] * x * x) / (1 + b[3] * x + b[4] * x * x);
  if (name.rfind("Lanczos", 0) == 0)
    return b[0] * exp(-b[1] * x) + b[2] * exp(-b[3] * x) + b[4] * exp(-b[5] * x);
  if (name == "MGH09") return b[0] * (x * x + x * b[1]) / (x * x + x * b[2] + b[3]);
  if (name == "MGH10") return b[0] * exp(b[1] / (x + b[2]));
  if (name == "MGH17") return b[0] + b[1] * exp(-x * b[3]) + b[2] * exp(-x * b[4]);
  if (name == "Misra1b") return b[0] * (T(1.0) - pow(1 + b[1] * x / 2, -2.0));
  if (name == "Misra1c") return b[0] * (T(1.0) - pow(1 + 2 * b[1] * x, -0.5));
  if (name == "Misra1d") return b[0] * b[1] * x * pow(1 + b[1] * x, -1.0);
  if (name == "Nelson") return b[0] - b[1] * x * exp(-b[2] * x2);  // fitted to log(y)
  if (name == "Rat42") return b[0] / (1 + exp(b[1] - b[2] * x));
  if (name == "Rat43") return b[0] / pow(1 + exp(b[1] - b[2] * x), T(1.0) / b[3]);
  if (name == "Roszman1") return b[0] - b[1] * x - atan(b[2] / (x - b[3])) / pi;
  // An unrecognised name yields NaN, so every residual of such a problem is NaN.
  return T(NAN);
}

struct NistProblem {
  std::string name;
  int p = 0;
  std::vector<double> start1, start2, certified;
  double certifiedSs = 0.0;
  std::vector<double> y, x, x2;  // Nelson has two predictors; y is log(y) there

  int n() const { return static_cast<int>(y.size()); }

  bool residuals(const double* b, double* r) const {
    for (int i = 0; i < n(); ++i) r[i] = nistModel<double>(name, b, x[i], x2[i]) - y[i];
    return true;
  }
  bool jacobian(const double* b, double* jac) const {
    Dual db[Dual::kMax];
    for (int k = 0; k < p; ++k) {
      db[k].v = b[k];
      // Parameter k gets derivative 1 in slot k only, so after evaluation m.d[k] is the partial of
      // the model with respect to b_k.
      db[k].d[k] = 1.0;
    }
    for (int i = 0; i < n(); ++i) {
      const Dual m = nistModel<Dual>(name, db, x[i], x2[i]);
      // Stored column-major, entry (i, k) at i + k*N, the layout DN2GB's Jacobian buffer uses in
      // the tests.
      for (int k = 0; k < p; ++k) jac[i + static_cast<std::size_t>(k) * n()] = m.d[k];
    }
    return true;
  }
};

// Reads DIR/NAME.dat; returns a problem with p == 0 when the file cannot be read.
inline NistProblem readNistProblem(const std::string& dir, const std::string& name) {
  NistProblem pr;
  pr.name = name;
  std::ifstream in(dir + "/" + name + ".dat");
  std::vector<std::string> lines;
  // All lines are kept so the data block can later be read by its 1-based line numbers from the
  // header.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  int dataFirst = 0, dataLast = -1;
  for (const std::string& line : lines) {
    std::istringstream ls(line);
    std::string w0, w1;
    ls >> w0;
    // The header line "Data ... (lines A to B)" gives the first and last data lines.
    if (w0 == "Data" && line.find("(lines") != std::string::npos) {
      const std::size_t at = line.find("(lines");
      std::sscanf(line.c_str() + at, "(lines %d to %d)", &dataFirst, &dataLast);
    } else if (w0.size() >= 2 && w0[0] == 'b' && std::isdigit(static_cast<unsigned char>(w0[1]))) {
      ls >> w1;
      double s1, s2, c;
      if (w1 == "=" && (ls >> s1 >> s2 >> c)) {
        pr.start1.push_back(s1);
        pr.start2.push_back(s2);
        pr.certified.push_back(c);
      }
    } else if (line.rfind("Residual Sum of Squares:", 0) == 0) {
      // 24 is the length of the "Residual Sum of Squares:" prefix, so stod reads the number after
      // it.
      pr.certifiedSs = std::stod(line.substr(24));
    }
  }
  // Line numbers are 1-based and the loop stops at the end of the file even if the header names
  // more lines.
  for (int l = dataFirst; l <= dataLast && l <= static_cast<int>(lines.size()); ++l) {
    std::istringstream ls(lines[static_cast<std::size_t>(l - 1)]);
    double y, x, x2 = 0.0;
    // Lines without two leading numbers are skipped; a third column, present for the two-predictor
    // problem, goes to x2 and otherwise x2 stays 0.
    if (!(ls >> y >> x)) continue;
    ls >> x2;
    pr.y.push_back(name == "Nelson" ? std::log(y) : y);
    pr.x.push_back(x);
    pr.x2.push_back(x2);
  }
  // p is the count of certified values, so a file that cannot be opened gives p == 0 and no data.
  pr.p = static_cast<int>(pr.certified.size());
  return pr;
}

inline const std::vector<std::string>& nistNames() {
  // Built once on first call and returned by reference.
  static const std::vector<std::string> names = {
      "Misra1a", "Chwirut2", "Chwirut1", "Lanczos3", "Gauss1",   "Gauss2", "DanWood",
      "Misra1b", "Kirby2",   "Hahn1",    "Nelson",   "MGH17",    "Lanczos1", "Lanczos2",
      "Gauss3",  "Misra1c",  "Misra1d",  "Roszman1", "ENSO",     "MGH09",  "Thurber",
      "BoxBOD",  "Rat42",    "MGH10",    "Eckerle4", "Rat43",    "Bennett5"};
  return names;
}

}  // namespace vorn::test
