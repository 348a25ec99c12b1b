// vorn-cli math: image mathematics with a second series, a number, or over time points.

#include <map>
#include <memory>
#include <optional>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "processing/derived_series.h"
#include "processing/image_math.h"
#include "series/derived_path.h"

namespace vorn::cli {
namespace {

// The optionals tell absent options from given ones. Which of them are present decides the mode
// runMath takes.
struct MathOptions {
  std::string input, output, with, opName;
  std::optional<float> factor, scalar;
  std::optional<int> first, last;
};

// Operations allowed with --with. The same names map to other operations in kScalarOps, so "add"
// means Add with a second series and ScalarAdd with a number.
const std::map<std::string, MathOperation> kTwoImageOps = {
    {"multiply", MathOperation::Multiply}, {"divide", MathOperation::Divide},
    {"add", MathOperation::Add},           {"subtract", MathOperation::Subtract},
    {"stddev", MathOperation::StandardDeviation}, {"t2prime", MathOperation::T2Prime},
    {"mtr", MathOperation::Mtr},           {"real", MathOperation::RealImage},
    {"imag", MathOperation::ImaginaryImage},
};
const std::map<std::string, MathOperation> kScalarOps = {
    {"multiply", MathOperation::ScalarMultiply}, {"divide", MathOperation::ScalarDivide},
    {"add", MathOperation::ScalarAdd},           {"subtract", MathOperation::ScalarSubtract},
    {"sqrt", MathOperation::SquareRoot},
};

// Chooses the mode in a fixed order: the name timestddev first, then --with, then --scalar. So
// "--op add --scalar 2" gives ScalarAdd, while "--op sqrt --with B.img" fails as an unknown
// operation with a second series.
int runMath(MathOptions o) {
  const std::string& input = o.input;
  const std::string& with = o.with;
  const std::string& opName = o.opName;
  const auto& factor = o.factor;
  const auto& scalar = o.scalar;
  const auto& first = o.first;
  const auto& last = o.last;
  std::string& output = o.output;
  if (input.empty()) throw UsageError("expected a series file");
  if (opName.empty()) throw UsageError("expected --op");

  MathOperation op;
  if (opName == "timestddev") {
    if (!first || !last) throw UsageError("timestddev needs --first A and --last B");
    // timestddev accepts none of --with, --scalar or --factor.
    if (!with.empty() || scalar || factor) throw UsageError("timestddev takes only --first and --last");
    op = MathOperation::TimeStandardDeviation;
  } else if (!with.empty()) {
    // --factor is allowed only here, as the F of the two-image formulas. It defaults to 1 below.
    if (scalar || first || last) throw UsageError("--with takes only --op, --factor and -o");
    const auto it = kTwoImageOps.find(opName);
    if (it == kTwoImageOps.end()) throw UsageError("unknown operation with a second series: " + opName);
    op = it->second;
  } else if (scalar) {
    if (factor || first || last) throw UsageError("--scalar takes only --op and -o");
    const auto it = kScalarOps.find(opName);
    if (it == kScalarOps.end()) throw UsageError("unknown operation with a number: " + opName);
    op = it->second;
  } else {
    throw UsageError("expected --with OTHER.img, --scalar C, or --op timestddev");
  }

  // All usage checks happen before the series is read, so a bad command line touches no file.
  Series s = loadSeries(input);
  Status st;
  if (isTwoImageOperation(op)) {
    // The second series is loaded against s, whose slices, dynamics and matrix it must share
    // according to the help. A mismatch or read error becomes a Failure.
    Expected<std::vector<int16_t>> second = loadSecondImage(with, s);
    if (!second) throw Failure(second.message());
    // combineSeries returns no status, so st is left as constructed on this path.
    combineSeries(s, op, *second, factor.value_or(1.0f));
  } else if (op == MathOperation::TimeStandardDeviation) {
    // first and last are passed on as given; the help numbers time points from 1.
    st = timePointStandardDeviation(s, *first, *last);
  } else {
    st = applyScalar(s, op, *scalar);
  }
  if (!st) throw Failure(st.message);

  // Without -o, t2prime writes beside the input under kT2PrimeSuffix and every other operation
  // overwrites IN. The help gives "a.img" becoming "a---T2'.img".
  if (output.empty()) output = op == MathOperation::T2Prime ? derivedPath(input, kT2PrimeSuffix) : input;
  saveSeries(output, s);
  return 0;
}

}  // namespace

void addMathCommand(CommandTable& table) {
  Subcommand& c = table.add(
      "math", "image mathematics with a second series, a number or over time",
      "Combines IN.img (A) pixel by pixel with OTHER.img (B, same slices, dynamics and\n"
      "matrix), with a number C, or computes the standard deviation over the 1-based\n"
      "time points A ... B of every slice (the result has one dynamic per slice).\n"
      "Every result is truncated to a 32-bit integer whose low 16 bits are stored.\n\n"
      "  OP2: multiply  F*(A*B)            divide  (A*F)/B, 0 where B = 0\n"
      "       add       F*(A+B)            subtract F*(A-B)\n"
      "       stddev    F*sqrt(0.5*((A^2+B^2) - (A+B)^2/2))\n"
      "       t2prime   F/(1/B - 1/A)  (A = T2, B = T2*)\n"
      "       mtr       F*((100*(A-B))/A)  (A = M0)\n"
      "       real      F*A*cos(B*6.2832/4096 - 3.1416)  (A = magnitude, B = phase)\n"
      "       imag      F*A*sin(B*6.2832/4096 - 3.1416)\n"
      "  OPS: multiply, divide, add, subtract (single precision), sqrt  sqrt(A)*C");
  c.forms = {"IN.img --with OTHER.img --op OP2 [--factor F] [-o OUT.img]",
             "IN.img --op OPS --scalar C [-o OUT.img]",
             "IN.img --op timestddev --first A --last B [-o OUT.img]"};
  auto o = std::make_shared<MathOptions>();
  CLI::App& app = *c.app;
  addArgument(app, "IN.img", o->input);
  addText(app, "--op", "OP", "the operation: OP2, OPS or timestddev", o->opName);
  addText(app, "--with", "OTHER.img", "the second series (B)", o->with);
  addFloat(app, "--factor", "F", "scale factor of the two-image operations (default: 1)", o->factor);
  addFloat(app, "--scalar", "C", "the number of the operations with a number", o->scalar);
  addInt(app, "--first", "A", "first time point of timestddev, from 1", Bounds::any(), o->first);
  addInt(app, "--last", "B", "last time point of timestddev", Bounds::any(), o->last);
  addText(app, "-o", "OUT.img",
          "where to write the result; without it t2prime writes IN---T2'.img (IN up to its last '.') and the others "
          "overwrite IN.img",
          o->output);
  c.run = [o] { return runMath(*o); };
}

}  // namespace vorn::cli
