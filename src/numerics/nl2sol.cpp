// Bounded NL2SOL core.
//
// Each iteration works from a Householder QR of the Jacobian J = Q R (kept in place in the
// Jacobian array) and the gradient g = J'r. Unknowns at a bound whose gradient points out of
// the box are held; the triangular factor of the free columns comes from R by Givens column
// deletions. The step minimises either the Gauss-Newton model 1/2|R s + Q'r|^2 or the
// augmented model that adds 1/2 s'S s (S a secant approximation of the second-order part of
// the Hessian) inside the trust region |D s| <= radius, with D adapted to the column sizes of
// J. A step that would leave the box is cut at the first bound it meets, that unknown is held
// and the rest of the step is recomputed for the remaining ones. The actual reduction of F is
// compared with the model's prediction to accept the step, to resize the trust region and to
// switch between the two models.
//
// Storage (all inside the caller's arrays):
//   doubles: J (N*P) | r (N) | rt (N) | RS (P*P) | W (P*P) | 17 vectors of P
//     RS: upper triangle = working factor of the free columns (compressed indices),
//         strict lower triangle = S (original indices), diagonal of S kept in `sdiag`.
//     W:  scratch of the step computation: either the factor of [R_W; sqrt(alpha) D] by
//         rows, or a scaled model Hessian in the lower triangle with its Cholesky factor by
//         rows in the strict upper triangle (diagonal in `ldg`).
//   ints: base free list (P) | working free list (P) | bound flags (P) | held flags (P)
#include "numerics/nl2sol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace vorn::nl2sol {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kVectorCount = 17;

enum Model { kGaussNewton = 0, kAugmented = 1 };

// One safeguarded step of the Levenberg-Marquardt multiplier alpha towards a step of
// scaled length `radius`: `phi` is the length at the current alpha and `next` the Newton
// estimate. Narrows the bracket [lo, hi] around the root, moves alpha to `next` or, when
// that falls outside the bracket, to a point inside it. False once the bracket has closed.
inline bool narrowMultiplier(double phi, double radius, double next, double& alpha, double& lo, double& hi) {
  if (phi > radius)
    lo = std::max(lo, alpha);
  else
    hi = std::min(hi, alpha);
  lo = std::max(lo, std::min(next, hi));
  alpha = next;
  if (!(alpha > lo && alpha < hi)) alpha = std::max(1e-3 * hi, std::sqrt(lo * hi));
  return !(hi - lo <= 1e-12 * hi);
}

// y -= w * x
inline void subtractScaled(double* y, const double* x, double w, int n) {
  for (int i = 0; i < n; ++i) y[i] -= w * x[i];
}

// The Householder kernels run over the Jacobian's long columns. On x86-64 they are built
// twice, for the baseline instruction set and for AVX2, and the loader picks the one the
// processor supports. Both do the same operations in the same order (the four partial sums
// of `dot` become the four lanes of one AVX2 register, and no multiply-add is fused), so
// the results are the same bit for bit on every processor.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
#define VORN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VORN_VECTOR_CLONES
#endif

// Four doubles as one value (one AVX register, or two SSE2 registers), for loops whose
// lanes are the four partial sums of `dot`.
typedef double Quad __attribute__((vector_size(32)));
inline void loadQuad(Quad& q, const double* p) { std::memcpy(&q, p, sizeof q); }

// Dot product with four partial sums (the lanes of one Quad; the long column loops of the
// QR are latency-bound on a single running sum): partial sum l takes the products i = l
// mod 4 of the whole blocks of four, the rest is added to the first, and the result is
// (s0 + s2) + (s1 + s3). Every dot product of the solver keeps this order.
inline double dot(const double* a, const double* b, int n) {
  Quad acc = {0.0, 0.0, 0.0, 0.0};
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    Quad qa, qb;
    loadQuad(qa, a + i);
    loadQuad(qb, b + i);
    acc += qa * qb;
  }
  double s0 = acc[0];
  const int rest = n - i;  // 0 ... 3, unrolled: the loop would cost more than the products
  if (rest > 0) s0 += a[i] * b[i];
  if (rest > 1) s0 += a[i + 1] * b[i + 1];
  if (rest > 2) s0 += a[i + 2] * b[i + 2];
  return (s0 + acc[2]) + (acc[1] + acc[3]);
}

// The dot products of b with a0 ... a3 (n values each) into the lanes of `out`, each in the
// summation order of `dot`; the four share the loads of b.
inline void dot4(Quad& out, const double* b, const double* a0, const double* a1, const double* a2, const double* a3,
                 int n) {
  Quad s0 = {0.0, 0.0, 0.0, 0.0}, s1 = s0, s2 = s0, s3 = s0;
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    Quad qb, q0, q1, q2, q3;
    loadQuad(qb, b + k);
    loadQuad(q0, a0 + k);
    loadQuad(q1, a1 + k);
    loadQuad(q2, a2 + k);
    loadQuad(q3, a3 + k);
    s0 += q0 * qb;
    s1 += q1 * qb;
    s2 += q2 * qb;
    s3 += q3 * qb;
  }
  for (; k < n; ++k) {
    s0[0] += a0[k] * b[k];
    s1[0] += a1[k] * b[k];
    s2[0] += a2[k] * b[k];
    s3[0] += a3[k] * b[k];
  }
  out = Quad{(s0[0] + s0[2]) + (s0[1] + s0[3]), (s1[0] + s1[2]) + (s1[1] + s1[3]),
             (s2[0] + s2[2]) + (s2[1] + s2[3]), (s3[0] + s3[2]) + (s3[1] + s3[3])};
}

// Applies the reflector I - tau (1, v)(1, v)' to `count` vectors of len + 1 values, the
// first at `first`, each `ld` after the one before. Four vectors at a time share the loads
// of v; each vector's dot product keeps the summation order of `dot`.
VORN_VECTOR_CLONES
void reflectColumns(const double* __restrict v, int len, double tau, double* __restrict first, std::size_t ld,
                    int count) {
  int c = 0;
  for (; c + 4 <= count; c += 4) {
    double* y0 = first + static_cast<std::size_t>(c) * ld;
    double* y1 = y0 + ld;
    double* y2 = y1 + ld;
    double* y3 = y2 + ld;
    Quad d;
    dot4(d, v, y0 + 1, y1 + 1, y2 + 1, y3 + 1, len);
    const double w0 = tau * (y0[0] + d[0]);
    const double w1 = tau * (y1[0] + d[1]);
    const double w2 = tau * (y2[0] + d[2]);
    const double w3 = tau * (y3[0] + d[3]);
    y0[0] -= w0;
    y1[0] -= w1;
    y2[0] -= w2;
    y3[0] -= w3;
    const Quad b0 = {w0, w0, w0, w0}, b1 = {w1, w1, w1, w1}, b2 = {w2, w2, w2, w2}, b3 = {w3, w3, w3, w3};
    int i = 0;
    for (; i + 4 <= len; i += 4) {
      Quad vq, q0, q1, q2, q3;
      loadQuad(vq, v + i);
      loadQuad(q0, y0 + 1 + i);
      loadQuad(q1, y1 + 1 + i);
      loadQuad(q2, y2 + 1 + i);
      loadQuad(q3, y3 + 1 + i);
      q0 -= b0 * vq;
      q1 -= b1 * vq;
      q2 -= b2 * vq;
      q3 -= b3 * vq;
      std::memcpy(y0 + 1 + i, &q0, sizeof q0);
      std::memcpy(y1 + 1 + i, &q1, sizeof q1);
      std::memcpy(y2 + 1 + i, &q2, sizeof q2);
      std::memcpy(y3 + 1 + i, &q3, sizeof q3);
    }
    for (; i < len; ++i) {
      y0[1 + i] -= w0 * v[i];
      y1[1 + i] -= w1 * v[i];
      y2[1 + i] -= w2 * v[i];
      y3[1 + i] -= w3 * v[i];
    }
  }
  for (; c < count; ++c) {
    double* y = first + static_cast<std::size_t>(c) * ld;
    const double w = tau * (y[0] + dot(v, y + 1, len));
    y[0] -= w;
    const Quad b = {w, w, w, w};
    int i = 0;
    for (; i + 4 <= len; i += 4) {
      Quad vq, q;
      loadQuad(vq, v + i);
      loadQuad(q, y + 1 + i);
      q -= b * vq;
      std::memcpy(y + 1 + i, &q, sizeof q);
    }
    for (; i < len; ++i) y[1 + i] -= w * v[i];
  }
}

VORN_VECTOR_CLONES
double vectorDot(const double* a, const double* b, int n) { return dot(a, b, n); }

// Cholesky factor of H + alpha I for the m x m symmetric H whose lower triangle (with the
// diagonal) is stored in W column by column (H(i, j) at W[i + j ld], i >= j): L by rows in
// the strict upper triangle (row i at W + i ld, entries 0 ... i-1), its diagonal in ldg.
// False when H + alpha I is not positive definite.
//
// Column j of L needs the dot product of row j with every later row over entries 0 ... j-1;
// four rows at a time share the loads of row j, and each dot product keeps the summation
// order of `dot` (four partial sums in the lanes, the tail added to the first), so the
// factor is the same bit for bit as with `dot` row by row.
VORN_VECTOR_CLONES
bool choleskyFactor(double* W, double* ldg, int m, std::size_t ld, double alpha) {
  for (int j = 0; j < m; ++j) {
    double* lj = W + static_cast<std::size_t>(j) * ld;
    const double sum = W[j + static_cast<std::size_t>(j) * ld] + alpha - dot(lj, lj, j);
    if (!(sum > 0.0)) return false;
    const double ljj = std::sqrt(sum);
    ldg[j] = ljj;
    const double* hj = W + static_cast<std::size_t>(j) * ld;  // H(i, j) at hj[i]
    int i = j + 1;
    for (; i + 4 <= m; i += 4) {
      double* l0 = W + static_cast<std::size_t>(i) * ld;
      double* l1 = l0 + ld;
      double* l2 = l1 + ld;
      double* l3 = l2 + ld;
      // The four divisions in one vector instruction (each lane rounds as a scalar division).
      Quad products;
      dot4(products, lj, l0, l1, l2, l3, j);
      const Quad num = Quad{hj[i], hj[i + 1], hj[i + 2], hj[i + 3]} - products;
      const Quad quot = num / ljj;
      l0[j] = quot[0];
      l1[j] = quot[1];
      l2[j] = quot[2];
      l3[j] = quot[3];
    }
    for (; i < m; ++i) {
      double* li = W + static_cast<std::size_t>(i) * ld;
      const double v = hj[i] - dot(li, lj, j);
      li[j] = v / ljj;
    }
  }
  return true;
}

// y <- (L L')^-1 y with the factor of choleskyFactor.
void choleskySolve(const double* W, const double* ldg, int m, std::size_t ld, double* y) {
  for (int i = 0; i < m; ++i) y[i] = (y[i] - dot(W + static_cast<std::size_t>(i) * ld, y, i)) / ldg[i];
  for (int i = m - 1; i >= 0; --i) {
    y[i] /= ldg[i];
    subtractScaled(y, W + static_cast<std::size_t>(i) * ld, y[i], i);
  }
}

class Fit {
 public:
  Fit(const Problem& problem, int n, int p, double* xUser, const double* bounds, double* work,
      int* iwork, const Options& o)
      : pb_(problem), n_(n), p_(p), kmin_(std::min(n, p)), xUser_(xUser), bounds_(bounds), o_(o) {
    const std::size_t N = static_cast<std::size_t>(n), P = static_cast<std::size_t>(p);
    double* w = work;
    J_ = w;
    w += N * P;
    r_ = w;
    w += N;
    rt_ = w;
    w += N;
    RS_ = w;
    w += P * P;
    W_ = w;
    w += P * P;
    double** vecs[kVectorCount] = {&x_, &xt_, &d_, &g_, &z_, &qw_, &s_, &sc_, &t1_,
                                   &t2_, &t3_, &rotc_, &rots_, &sdiag_, &beta_, &ldg_, &stmp_};
    for (double** v : vecs) {
      *v = w;
      w += P;
    }
    free_ = iwork;
    fw_ = iwork + p;
    atb_ = iwork + 2 * p;
    heldBefore_ = iwork + 3 * p;
  }

  Summary run();

 private:
  // ---- box ----
  double lower(int i) const { return bounds_ ? bounds_[2 * i] + 0.0 : -kInf; }
  double upper(int i) const { return bounds_ ? bounds_[2 * i + 1] + 0.0 : kInf; }

  // ---- evaluations ----
  bool evalResiduals(const double* x, double* r, double& f) {
    ++sum_.residualEvaluations;
    if (!pb_.residuals(pb_.context, n_, p_, x, r)) return false;
    double ss = 0.0;
    for (int i = 0; i < n_; ++i) ss += r[i] * r[i];
    if (!std::isfinite(ss) || std::sqrt(ss) > o_.residualNormLimit) return false;
    f = 0.5 * ss;
    return true;
  }
  bool evalJacobian(const double* x) {
    ++sum_.jacobianEvaluations;
    if (!pb_.jacobian(pb_.context, n_, p_, x, J_)) return false;
    // Squared column sizes (kept in beta_ for newJacobian); any NaN or infinity in J makes
    // one of them non-finite and counts as a refused evaluation.
    for (int j = 0; j < p_; ++j) {
      const double* col = J_ + static_cast<std::size_t>(j) * n_;
      beta_[j] = vectorDot(col, col, n_);
      if (!std::isfinite(beta_[j])) return false;
    }
    return true;
  }

  double& S(int i, int j) {  // i > j, original indices
    return RS_[i + static_cast<std::size_t>(j) * p_];
  }
  double sEntry(int i, int j) {
    if (i == j) return sdiag_[i];
    return i > j ? S(i, j) : S(j, i);
  }
  double& R(int i, int j) { return RS_[i + static_cast<std::size_t>(j) * p_]; }  // i <= j
  double& Wm(int i, int j) { return W_[i + static_cast<std::size_t>(j) * p_]; }
  // Cholesky storage in W: the scaled Hessian in the lower triangle (with its diagonal),
  // the factor L by rows in the strict upper triangle (row i of L at W_ + i*P, entries
  // 0..i-1) and its diagonal in ldg_.
  double& H(int i, int j) { return i >= j ? Wm(i, j) : Wm(j, i); }
  double* Lrow(int i) { return W_ + static_cast<std::size_t>(i) * p_; }

  void newJacobian();
  void applyQt(double* y) const;
  void multRfull(const double* s, double* y) const;   // y = Rfull s (kmin values)
  void multRfullT(const double* y, double* out) const;  // out = Rfull' y (P values)
  double sQuad(const double* s);                        // s' S s (original indices)
  void multS(const double* s, double* out);             // out = S s

  void buildFreeSet();
  void buildWorking();
  void deleteColumn(int k);
  bool workingNonsingular();
  void gaussNewtonStep(double* out);  // out (compressed) = -R_W^{-1} qw

  double solveGaussNewton(double radius, double alphaIn, double* out);
  double solveAugmented(double radius, double alphaIn, const double* gc, double* out);
  bool cholesky(double alpha);
  void cholSolve(double* y);

  struct Step {
    double pred = 0.0, gts = 0.0, dst = 0.0, alpha = 0.0;
    bool blocked = false, zero = true;
  };
  Step computeStep(double radius, int model);
  double predicted(const double* s, int model, double& gts);

  int convergenceTest(const Step& st, double fdif, double reldx, bool rejected, int model);
  void secantUpdate(const double* ysharp);

  Summary finish(StopReason reason, bool writeX = true) {
    sum_.reason = reason;
    sum_.code = static_cast<int>(reason);
    if (writeX) {
      std::memcpy(xUser_, x_, sizeof(double) * static_cast<std::size_t>(p_));
      sum_.finalCost = f_;
    }
    return sum_;
  }

  const Problem& pb_;
  int n_, p_, kmin_;
  double* xUser_;
  const double* bounds_;
  const Options& o_;
  double *J_, *r_, *rt_, *RS_, *W_;
  double *x_, *xt_, *d_, *g_, *z_, *qw_, *s_, *sc_, *t1_, *t2_, *t3_, *rotc_, *rots_, *sdiag_,
      *beta_, *ldg_, *stmp_;
  int *free_, *fw_, *atb_, *heldBefore_;
  int mf_ = 0;  // base free count
  bool workingIsBase_ = false;  // R_W, qw, fw hold the base free set's factor
  bool hessianValid_ = false;   // W holds D^-1 R_W'R_W D^-1 of the current working factor
  int mw_ = 0;  // working free count
  double f_ = 0.0, f0_ = 0.0;
  double nreduc_ = 0.0, dst0_ = -1.0;
  double alphaWarm_[2] = {0.0, 0.0};
  bool firstJacobian_ = true;
  Summary sum_;
};

// ---------------------------------------------------------------------------------------
// Jacobian: column sizes -> scale, Householder QR in place, z = (Q'r)[0..kmin), g = R'z.

void Fit::newJacobian() {
  for (int j = 0; j < p_; ++j) {
    const double cn = beta_[j];  // squared column size from evalJacobian
    double t = std::max(std::sqrt(cn), std::sqrt(std::max(sdiag_[j], 0.0)));
    if (t < 1e-6) t = 1.0;
    if (firstJacobian_)
      d_[j] = std::max(o_.scaleInit > 0.0 ? o_.scaleInit : 0.0, t);
    else
      d_[j] = std::max(o_.scaleFactor * d_[j], t);
  }
  firstJacobian_ = false;
  for (int k = 0; k < kmin_; ++k) {
    double* col = J_ + static_cast<std::size_t>(k) * n_;
    const int len = n_ - k - 1;
    const double xn = vectorDot(col + k + 1, col + k + 1, len);
    if (xn == 0.0) {
      beta_[k] = 0.0;
      continue;
    }
    const double a = col[k];
    const double nrm = std::sqrt(a * a + xn);
    const double b = a >= 0.0 ? -nrm : nrm;
    const double tau = (b - a) / b;
    const double scale = 1.0 / (a - b);
    for (int i = k + 1; i < n_; ++i) col[i] *= scale;
    col[k] = b;
    beta_[k] = tau;
    if (k + 1 < p_)
      reflectColumns(col + k + 1, len, tau, J_ + static_cast<std::size_t>(k + 1) * n_ + k, n_, p_ - k - 1);
  }
  std::memcpy(rt_, r_, sizeof(double) * static_cast<std::size_t>(n_));
  applyQt(rt_);
  for (int i = 0; i < kmin_; ++i) z_[i] = rt_[i];
  multRfullT(z_, g_);
}

void Fit::applyQt(double* y) const {
  for (int k = 0; k < kmin_; ++k) {
    if (beta_[k] == 0.0) continue;
    const double* col = J_ + static_cast<std::size_t>(k) * n_;
    reflectColumns(col + k + 1, n_ - k - 1, beta_[k], y + k, 0, 1);
  }
}

void Fit::multRfull(const double* s, double* y) const {
  for (int i = 0; i < kmin_; ++i) y[i] = 0.0;
  for (int j = 0; j < p_; ++j) {
    const double sj = s[j];
    if (sj == 0.0) continue;
    const double* col = J_ + static_cast<std::size_t>(j) * n_;
    const int top = std::min(j, kmin_ - 1);
    for (int i = 0; i <= top; ++i) y[i] += col[i] * sj;
  }
}

void Fit::multRfullT(const double* y, double* out) const {
  for (int j = 0; j < p_; ++j) {
    const double* col = J_ + static_cast<std::size_t>(j) * n_;
    const int top = std::min(j, kmin_ - 1);
    double acc = 0.0;
    for (int i = 0; i <= top; ++i) acc += col[i] * y[i];
    out[j] = acc;
  }
}

double Fit::sQuad(const double* s) {
  double acc = 0.0;
  for (int i = 0; i < p_; ++i) {
    if (s[i] == 0.0) continue;
    double row = 0.5 * sdiag_[i] * s[i];
    for (int j = 0; j < i; ++j) row += S(i, j) * s[j];
    acc += 2.0 * row * s[i];
  }
  return acc;
}

void Fit::multS(const double* s, double* out) {
  for (int i = 0; i < p_; ++i) out[i] = sdiag_[i] * s[i];
  for (int j = 0; j < p_; ++j)
    for (int i = j + 1; i < p_; ++i) {
      const double v = S(i, j);
      out[i] += v * s[j];
      out[j] += v * s[i];
    }
}

// ---------------------------------------------------------------------------------------
// Free set and the working factor.

void Fit::buildFreeSet() {
  workingIsBase_ = false;
  mf_ = 0;
  for (int i = 0; i < p_; ++i) {
    const double lo = lower(i), hi = upper(i);
    const bool held = lo >= hi || (x_[i] <= lo && g_[i] > 0.0) || (x_[i] >= hi && g_[i] < 0.0);
    if (!held) free_[mf_++] = i;
  }
}

// R_W, qw, fw from the full factor restricted to the base free set. Nothing to do when they
// still hold exactly that (no step has cut a column or moved qw since they were built).
void Fit::buildWorking() {
  if (workingIsBase_) return;
  workingIsBase_ = true;
  hessianValid_ = false;
  for (int j = 0; j < p_; ++j) {
    const double* col = J_ + static_cast<std::size_t>(j) * n_;
    const int top = std::min(j, kmin_ - 1);
    for (int i = 0; i <= top; ++i) R(i, j) = col[i];
    for (int i = top + 1; i <= j; ++i) R(i, j) = 0.0;
  }
  for (int i = 0; i < p_; ++i) qw_[i] = i < kmin_ ? z_[i] : 0.0;
  mw_ = p_;
  for (int i = 0; i < p_; ++i) fw_[i] = i;
  if (mf_ == p_) return;
  int next = mf_ - 1;
  for (int k = p_ - 1; k >= 0; --k) {
    if (next >= 0 && free_[next] == k) {
      --next;
      continue;
    }
    deleteColumn(k);
  }
}

// Removes compressed column k from the upper triangular R_W (mw x mw) and re-triangularises
// by Givens rotations on rows (j-1, j), applied to qw as well.
void Fit::deleteColumn(int k) {
  const int m = mw_;
  for (int j = k + 1; j < m; ++j) {
    double* t = stmp_;
    for (int i = 0; i <= j; ++i) t[i] = R(i, j);
    for (int i = k; i < j - 1; ++i) {
      const double a = t[i], b = t[i + 1];
      t[i] = rotc_[i] * a + rots_[i] * b;
      t[i + 1] = -rots_[i] * a + rotc_[i] * b;
    }
    const double a = t[j - 1], b = t[j];
    const double rr = std::sqrt(a * a + b * b);
    if (rr == 0.0) {
      rotc_[j - 1] = 1.0;
      rots_[j - 1] = 0.0;
    } else {
      rotc_[j - 1] = a / rr;
      rots_[j - 1] = b / rr;
      t[j - 1] = rr;
    }
    for (int i = 0; i < j; ++i) R(i, j - 1) = t[i];
  }
  for (int i = k; i < m - 1; ++i) {
    const double a = qw_[i], b = qw_[i + 1];
    qw_[i] = rotc_[i] * a + rots_[i] * b;
    qw_[i + 1] = -rots_[i] * a + rotc_[i] * b;
  }
  for (int i = k; i < m - 1; ++i) fw_[i] = fw_[i + 1];
  mw_ = m - 1;
}

bool Fit::workingNonsingular() {
  for (int i = 0; i < mw_; ++i) {
    const double rii = std::fabs(R(i, i));
    if (!(rii > 1e-14 * d_[fw_[i]])) return false;
  }
  return true;
}

void Fit::gaussNewtonStep(double* out) {
  const int m = mw_;
  for (int i = 0; i < m; ++i) out[i] = -qw_[i];
  for (int j = m - 1; j >= 0; --j) {
    out[j] /= R(j, j);
    const double v = out[j];
    for (int i = 0; i < j; ++i) out[i] -= R(i, j) * v;
  }
}

// ---------------------------------------------------------------------------------------
// Locally constrained Gauss-Newton (Levenberg-Marquardt) step on the working set:
// minimise |R_W s + qw|^2 + alpha |D s|^2 with |D s| close to the radius.

double Fit::solveGaussNewton(double radius, double alphaIn, double* out) {
  const int m = mw_;
  double* dc = t3_;  // scale of the working unknowns
  for (int i = 0; i < m; ++i) dc[i] = d_[fw_[i]];
  const double hiBand = (1.0 + o_.stepLengthHigh) * radius;
  const double loBand = (1.0 + o_.stepLengthLow) * radius;
  double lo = 0.0;
  double* q = t2_;
  if (workingNonsingular()) {
    gaussNewtonStep(out);
    double phi = 0.0;
    for (int i = 0; i < m; ++i) phi += (dc[i] * out[i]) * (dc[i] * out[i]);
    phi = std::sqrt(phi);
    if (phi <= hiBand) return 0.0;
    // Newton estimate from alpha = 0 is a lower bound for the root.
    for (int i = 0; i < m; ++i) q[i] = dc[i] * dc[i] * out[i];
    for (int j = 0; j < m; ++j) {
      double v = q[j];
      for (int i = 0; i < j; ++i) v -= R(i, j) * q[i];
      q[j] = v / R(j, j);
    }
    double qn = 0.0;
    for (int i = 0; i < m; ++i) qn += q[i] * q[i];
    if (qn > 0.0) lo = (phi - radius) / radius * phi * phi / qn;
  }
  // Upper bound: |D^-1 g| / radius with g = R_W' qw; gh = D^-1 g; hdiag: the largest
  // diagonal entry of the scaled Hessian D^-1 R_W'R_W D^-1.
  double* gh = t1_;
  double gn = 0.0, hdiag = 0.0;
  for (int j = 0; j < m; ++j) {
    double gj = 0.0, cj = 0.0;
    for (int i = 0; i <= j; ++i) {
      gj += R(i, j) * qw_[i];
      cj += R(i, j) * R(i, j);
    }
    gh[j] = gj / dc[j];
    gn += gh[j] * gh[j];
    hdiag = std::max(hdiag, cj / (dc[j] * dc[j]));
  }
  gn = std::sqrt(gn);
  if (gn == 0.0) {
    for (int i = 0; i < m; ++i) out[i] = 0.0;
    return 0.0;
  }
  double hi = gn / radius;
  if (lo >= hi) lo = 0.0;
  double alpha = alphaIn;
  if (!(alpha > lo && alpha < hi)) alpha = std::max(1e-3, std::sqrt(lo / hi)) * hi;
  // With a singular R the step tends to a finite limit as alpha -> 0; probe it first, and
  // take it when it already fits in the region.
  const double alphaTiny = 1e-10 * hi;
  const bool singular = lo == 0.0;
  if (singular) alpha = alphaTiny;
  double* b = stmp_;  // rotated right-hand side
  double* e = q;      // the row being eliminated
  // For alpha well above the rounding level of the scaled Hessian a Cholesky factorisation
  // of D^-1 R_W'R_W D^-1 + alpha I is as accurate as the Givens factorisation and much
  // cheaper; the Givens rotations are kept for small alpha (nearly singular models).
  const double choleskyFloor = 1e-4 * hdiag;
  // The scaled Hessian of the working factor outlives this call while the factor and the
  // scale stay the same (the retries of one iteration with a smaller radius).
  bool& hessianBuilt = hessianValid_;
  double phi = 0.0;
  for (int iter = 0; iter < 20; ++iter) {
    if (alpha >= choleskyFloor && alpha > 0.0) {
      if (!hessianBuilt) {
        for (int j = 0; j < m; ++j)
          for (int i = 0; i <= j; ++i) {
            double h = 0.0;
            for (int k = 0; k <= i; ++k) h += R(k, i) * R(k, j);
            Wm(j, i) = h / (dc[i] * dc[j]);
          }
        hessianBuilt = true;
      }
      if (cholesky(alpha)) {
        double* u = q;
        for (int i = 0; i < m; ++i) u[i] = -gh[i];
        cholSolve(u);
        phi = 0.0;
        for (int i = 0; i < m; ++i) {
          out[i] = u[i] / dc[i];
          phi += u[i] * u[i];
        }
        phi = std::sqrt(phi);
        if (phi >= loBand && phi <= hiBand) return alpha;
        double qn = 0.0;  // |L^-1 u|^2
        for (int i = 0; i < m; ++i) {
          double v = u[i];
          v -= dot(Lrow(i), u, i);
          u[i] = v / ldg_[i];
          qn += u[i] * u[i];
        }
        const double next = alpha + (phi * phi / qn) * (phi - radius) / radius;
        if (!narrowMultiplier(phi, radius, next, alpha, lo, hi)) break;
        continue;
      }
    }
    hessianBuilt = false;
    ++sum_.givensFactorizations;
    // Factor [R_W; sqrt(alpha) D] by Givens rotations into W, stored by rows (row k of the
    // factor at W_ + k*P, entries k..m-1) so that every rotation runs over contiguous memory.
    const std::size_t ld = static_cast<std::size_t>(p_);
    for (int k = 0; k < m; ++k) {
      double* row = W_ + k * ld;
      for (int j = k; j < m; ++j) row[j] = R(k, j);
    }
    for (int i = 0; i < m; ++i) b[i] = qw_[i];
    const double sa = std::sqrt(alpha);
    for (int i = 0; i < m; ++i) {
      e[i] = sa * dc[i];
      for (int k = i + 1; k < m; ++k) e[k] = 0.0;
      double eb = 0.0;
      for (int k = i; k < m; ++k) {
        if (e[k] == 0.0) continue;
        double* row = W_ + k * ld;
        const double a = row[k], bb = e[k];
        const double rr = std::sqrt(a * a + bb * bb);
        const double c = a / rr, s = bb / rr;
        row[k] = rr;
        for (int j = k + 1; j < m; ++j) {
          const double wkj = row[j], ej = e[j];
          row[j] = c * wkj + s * ej;
          e[j] = -s * wkj + c * ej;
        }
        const double bk = b[k];
        b[k] = c * bk + s * eb;
        eb = -s * bk + c * eb;
      }
    }
    // Back substitution by rows.
    for (int i = m - 1; i >= 0; --i) {
      const double* row = W_ + i * ld;
      double v = -b[i];
      for (int j = i + 1; j < m; ++j) v -= row[j] * out[j];
      out[i] = v / row[i];
    }
    phi = 0.0;
    for (int i = 0; i < m; ++i) phi += (dc[i] * out[i]) * (dc[i] * out[i]);
    phi = std::sqrt(phi);
    if (phi >= loBand && phi <= hiBand) return alpha;
    if (phi < loBand && alpha <= alphaTiny) return alpha;
    // q = R_alpha^-T D^2 s, forward substitution by rows.
    for (int i = 0; i < m; ++i) q[i] = dc[i] * dc[i] * out[i];
    for (int i = 0; i < m; ++i) {
      const double* row = W_ + i * ld;
      q[i] /= row[i];
      const double qi = q[i];
      for (int j = i + 1; j < m; ++j) q[j] -= row[j] * qi;
    }
    double qn = 0.0;
    for (int i = 0; i < m; ++i) qn += q[i] * q[i];
    const double next = qn > 0.0 ? alpha + (phi / std::sqrt(qn)) * (phi / std::sqrt(qn)) *
                                               (phi - radius) / radius
                                 : alpha;
    if (!narrowMultiplier(phi, radius, next, alpha, lo, hi)) break;
  }
  if (phi > hiBand) {
    const double c = radius / phi;
    for (int i = 0; i < m; ++i) out[i] *= c;
  }
  return alpha;
}

// ---------------------------------------------------------------------------------------
// Locally constrained step of the augmented model on the working set (scaled variables
// u = D s): minimise gh'u + 1/2 u'Hh u with |u| close to the radius, Hh = D^-1 H D^-1,
// by Cholesky factorisations of Hh + alpha I, including the hard case.

bool Fit::cholesky(double alpha) {
  ++sum_.choleskyFactorizations;
  return choleskyFactor(W_, ldg_, mw_, static_cast<std::size_t>(p_), alpha);
}

// y <- (L L')^-1 y
void Fit::cholSolve(double* y) { choleskySolve(W_, ldg_, mw_, static_cast<std::size_t>(p_), y); }

double Fit::solveAugmented(double radius, double alphaIn, const double* gc, double* out) {
  const int m = mw_;
  double* dc = t3_;
  for (int i = 0; i < m; ++i) dc[i] = d_[fw_[i]];
  // Hh (upper triangle of W) = D^-1 (R_W' R_W + S) D^-1.
  hessianValid_ = false;
  for (int j = 0; j < m; ++j)
    for (int i = 0; i <= j; ++i) {
      double h = 0.0;
      for (int k = 0; k <= i; ++k) h += R(k, i) * R(k, j);
      h += sEntry(fw_[i], fw_[j]);
      Wm(j, i) = h / (dc[i] * dc[j]);
    }
  double* gh = t1_;
  double gn = 0.0;
  for (int i = 0; i < m; ++i) {
    gh[i] = gc[i] / dc[i];
    gn += gh[i] * gh[i];
  }
  gn = std::sqrt(gn);
  double hnorm = 0.0, minDiag = kInf;
  for (int i = 0; i < m; ++i) {
    double row = 0.0;
    for (int j = 0; j < m; ++j) row += std::fabs(H(i, j));
    hnorm = std::max(hnorm, row);
    minDiag = std::min(minDiag, Wm(i, i));
  }
  if (gn == 0.0 && minDiag >= 0.0) {
    for (int i = 0; i < m; ++i) out[i] = 0.0;
    return 0.0;
  }
  const double hiBand = (1.0 + o_.stepLengthHigh) * radius;
  const double loBand = (1.0 + o_.stepLengthLow) * radius;
  double lo = std::max({0.0, -minDiag, gn / radius - hnorm});
  double hi = gn / radius + hnorm;
  if (hi <= lo) hi = lo + std::max(hnorm, 1.0);
  double alpha = (alphaIn >= lo && alphaIn <= hi) ? alphaIn : lo;
  // A step shorter than the radius is tried once at the lower bound of alpha (an interior
  // Newton step when that bound is 0) before the hard case is considered.
  bool triedLo = alpha == lo;
  double* u = out;
  double* zz = t2_;
  bool have = false;
  for (int iter = 0; iter < 30; ++iter) {
    if (!cholesky(alpha)) {
      lo = std::max(lo, alpha);
      alpha = std::max(std::sqrt(lo * hi), lo + 1e-3 * (hi - lo));
      if (lo == 0.0) alpha = std::max(alpha, 1e-3 * hi);
      continue;
    }
    for (int i = 0; i < m; ++i) u[i] = -gh[i];
    cholSolve(u);
    have = true;
    double phi = 0.0;
    for (int i = 0; i < m; ++i) phi += u[i] * u[i];
    phi = std::sqrt(phi);
    if ((alpha == 0.0 && phi <= hiBand) || (phi >= loBand && phi <= hiBand)) break;
    // Newton step on 1/|u(alpha)| - 1/radius: q = L^-1 u.
    double qn = 0.0;
    for (int i = 0; i < m; ++i) {
      double v = u[i];
      v -= dot(Lrow(i), zz, i);
      zz[i] = v / ldg_[i];
      qn += zz[i] * zz[i];
    }
    const double next = alpha + (phi * phi / qn) * (phi - radius) / radius;
    if (phi < radius && !triedLo) {
      hi = std::min(hi, alpha);
      triedLo = true;
      alpha = lo;
      continue;
    }
    if (phi < radius) {
      hi = std::min(hi, alpha);
      // Hard case: move along an approximate eigenvector of the smallest eigenvalue.
      // z from L y = e (signs chosen to make y grow), L' z = y.
      double* y = zz;
      for (int i = 0; i < m; ++i) {
        double v = 0.0;
        v -= dot(Lrow(i), y, i);
        const double e = v >= 0.0 ? 1.0 : -1.0;
        y[i] = (e + v) / ldg_[i];
      }
      for (int i = m - 1; i >= 0; --i) {
        double v = y[i];
        for (int k = i + 1; k < m; ++k) v -= Lrow(k)[i] * y[k];
        y[i] = v / ldg_[i];
      }
      double zn = 0.0;
      for (int i = 0; i < m; ++i) zn += y[i] * y[i];
      zn = std::sqrt(zn);
      if (zn > 0.0) {
        for (int i = 0; i < m; ++i) y[i] /= zn;
        // |L' z|^2 = z'(Hh + alpha I) z
        double ltz = 0.0, ltu = 0.0;
        for (int k = 0; k < m; ++k) {
          double a = 0.0, b = 0.0;
          for (int i = k; i < m; ++i) {
            const double lik = i == k ? ldg_[k] : Lrow(i)[k];
            a += lik * y[i];
            b += lik * u[i];
          }
          ltz += a * a;
          ltu += b * b;
        }
        lo = std::max(lo, alpha - ltz);
        double uz = 0.0;
        for (int i = 0; i < m; ++i) uz += u[i] * y[i];
        const double disc = uz * uz + radius * radius - phi * phi;
        const double root = std::sqrt(std::max(disc, 0.0));
        // Both roots of |u + tau z| = radius; keep the one with the lower model value.
        const double tauA = -uz - root, tauB = -uz + root;
        const double curv = ltz - alpha;  // z' Hh z
        const double valA = -alpha * tauA * uz + 0.5 * tauA * tauA * curv;
        const double valB = -alpha * tauB * uz + 0.5 * tauB * tauB * curv;
        const double tau = valA <= valB ? tauA : tauB;
        const double tol = o_.stepTolerance * (2.0 - o_.stepTolerance);
        if (tau * tau * ltz <= tol * (ltu + alpha * radius * radius)) {
          for (int i = 0; i < m; ++i) u[i] += tau * y[i];
          break;
        }
      }
    } else {
      lo = std::max(lo, alpha);
    }
    alpha = next;
    if (!(alpha > lo && alpha < hi)) alpha = std::max(std::sqrt(lo * hi), lo + 1e-3 * (hi - lo));
    if (hi - lo <= 1e-12 * std::max(hi, 1e-300)) {
      if (!cholesky(alpha)) break;
      for (int i = 0; i < m; ++i) u[i] = -gh[i];
      cholSolve(u);
      break;
    }
  }
  if (!have) {
    // Fall back to a scaled steepest-descent step to the radius.
    for (int i = 0; i < m; ++i) u[i] = -gh[i] / gn * radius;
  }
  double phi = 0.0;
  for (int i = 0; i < m; ++i) phi += u[i] * u[i];
  phi = std::sqrt(phi);
  if (phi > hiBand) {
    const double c = radius / phi;
    for (int i = 0; i < m; ++i) u[i] *= c;
  }
  for (int i = 0; i < m; ++i) out[i] = u[i] / dc[i];
  return alpha;
}

// ---------------------------------------------------------------------------------------
// Step with the bounds: solve on the free set, cut at the first bound met, hold that
// unknown and continue with the rest (the remaining radius shrinks accordingly).

double Fit::predicted(const double* s, int model, double& gts) {
  gts = 0.0;
  for (int i = 0; i < p_; ++i) gts += g_[i] * s[i];
  multRfull(s, stmp_);
  double rs = 0.0;
  for (int i = 0; i < kmin_; ++i) rs += stmp_[i] * stmp_[i];
  double pred = -gts - 0.5 * rs;
  if (model == kAugmented) pred -= 0.5 * sQuad(s);
  return pred;
}

Fit::Step Fit::computeStep(double radius, int model) {
  Step st;
  buildWorking();
  for (int i = 0; i < p_; ++i) {
    s_[i] = 0.0;
    atb_[i] = 0;
  }
  double rem = radius;
  double lastAlpha = 0.0;
  for (int round = 0; round < p_ && mw_ > 0; ++round) {
    double alpha;
    ++sum_.stepSolves;
    if (model == kGaussNewton) {
      alpha = solveGaussNewton(rem, alphaWarm_[model], sc_);
    } else {
      // Model gradient at the current partial point: R_W' qw + (S s_taken) on the working set.
      multS(s_, t2_);
      for (int j = 0; j < mw_; ++j) {
        double v = 0.0;
        for (int i = 0; i <= j; ++i) v += R(i, j) * qw_[i];
        stmp_[j] = v + t2_[fw_[j]];
      }
      alpha = solveAugmented(rem, alphaWarm_[model], stmp_, sc_);
    }
    if (round == 0) alphaWarm_[model] = alpha;
    lastAlpha = alpha;
    // Largest fraction of the step that stays in the box.
    double t = 1.0;
    int block = -1, side = 0;
    for (int j = 0; j < mw_; ++j) {
      const int i = fw_[j];
      const double xi = x_[i] + s_[i];
      const double sj = sc_[j];
      if (sj > 0.0) {
        const double room = upper(i) - xi;
        if (sj * t > room) {
          t = std::max(room / sj, 0.0);
          block = j;
          side = 1;
        }
      } else if (sj < 0.0) {
        const double room = lower(i) - xi;
        if (sj * t < room) {
          t = std::max(room / sj, 0.0);
          block = j;
          side = -1;
        }
      }
    }
    if (block < 0) {
      for (int j = 0; j < mw_; ++j) s_[fw_[j]] += sc_[j];
      break;
    }
    st.blocked = true;
    workingIsBase_ = false;
    hessianValid_ = false;
    // Take the part t of the step; the Gauss-Newton residual moves to qw + R_W (t sc).
    for (int j = 0; j < mw_; ++j) {
      const int i = fw_[j];
      s_[i] += t * sc_[j];
    }
    const int ib = fw_[block];
    s_[ib] = (side > 0 ? upper(ib) : lower(ib)) - x_[ib];
    atb_[ib] = side;
    for (int i = 0; i < mw_; ++i) {
      double v = 0.0;
      for (int j = i; j < mw_; ++j) v += R(i, j) * sc_[j];
      qw_[i] += t * v;
    }
    // The held unknown's exact move differs from t*sc by rounding only; qw is close enough.
    deleteColumn(block);
    double used = 0.0;
    for (int i = 0; i < p_; ++i) used += (d_[i] * s_[i]) * (d_[i] * s_[i]);
    const double left = radius * radius - used;
    if (left <= 1e-6 * radius * radius) break;
    rem = std::sqrt(left);
  }
  st.alpha = lastAlpha;
  st.pred = predicted(s_, model, st.gts);
  double dst = 0.0;
  bool zero = true;
  for (int i = 0; i < p_; ++i) {
    dst += (d_[i] * s_[i]) * (d_[i] * s_[i]);
    if (s_[i] != 0.0) zero = false;
  }
  st.dst = std::sqrt(dst);
  st.zero = zero;
  return st;
}

// ---------------------------------------------------------------------------------------

int Fit::convergenceTest(const Step& st, double fdif, double reldx, bool rejected, int model) {
  const double fBest = rejected ? f_ : f_ - fdif;
  if (fdif <= 2.0 * st.pred) {
    if (dst0_ >= 0.0) {
      // A Gauss-Newton step that predicts no reduction at all (a stationary point, or every
      // unknown held at a bound) meets the relative test as well.
      const bool rel = (nreduc_ > 0.0 && nreduc_ <= o_.relFunctionTolerance * std::fabs(f0_)) ||
                       (nreduc_ == 0.0 && st.pred == 0.0);
      const bool xc = st.alpha == 0.0 && !st.blocked && reldx <= o_.xTolerance;
      if (rel && xc) return 5;
      if (rel) return 4;
      if (xc) return 3;
    }
    if (st.pred <= o_.singularTolerance * std::fabs(f0_)) {
      bool singular = st.dst > o_.singularStepBound || (st.alpha == 0.0 && !st.blocked);
      if (!singular) {
        // Would a step of the singular-test length predict more? (No evaluation.)
        const Step big = computeStep(o_.singularStepBound, model);
        singular = big.pred <= o_.singularTolerance * std::fabs(f0_);
      }
      if (singular) return 7;
    }
  }
  if (fBest <= o_.absFunctionTolerance) return 6;
  // False convergence: a step too short to change x that gave no useful decrease (rejected,
  // or accepted with less than TUNER1 of the predicted reduction).
  if ((rejected || fdif <= o_.tuner1 * st.pred) && reldx <= o_.falseConvergenceTolerance) return 8;
  return 0;
}

// S <- tau S + u w~' + w~ u' with S s = y# (s = s_, y# given, J'J s via the new factor).
void Fit::secantUpdate(const double* ys) {
  double* v = sc_;
  double* w = qw_;
  multS(s_, v);
  multRfull(s_, stmp_);
  multRfullT(stmp_, w);
  double sty = 0.0, stv = 0.0, stw = 0.0, sn = 0.0, wn = 0.0;
  for (int i = 0; i < p_; ++i) {
    w[i] += ys[i];
    sty += s_[i] * ys[i];
    stv += s_[i] * v[i];
    stw += s_[i] * w[i];
    sn += s_[i] * s_[i];
    wn += w[i] * w[i];
  }
  if (stw == 0.0 || sn == 0.0) return;
  const double tau = stv != 0.0 ? std::min(1.0, std::fabs(sty / stv)) : 1.0;
  const double omega = std::min(1.0, std::fabs(stw) / (o_.secantCosMin * std::sqrt(sn * wn)));
  const double wscale = omega / stw;
  double* u = stmp_;
  for (int i = 0; i < p_; ++i) w[i] *= wscale;
  for (int i = 0; i < p_; ++i) u[i] = ys[i] - tau * v[i] + 0.5 * (tau * stv - sty) * w[i];
  for (int j = 0; j < p_; ++j) {
    sdiag_[j] = tau * sdiag_[j] + 2.0 * u[j] * w[j];
    for (int i = j + 1; i < p_; ++i) S(i, j) = tau * S(i, j) + u[i] * w[j] + w[i] * u[j];
  }
}

// ---------------------------------------------------------------------------------------

Summary Fit::run() {
  if (n_ < 1 || p_ < 1) return finish(StopReason::BadDimensions, false);
  if (bounds_)
    for (int i = 0; i < p_; ++i)
      if (lower(i) > upper(i)) return finish(StopReason::InvertedBounds, false);
  for (int i = 0; i < p_; ++i) x_[i] = std::min(std::max(xUser_[i], lower(i)), upper(i));

  if (!evalResiduals(x_, r_, f_)) return finish(StopReason::BadStartResiduals, false);
  sum_.initialCost = sum_.finalCost = f_;
  if (f_ <= o_.absFunctionTolerance) return finish(StopReason::AbsoluteFunctionConvergence);
  if (!evalJacobian(x_)) return finish(StopReason::BadStartJacobian, false);

  for (int j = 0; j < p_; ++j) {
    sdiag_[j] = 0.0;
    for (int i = j + 1; i < p_; ++i) S(i, j) = 0.0;
  }
  newJacobian();
  double radius = o_.initialRadius;
  int model = kGaussNewton;

  for (;;) {
    if (sum_.iterations >= o_.maxIterations) return finish(StopReason::IterationLimit);
    ++sum_.iterations;
    f0_ = f_;
    buildFreeSet();
    buildWorking();
    if (workingNonsingular()) {
      gaussNewtonStep(sc_);
      double dst = 0.0, nr = 0.0;
      for (int j = 0; j < mw_; ++j) {
        dst += (d_[fw_[j]] * sc_[j]) * (d_[fw_[j]] * sc_[j]);
        nr += qw_[j] * qw_[j];
      }
      dst0_ = std::sqrt(dst);
      nreduc_ = 0.5 * nr;
    } else {
      dst0_ = -1.0;
      nreduc_ = 0.0;
    }

    int tried = 1;
    for (;;) {
      const int stepModel = model;
      const Step st = computeStep(radius, model);
      double ft = f_, fdif = 0.0, reldx = 0.0;
      if (!st.zero) {
        double num = 0.0, den = 0.0;
        for (int i = 0; i < p_; ++i) {
          double xi = x_[i] + s_[i];
          if (atb_[i] > 0) xi = upper(i);
          if (atb_[i] < 0) xi = lower(i);
          xi = std::min(std::max(xi, lower(i)), upper(i));
          xt_[i] = xi;
          // An unknown pinned by equal bounds never moves and is left out of the relative
          // step: a large pinned value (a constant line of width 2e7, say) would otherwise
          // make every step look negligibly short. (The published method counts it.)
          if (lower(i) >= upper(i)) continue;
          num = std::max(num, d_[i] * std::fabs(xi - x_[i]));
          den = std::max(den, d_[i] * (std::fabs(xi) + std::fabs(x_[i])));
        }
        reldx = den > 0.0 ? num / den : 0.0;
        if (sum_.residualEvaluations >= o_.maxEvaluations)
          return finish(StopReason::EvaluationLimit);
        if (!evalResiduals(xt_, rt_, ft)) {
          radius = o_.radiusDecrease * st.dst;
          tried = 1;
          continue;
        }
        fdif = f_ - ft;
      }

      // Would the other model have predicted this step clearly better?
      bool switchPass = false;
      if (tried < 2 && !st.zero) {
        const double err = st.pred - fdif;
        const double sig = 0.5 * sQuad(s_) * (stepModel == kGaussNewton ? -1.0 : 1.0);
        switchPass = o_.switchFuzz * std::fabs(err + sig) < std::fabs(err);
      }

      bool accept = false, checkGradient = false;
      double radfac = 1.0;
      bool retrySwitched = false;
      if (fdif <= o_.tuner2 * st.pred || st.zero) {
        if (switchPass) {
          retrySwitched = true;
        } else if (fdif < 0.0 && st.gts < 0.0) {
          // f went up: the minimiser of the quadratic through f(x), g's and f(x+s).
          radfac = std::max(o_.radiusFactorMin,
                            std::min(o_.radiusDecrease, 0.5 * st.gts / (st.gts + fdif)));
        } else {
          radfac = o_.radiusDecrease;
        }
      } else if (fdif <= o_.tuner1 * st.pred) {
        accept = true;
        if (switchPass)
          model = 1 - model;
        else
          radfac = o_.radiusDecrease;
      } else if (fdif >= o_.tuner3 * -st.gts) {
        accept = true;
        const double c = -fdif - st.gts;  // curvature of the quadratic through f0, g's, f(x+s)
        radfac = c > 0.0 ? std::min(o_.radiusFactorMax, std::max(o_.radiusIncrease, 0.5 * -st.gts / c))
                         : o_.radiusFactorMax;
      } else {
        accept = true;
        checkGradient = true;
      }

      const int code = convergenceTest(st, fdif, reldx, !accept, stepModel);
      // A convergence decision after an accepted step stands only if no unknown held during
      // this iteration (at a bound at its start, or stopped at one by the step) is free at
      // the new point: that needs the Jacobian there, so the decision waits for it. The
      // absolute test (F itself negligible) needs no such check.
      bool pending = false;
      if (code && accept && code != static_cast<int>(StopReason::AbsoluteFunctionConvergence)) {
        for (int i = 0; i < p_; ++i) heldBefore_[i] = atb_[i] != 0;
        for (int i = 0, j = 0; i < p_; ++i) {
          if (j < mf_ && free_[j] == i)
            ++j;
          else
            heldBefore_[i] = 1;
        }
        for (int i = 0; i < p_; ++i)
          if (heldBefore_[i] && !(lower(i) >= upper(i))) pending = true;
      }
      if (accept) {
        std::swap(x_, xt_);
        std::swap(r_, rt_);
        f_ = ft;
      }
      if (code && !pending) return finish(static_cast<StopReason>(code));

      if (!accept) {
        if (retrySwitched) {
          model = 1 - model;
          ++tried;
        } else {
          radius = radfac * st.dst;
          tried = 1;
        }
        continue;
      }

      // Accepted: new radius, then the secant data, then the new Jacobian.
      const double newRadius = radfac * st.dst;
      if (radfac < 1.0 || newRadius > radius) radius = newRadius;
      for (int i = 0; i < p_; ++i) s_[i] = x_[i] - xt_[i];  // actual step (xt_ holds x0)
      // t2 = H0 s of the model used, t1 = J(x0)' r(x), t3 = g(x0).
      multRfull(s_, stmp_);
      multRfullT(stmp_, t2_);
      if (stepModel == kAugmented) {
        multS(s_, t1_);
        for (int i = 0; i < p_; ++i) t2_[i] += t1_[i];
      }
      std::memcpy(rt_, r_, sizeof(double) * static_cast<std::size_t>(n_));
      applyQt(rt_);
      multRfullT(rt_, t1_);
      std::memcpy(t3_, g_, sizeof(double) * static_cast<std::size_t>(p_));
      if (!evalJacobian(x_)) {
        // A pending convergence decision stands at the accepted point.
        if (pending) return finish(static_cast<StopReason>(code));
        // Go back to the previous point and shrink the region.
        std::swap(x_, xt_);
        if (sum_.residualEvaluations >= o_.maxEvaluations) return finish(StopReason::EvaluationLimit);
        if (!evalResiduals(x_, r_, f_)) return finish(StopReason::BadStartResiduals);
        if (!evalJacobian(x_)) return finish(StopReason::BadStartJacobian);
        newJacobian();
        radius = o_.radiusDecrease * st.dst;
        break;
      }
      newJacobian();
      for (int i = 0; i < p_; ++i) t1_[i] = g_[i] - t1_[i];  // y#
      if (checkGradient) {
        double dn = 0.0, gn0 = 0.0, gs = 0.0;
        for (int i = 0; i < p_; ++i) {
          const double e = (t2_[i] - (g_[i] - t3_[i])) / d_[i];
          dn += e * e;
          gn0 += (t3_[i] / d_[i]) * (t3_[i] / d_[i]);
          gs += g_[i] * s_[i];
        }
        if (std::sqrt(dn) <= o_.tuner4 * std::sqrt(gn0) || gs <= o_.tuner5 * st.gts) {
          const double grown = o_.radiusIncrease * st.dst;
          if (grown > radius) radius = grown;
        }
      }
      secantUpdate(t1_);
      if (pending) {
        // Cancelled when an unknown held during the iteration is free at the new point.
        buildFreeSet();
        bool released = false;
        for (int j = 0; j < mf_; ++j)
          if (heldBefore_[free_[j]]) released = true;
        if (!released) return finish(static_cast<StopReason>(code));
      }
      break;
    }
  }
}

}  // namespace

std::size_t Workspace::doubleCount(int n, int p) {
  const std::size_t N = static_cast<std::size_t>(std::max(n, 1));
  const std::size_t P = static_cast<std::size_t>(std::max(p, 1));
  return N * P + 2 * N + 2 * P * P + kVectorCount * P;
}

std::size_t Workspace::intCount(int p) { return 4 * static_cast<std::size_t>(std::max(p, 1)); }

void Workspace::reserve(int n, int p) {
  n_ = std::max(n_, n);
  p_ = std::max(p_, p);
  if (doubles_.size() < doubleCount(n_, p_)) doubles_.resize(doubleCount(n_, p_));
  if (ints_.size() < intCount(p_)) ints_.resize(intCount(p_));
}

Summary solve(const Problem& problem, int n, int p, double* x, const double* bounds,
              Workspace& workspace, const Options& options) {
  if (n > workspace.n() || p > workspace.p()) workspace.reserve(n, p);
  return solve(problem, n, p, x, bounds, workspace.doubles(), workspace.ints(), options);
}

Summary solve(const Problem& problem, int n, int p, double* x, const double* bounds,
              double* work, int* iwork, const Options& options) {
  if (n < 1 || p < 1) {
    Summary s;
    s.reason = StopReason::BadDimensions;
    s.code = static_cast<int>(s.reason);
    return s;
  }
  Fit fit(problem, n, p, x, bounds, work, iwork, options);
  return fit.run();
}

}  // namespace vorn::nl2sol
