/*
 * Builds the fit file text from the analysis' current table. The amplitude, frequency and width of
 * each component are packed as consecutive triples for the model functions. The first section
 * lists each spectrum point with its measured value, the model sum and every component's value.
 * Blank lines then separate the parameter section and the sum of squares.
 */
#include "app/cest_fit_csv.h"

#include <cstdio>
#include <vector>

#include "cest/lorentz_model.h"

namespace vorn {

namespace {

std::string number(double v) {
  char text[40];
  // "%.17g" prints enough digits for every double to read back as the same value, and 40
  // characters hold any such text.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A name as one CSV field: quoted when it holds a comma, a quote or a line break.
std::string field(const std::string& name) {
  // Inside a quoted field each quote is doubled, so a"b becomes "a""b".
  if (name.find_first_of(",\"\r\n") == std::string::npos) return name;
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string fitCsvText(const CestAnalysis& a) {
  const int c = a.componentCount;
  // One triple per component in the order amplitude, frequency, width; two components give six
  // values.
  std::vector<double> params(std::size_t(3 * c));
  for (int k = 0; k < c; ++k) {
    params[3 * k] = a.amplitude[k];
    params[3 * k + 1] = a.frequency[k];
    params[3 * k + 2] = a.width[k];
  }
  const int n = a.spectrumPointCount();
  std::string text = "offset_ppm,saturation,model";
  // An empty name gets a numbered header, such as component2 for the second component, while the
  // parameter section below writes the empty name as it is.
  for (int k = 0; k < c; ++k) text += "," + field(a.componentName[k].empty() ? "component" + std::to_string(k + 1)
                                                                              : a.componentName[k]);
  text += "\n";
  for (int i = 0; i < n; ++i) {
    const double x = a.spectrumOffsets[i];
    text += number(x) + "," + number(a.spectrumValues[i]) + "," + number(lorentzModel(params.data(), c, x));
    for (int k = 0; k < c; ++k) text += "," + number(lorentzComponent(params.data(), k, x));
    text += "\n";
  }
  text += "\ncomponent,amplitude,frequency_ppm,width_ppm\n";
  for (int k = 0; k < c; ++k)
    text += field(a.componentName[k]) + "," + number(params[3 * k]) + "," + number(params[3 * k + 1]) + "," +
            number(params[3 * k + 2]) + "\n";
  const SpectrumView spectrum{a.spectrumOffsets.data(), a.spectrumValues.data(), n};
  text += "\nsum_of_squares," + number(lorentzSumOfSquares(spectrum, params.data(), c)) + "\n";
  return text;
}

}  // namespace vorn
