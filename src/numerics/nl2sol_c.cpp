// DIVSET and DN2GB: the array-based entry points over the typed solver core.
#include "numerics/nl2sol_c.h"

#include <cstdint>

#include "numerics/nl2sol.h"

namespace {

using vorn::nl2sol::Options;
using vorn::nl2sol::Summary;
using vorn::nl2sol::Workspace;

// 1-based positions in IV.
constexpr int kCode = 1, kIvNeed = 3, kVNeed = 4, kNfCall = 6, kNfGCal = 7, kCovPrt = 14,
              kCovReq = 15, kDType = 16, kMxFcal = 17, kMxIter = 18, kOutLev = 19, kParPrt = 20,
              kPrUnit = 21, kSolPrt = 22, kStatPr = 23, kX0Prt = 24, kInitS = 25, kNgCall = 30,
              kNIter = 31, kLMat = 42, kLastIv = 44, kLastV = 45, kParSav = 49, kNvDflt = 50,
              kAlgSav = 51, kRdReq = 57, kPerm = 58, kVSave = 60, kHc = 71, kIErr = 75,
              kIPivot = 76, kRMat = 78, kQrTyp = 80;
// 1-based positions in V.
constexpr int kF = 10, kF0 = 13, kEpsilon = 19, kPhmnfc = 20, kPhmxfc = 21, kDecfac = 22,
              kIncfac = 23, kRdfcmn = 24, kRdfcmx = 25, kTuner1 = 26, kAfctol = 31, kRfctol = 32,
              kXctol = 33, kXftol = 34, kLmax0 = 35, kLmaxs = 36, kSctol = 37, kDinit = 38,
              kDtinit = 39, kD0init = 40, kDfac = 41, kDltfdc = 42, kDltfdj = 43, kDelta0 = 44,
              kFuzz = 45, kRlimit = 46, kCosmin = 47, kHuberc = 48, kRsptol = 49, kSigmin = 50;

constexpr int kMinIv = 82;     // IV length every fit needs beyond 4P
// DIVSET stops with code 16 when V is shorter than this, after it has already filled IV.
constexpr int kMinV = 98;      // V length DIVSET needs for ALG = 1
// V(106) onward holds the callbacks' copy of x and then the core's doubles. For N = 10, P = 2 the
// need is 105 + 2*(10 + 4 + 21) + 20 = 195.
constexpr int kVHeader = 105;  // V entries before the fit's scratch area

// Maps the 1-based positions above to memory, so ivAt(iv, 1) is iv[0].
int& ivAt(int* iv, int pos) { return iv[pos - 1]; }
double& vAt(double* v, int pos) { return v[pos - 1]; }

// Carries the caller's callbacks and user arguments through the typed core.
struct Bridge {
  vorn_calcr calcr;
  vorn_calcj calcj;
  int* ui;
  double* ur;
  vorn_uf uf;
  int* iv;
  double* x;  // scratch copy handed to the callbacks (they may write to it)
  // Residual evaluations made through this bridge in the current DN2GB call, starting at 0. It is
  // mirrored into IV(6) before each callback.
  int nf = 0;
};

// The core's point is const, so it is copied into scratch before the callback sees it. The
// callback signals failure by setting its copy of nf to 0, which makes the core shorten the step.
// On success IV(7) records this evaluation's number for the next Jacobian call.
bool bridgeResiduals(void* c, int n, int p, const double* x, double* r) {
  auto* b = static_cast<Bridge*>(c);
  for (int k = 0; k < p; ++k) b->x[k] = x[k];
  ++b->nf;
  ivAt(b->iv, kNfCall) = b->nf;
  int nf = b->nf;
  b->calcr(&n, &p, b->x, &nf, r, b->ui, b->ur, b->uf);
  if (nf == 0) return false;
  ivAt(b->iv, kNfGCal) = b->nf;
  return true;
}

// Passes IV(7), the number of the last successful residual evaluation, as nf, so the caller can
// match the Jacobian to those residuals. A zero nf on return counts as failure.
bool bridgeJacobian(void* c, int n, int p, const double* x, double* jac) {
  auto* b = static_cast<Bridge*>(c);
  for (int k = 0; k < p; ++k) b->x[k] = x[k];
  int nf = ivAt(b->iv, kNfGCal);
  b->calcj(&n, &p, b->x, &nf, jac, b->ui, b->ur, b->uf);
  return nf != 0;
}

}  // namespace

extern "C" void DIVSET(int* alg, int* iv, int* liv, int* lv, double* v) {
  // With no room for IV(1) there is nowhere to report a code.
  if (*liv < 1) return;
  if (*alg < 1 || *alg > 4) {
    ivAt(iv, kCode) = 67;
    return;
  }
  if (*liv < kMinIv) {
    ivAt(iv, kCode) = 15;
    return;
  }
  // Code 12 marks IV as freshly initialised; DN2GB runs only on codes 12, 13 or 14.
  ivAt(iv, kCode) = 12;
  ivAt(iv, kIvNeed) = 0;
  ivAt(iv, kVNeed) = 0;
  ivAt(iv, kCovPrt) = 3;
  ivAt(iv, kCovReq) = 1;
  ivAt(iv, kDType) = 1;
  ivAt(iv, kMxFcal) = 200;
  ivAt(iv, kMxIter) = 150;
  ivAt(iv, kOutLev) = 1;
  ivAt(iv, kParPrt) = 1;
  ivAt(iv, kPrUnit) = 6;
  ivAt(iv, kSolPrt) = 1;
  ivAt(iv, kStatPr) = 1;
  ivAt(iv, kX0Prt) = 1;
  ivAt(iv, kInitS) = 0;
  ivAt(iv, kLMat) = 99;
  ivAt(iv, kLastIv) = kMinIv;
  ivAt(iv, kLastV) = kMinV;
  ivAt(iv, kParSav) = 67;
  ivAt(iv, kNvDflt) = 32;
  ivAt(iv, kAlgSav) = *alg;
  ivAt(iv, kRdReq) = 3;
  ivAt(iv, kPerm) = 83;
  ivAt(iv, kVSave) = 58;
  ivAt(iv, kHc) = 0;
  ivAt(iv, kIErr) = 0;
  ivAt(iv, kIPivot) = 0;
  ivAt(iv, kRMat) = 0;
  ivAt(iv, kQrTyp) = 1;
  // The V length is checked only after IV is filled, so IV keeps its defaults even when this
  // returns code 16.
  if (*lv < kMinV) {
    ivAt(iv, kCode) = 16;
    return;
  }
  // V tolerances come from a default Options, so both entry points start from the same settings.
  const Options d;
  vAt(v, kEpsilon) = d.stepTolerance;
  vAt(v, kPhmnfc) = d.stepLengthLow;
  vAt(v, kPhmxfc) = d.stepLengthHigh;
  vAt(v, kDecfac) = d.radiusDecrease;
  vAt(v, kIncfac) = d.radiusIncrease;
  vAt(v, kRdfcmn) = d.radiusFactorMin;
  vAt(v, kRdfcmx) = d.radiusFactorMax;
  vAt(v, kTuner1) = d.tuner1;
  vAt(v, kTuner1 + 1) = d.tuner2;
  vAt(v, kTuner1 + 2) = d.tuner3;
  vAt(v, kTuner1 + 3) = d.tuner4;
  vAt(v, kTuner1 + 4) = d.tuner5;
  vAt(v, kAfctol) = d.absFunctionTolerance;
  vAt(v, kRfctol) = d.relFunctionTolerance;
  vAt(v, kXctol) = d.xTolerance;
  vAt(v, kXftol) = d.falseConvergenceTolerance;
  vAt(v, kLmax0) = d.initialRadius;
  vAt(v, kLmaxs) = d.singularStepBound;
  vAt(v, kSctol) = d.singularTolerance;
  vAt(v, kDinit) = d.scaleInit;
  vAt(v, kDtinit) = 1e-6;
  vAt(v, kD0init) = 1.0;
  vAt(v, kDfac) = d.scaleFactor;
  vAt(v, kDltfdc) = 6.0554544523933395e-06;  // eps^(1/3)
  vAt(v, kDltfdj) = 1.4901161193847656e-08;  // sqrt(eps)
  vAt(v, kDelta0) = 1.4901161193847656e-08;
  vAt(v, kFuzz) = d.switchFuzz;
  vAt(v, kRlimit) = d.residualNormLimit;
  vAt(v, kCosmin) = d.secantCosMin;
  vAt(v, kHuberc) = 0.7;
  vAt(v, kRsptol) = 1e-3;
  vAt(v, kSigmin) = 1e-4;
}

extern "C" void DN2GB(int* n, int* p, double* x, const double* b, vorn_calcr calcr,
                      vorn_calcj calcj, int* iv, int* liv, int* lv, double* v, int* ui, double* ur,
                      vorn_uf uf) {
  if (*liv < 1) return;
  // A zero-filled IV that never went through DIVSET is initialised here with ALG = 1.
  if (ivAt(iv, kCode) == 0) {
    int alg = 1;
    DIVSET(&alg, iv, liv, lv, v);
  }
  // Any other code, such as a DIVSET error or the stop code a finished fit leaves behind, returns
  // without evaluating anything.
  if (ivAt(iv, kCode) != 12 && ivAt(iv, kCode) != 13 && ivAt(iv, kCode) != 14) return;
  const int N = *n, P = *p;
  if (N < 1 || P < 1) {
    ivAt(iv, kCode) = 66;
    return;
  }
  // The sizes are computed in 64 bits so that a large N or P cannot overflow int before the
  // comparison with LIV and LV.
  const std::int64_t needIv = kMinIv + 4 * static_cast<std::int64_t>(P);
  const std::int64_t needV = kVHeader +
                             static_cast<std::int64_t>(P) * (N + 2 * static_cast<std::int64_t>(P) + 21) +
                             2 * static_cast<std::int64_t>(N);
  if (*liv < needIv) {
    ivAt(iv, kCode) = 15;
    // How many IV entries are missing (when IV is long enough to hold the count at all).
    if (*liv >= kIvNeed) ivAt(iv, kIvNeed) = static_cast<int>(needIv - *liv);
    return;
  }
  if (*lv < needV) {
    ivAt(iv, kCode) = 16;
    ivAt(iv, kVNeed) = static_cast<int>(needV - *lv);  // how many V entries are missing
    return;
  }
  // Code 13 marks a fit in progress.
  ivAt(iv, kCode) = 13;

  // Settings are read back from IV and V, so changes the caller makes after DIVSET take effect.
  Options o;
  o.maxEvaluations = ivAt(iv, kMxFcal);
  o.maxIterations = ivAt(iv, kMxIter);
  o.stepTolerance = vAt(v, kEpsilon);
  o.stepLengthLow = vAt(v, kPhmnfc);
  o.stepLengthHigh = vAt(v, kPhmxfc);
  o.radiusDecrease = vAt(v, kDecfac);
  o.radiusIncrease = vAt(v, kIncfac);
  o.radiusFactorMin = vAt(v, kRdfcmn);
  o.radiusFactorMax = vAt(v, kRdfcmx);
  o.tuner1 = vAt(v, kTuner1);
  o.tuner2 = vAt(v, kTuner1 + 1);
  o.tuner3 = vAt(v, kTuner1 + 2);
  o.tuner4 = vAt(v, kTuner1 + 3);
  o.tuner5 = vAt(v, kTuner1 + 4);
  o.absFunctionTolerance = vAt(v, kAfctol);
  o.relFunctionTolerance = vAt(v, kRfctol);
  o.xTolerance = vAt(v, kXctol);
  o.falseConvergenceTolerance = vAt(v, kXftol);
  o.initialRadius = vAt(v, kLmax0);
  o.singularStepBound = vAt(v, kLmaxs);
  o.singularTolerance = vAt(v, kSctol);
  o.scaleInit = vAt(v, kDinit);
  o.scaleFactor = vAt(v, kDfac);
  o.switchFuzz = vAt(v, kFuzz);
  o.residualNormLimit = vAt(v, kRlimit);
  o.secantCosMin = vAt(v, kCosmin);

  // Scratch: the callbacks' copy of the point, then the core's doubles; the core's ints
  // follow the fixed part of IV.
  double* xcopy = v + kVHeader;
  // The core's doubles start P entries past V(105), after the callbacks' copy of x.
  double* work = xcopy + P;
  Bridge bridge{calcr, calcj, ui, ur, uf, iv, xcopy};
  vorn::nl2sol::Problem problem{bridgeResiduals, bridgeJacobian, &bridge};
  // x is updated in place and ends at the returned point.
  const Summary s = vorn::nl2sol::solve(problem, N, P, x, b, work, iv + kMinIv, o);
  // These results overwrite the counters the bridge kept during the fit.
  ivAt(iv, kCode) = s.code;
  ivAt(iv, kNfCall) = s.residualEvaluations;
  ivAt(iv, kNgCall) = s.jacobianEvaluations;
  ivAt(iv, kNIter) = s.iterations;
  // V(10) receives F at the returned point and V(13) F at the clipped start.
  vAt(v, kF) = s.finalCost;
  vAt(v, kF0) = s.initialCost;
}
