// The Lorentzian model, its residuals and analytic Jacobian, the stored-value rule and
// the result texts.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cest/lorentz_model.h"

namespace vorn {
namespace {

// Parameters come in triples (amplitude, frequency, width) per component. At x = f ± w/2 the term
// 1 + 4u² becomes 2, so the value halves: 0.6 / 2 = 0.3. A width of 0 makes the component
// contribute exactly 0.
TEST(LorentzModel, ValuesHalfWidthAndZeroWidth) {
  const double p[] = {0.6, 1.5, 2.0,   // A, f, w
                      0.2, -3.0, 0.0,  // zero width: contributes nothing
                      0.1, -2.0, 8.0};
  EXPECT_DOUBLE_EQ(lorentzComponent(p, 0, 1.5), 0.6);
  EXPECT_DOUBLE_EQ(lorentzComponent(p, 0, 2.5), 0.3);  // f + w/2
  EXPECT_DOUBLE_EQ(lorentzComponent(p, 0, 0.5), 0.3);  // f - w/2
  EXPECT_DOUBLE_EQ(lorentzComponent(p, 1, -3.0), 0.0);
  const double x = 0.75;
  // Only components 0 and 2 appear because component 1 has zero width. At x = 0.75 the first term
  // is 0.6 / (1 + 4 · 0.375²) = 0.6 / 1.5625 = 0.384.
  const double expected = 0.6 / (1 + 4 * std::pow((x - 1.5) / 2.0, 2)) + 0.1 / (1 + 4 * std::pow((x + 2.0) / 8.0, 2));
  EXPECT_DOUBLE_EQ(lorentzModel(p, 3, x), expected);
  // The asymmetry is the model at +x minus the model at −x.
  EXPECT_DOUBLE_EQ(lorentzAsymmetry(p, 3, 1.5), lorentzModel(p, 3, 1.5) - lorentzModel(p, 3, -1.5));
}

// Each analytic Jacobian column is checked against a central difference with step 1e-6.
TEST(LorentzModel, ResidualsAndJacobianMatchTheModelAndFiniteDifferences) {
  std::vector<double> x, y;
  for (int i = 0; i < 23; ++i) {
    x.push_back(-5.5 + 0.5 * i);
    y.push_back(0.05 * std::sin(i * 0.7) + 0.3);
  }
  // There are four components; the last has width 0.
  const double params[] = {0.7, 0.3, 1.6, 0.08, 3.4, 1.1, 0.2, -2.3, 9.0, 0.5, 1.0, 0.0};
  const int c = 4, n = int(x.size()), p = 3 * c;
  LorentzProblem problem{{x.data(), y.data(), n}, c};
  // The Jacobian is column-major: the derivative of residual i by parameter k sits at i + k·n.
  std::vector<double> r(n), jac(std::size_t(n) * p);
  ASSERT_TRUE(problem.residuals(params, r.data()));
  ASSERT_TRUE(problem.jacobian(params, jac.data()));
  for (int i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(r[i], lorentzModel(params, c, x[i]) - y[i]);
  for (int k = 0; k < p; ++k) {
    std::vector<double> up(params, params + p), down(params, params + p);
    const double h = 1e-6;
    up[k] += h;
    down[k] -= h;
    std::vector<double> ru(n), rd(n);
    problem.residuals(up.data(), ru.data());
    problem.residuals(down.data(), rd.data());
    for (int i = 0; i < n; ++i) {
      const double numeric = (ru[i] - rd[i]) / (2 * h);
      // Columns 9 to 11 belong to the zero-width component. They must be exactly 0, because the
      // finite difference would move its width off 0 and give nonzero values.
      if (k >= 9) {
        EXPECT_EQ(jac[i + std::size_t(k) * n], 0.0) << "zero-width component, column " << k;
      } else {
        EXPECT_NEAR(jac[i + std::size_t(k) * n], numeric, 1e-7) << "row " << i << " column " << k;
      }
    }
  }
  // The closed forms, at one point: u = (x - f)/w, b = 1 + 4u^2.
  const int i = 3;
  // For row 3, x = −4.0, so d = −4.3. Then b = 1 + 4 · (4.3 / 1.6)² ≈ 29.89.
  const double d = x[i] - params[1], w = params[2], a = params[0];
  const double b = 1 + 4 * (d / w) * (d / w);
  // The residual is model minus y, so its derivatives equal the model's: 1/b by amplitude,
  // 8ad/(w²b²) by frequency, and 8ad²/(w³b²) by width.
  EXPECT_DOUBLE_EQ(jac[i], 1 / b);
  EXPECT_NEAR(jac[i + n], 8 * a * d / (w * w * b * b), 1e-15);
  EXPECT_NEAR(jac[i + 2 * n], 8 * a * d * d / (w * w * w * b * b), 1e-15);
}

// The denominators kept by a residual evaluation serve the Jacobian at the same point
// only, and give it the same values bit for bit; the fit's sum of squares taken from the
// solver equals the one computed afresh, bit for bit.
TEST(LorentzModel, SharedDenominatorsAndTheFitsSumOfSquaresChangeNoBit) {
  std::vector<double> x, y;
  for (int i = 0; i < 31; ++i) {
    x.push_back(-6.0 + 0.4 * i);
    y.push_back(0.6 / (1 + std::pow((x.back() - 0.2) / 0.7, 2)) + 0.01 * std::cos(1.3 * i));
  }
  const int n = int(x.size()), c = 3, p = 3 * c;
  const double at[] = {0.7, 0.1, 1.5, 0.05, 3.4, 1.1, 0.1, -2.0, 0.0};
  const double other[] = {0.5, -0.3, 2.5, 0.02, 3.0, 0.9, 0.2, -2.5, 10.0};
  // The cache is sized by cacheSize and handed only to `shared`, so the two problems differ in
  // nothing but the kept denominators.
  std::vector<double> cache(LorentzProblem::cacheSize(n, c));
  const LorentzProblem plain{{x.data(), y.data(), n}, c};
  const LorentzProblem shared{{x.data(), y.data(), n}, c, cache.data()};
  std::vector<double> r1(n), r2(n), j1(std::size_t(n) * p), j2(std::size_t(n) * p);
  // For each point, residuals run before the Jacobian, so the shared problem can take its
  // denominators from that residual call.
  for (const double* point : {at, other}) {
    plain.residuals(point, r1.data());
    shared.residuals(point, r2.data());
    EXPECT_EQ(r1, r2);
    plain.jacobian(point, j1.data());
    shared.jacobian(point, j2.data());  // from the kept denominators
    EXPECT_EQ(j1, j2);
  }
  // The last residual call was at `other`. A Jacobian at `at` must not reuse those denominators
  // and still has to match the plain result.
  shared.jacobian(at, j2.data());  // the kept denominators belong to `other`
  plain.jacobian(at, j1.data());
  EXPECT_EQ(j1, j2);

  // The bounds hold a lower and upper value for each of the 9 parameters, in parameter order.
  const double bounds[] = {0.2, 1.0, -1.0, 1.0, 0.3, 4.0, 0.0, 0.3, 3.0, 4.0, 0.5, 3.0, 0.0, 0.5, -4.0, -1.0, 5.0, 30.0};
  std::vector<double> fitted(other, other + p);
  nl2sol::Workspace ws;
  const SpectrumView spectrum{x.data(), y.data(), n};
  const nl2sol::Summary summary = fitLorentzians(spectrum, c, fitted.data(), bounds, ws, defaultFitOptions());
  // EXPECT_EQ demands the sum of squares taken from the solver summary to match a fresh
  // computation bit for bit.
  EXPECT_EQ(fittedSumOfSquares(summary, spectrum, fitted.data(), c), lorentzSumOfSquares(spectrum, fitted.data(), c));
  std::vector<double> start(other, other + p);
  std::vector<double> inverted(bounds, bounds + 2 * p);
  inverted[0] = 2.0;  // no fit: the sum of squares at the start is computed
  const nl2sol::Summary none = fitLorentzians(spectrum, c, start.data(), inverted.data(), ws, defaultFitOptions());
  EXPECT_EQ(fittedSumOfSquares(none, spectrum, start.data(), c), lorentzSumOfSquares(spectrum, start.data(), c));
}

// With A = 0.4, f = 0 and w = 2, the model gives 0.2, 0.4 and 0.08 at x = −1, 0 and 2. The
// residuals are then 0.3, −0.15 and −0.08.
TEST(LorentzModel, SumOfSquaresAndTexts) {
  const double x[] = {-1.0, 0.0, 2.0};
  const double y[] = {0.5, 0.25, 0.0};
  const double p[] = {0.4, 0.0, 2.0};
  const SpectrumView s{x, y, 3};
  double expected = 0.0;
  for (int i = 0; i < 3; ++i) expected += std::pow(y[i] - lorentzModel(p, 1, x[i]), 2);
  EXPECT_DOUBLE_EQ(lorentzSumOfSquares(s, p, 1), expected);

  // Printed with three decimals, rounded: 12.3456 becomes 12.346.
  EXPECT_EQ(fitSummaryText(0.012345), "Sum of squares: 0.012");
  EXPECT_EQ(fitSummaryText(12.3456), "Sum of squares: 12.346");
  ComponentTable t;
  t.componentName[0] = "water";
  t.componentName[1] = "NOE";
  const double fitted[] = {0.8123, -0.047, 1.456, 0.0612, -3.499, 2.5};
  // Values are rounded to two decimals (−3.499 becomes −3.50), and each line ends with a space and
  // CRLF.
  EXPECT_EQ(fitResultText(t, fitted, 2),
            "water:\tampl=0.81\tfreq=-0.05\twidth=1.46 \r\n"
            "NOE:\tampl=0.06\tfreq=-3.50\twidth=2.50 \r\n");
}

TEST(LorentzModel, StoredValuesTruncateAndSaturate) {
  struct Case {
    double value, scale;
    int16_t stored;
  };
  const Case cases[] = {
      {30.0, 1000.0, 30000},    // a width of 30 ppm
      {1.23456, 1000.0, 1234},  // truncated toward zero
      {-1.23456, 1000.0, -1234},
      {40.0, 1000.0, 32767},    // an amplitude of 40 saturates instead of wrapping
      {-40.0, 1000.0, -32768},
      {1e300, 100.0, 32767},
      {327.679, 100.0, 32767},
      {3.14159, 100.0, 314},
      {std::nan(""), 1000.0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(storedValue(c.value, c.scale), c.stored) << c.value;
}

// The data are noise-free samples of one Lorentzian, and the fit starts away from the truth inside
// the bounds [0,1], [−2,2] and [0.5,4].
TEST(LorentzModel, OneComponentFitRecoversAnExactLorentzian) {
  std::vector<double> x, y;
  const double truth[] = {0.62, 0.37, 1.8};
  for (int i = 0; i < 41; ++i) {
    x.push_back(-5.0 + 0.25 * i);
    y.push_back(lorentzModel(truth, 1, x.back()));
  }
  double p[] = {0.5, 0.0, 1.0};
  const double b[] = {0.0, 1.0, -2.0, 2.0, 0.5, 4.0};
  nl2sol::Workspace ws;
  const SpectrumView s{x.data(), y.data(), int(x.size())};
  fitLorentzians(s, 1, p, b, ws, defaultFitOptions());
  EXPECT_NEAR(p[0], truth[0], 1e-6);
  EXPECT_NEAR(p[1], truth[1], 1e-6);
  EXPECT_NEAR(p[2], truth[2], 1e-6);
  EXPECT_LT(lorentzSumOfSquares(s, p, 1), 1e-12);

  // A component pinned to width 0 adds nothing, fitted alongside.
  double p2[] = {0.5, 0.0, 1.0, 0.3, 1.0, 0.0};
  // The second component's width bounds are [0, 0], which pins its width.
  const double b2[] = {0.0, 1.0, -2.0, 2.0, 0.5, 4.0, 0.0, 1.0, -2.0, 2.0, 0.0, 0.0};
  fitLorentzians(s, 2, p2, b2, ws, defaultFitOptions());
  EXPECT_NEAR(p2[0], truth[0], 1e-6);
  EXPECT_NEAR(p2[2], truth[2], 1e-6);
  // Only the pinned width is checked exactly; the second component's amplitude and frequency are
  // left unchecked.
  EXPECT_EQ(p2[5], 0.0);
  EXPECT_LT(lorentzSumOfSquares(s, p2, 2), 1e-12);
}

}  // namespace
}  // namespace vorn
