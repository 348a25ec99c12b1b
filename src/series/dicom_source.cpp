/*
 * Stores a DicomSourceRecord as a tab-separated text file beside the series file: a signature
 * line, then one line per field, each led by a word naming it. Writing goes through
 * writeFileAtomically. Reading checks the signature, splits each line at its tabs, fills the
 * record from the lines it recognises and ignores the rest.
 */
#include "series/dicom_source.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "series/atomic_file.h"

namespace vorn {

namespace {
constexpr char kSignature[] = "vorn-dicom-source 1";
// The reader gives up on any record larger than 64 MiB.
constexpr std::size_t kMaxRecordBytes = 64u << 20;

// Newlines and tabs would break the line and field framing, so they become spaces.
std::string oneLine(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return out;
}

std::string formatDouble(double v) {
  char buf[40];
  // Seventeen significant digits let strtod read back the same double.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}
}  // namespace

std::string DicomSourceRecord::attribute(const std::string& tag) const {
  for (const auto& [t, v] : attributes) {
    // The first matching tag wins; a missing tag and an empty value both give an empty string.
    if (t == tag) return v;
  }
  return {};
}

std::string dicomSourcePath(const std::string& seriesPath) {
  const std::string ending = ".img";
  if (seriesPath.size() >= ending.size() &&
      seriesPath.compare(seriesPath.size() - ending.size(), ending.size(), ending) == 0) {
    // "scan.img" becomes "scan.dicom-source", while "scan.raw" becomes "scan.raw.dicom-source".
    return seriesPath.substr(0, seriesPath.size() - ending.size()) + ".dicom-source";
  }
  return seriesPath + ".dicom-source";
}

Status writeDicomSource(const std::string& seriesPath, const DicomSourceRecord& r) {
  std::ostringstream out;
  out << kSignature << '\n';
  out << "series\t" << oneLine(r.seriesInstanceUid) << '\n';
  out << "key\t" << oneLine(r.seriesKey) << '\n';
  out << "spacing\t" << formatDouble(r.rowSpacing) << '\t' << formatDouble(r.columnSpacing) << '\t'
      << formatDouble(r.sliceThickness) << '\n';
  // The matrix line is left out when either dimension is unknown, and the reader then keeps 0.
  if (r.rows > 0 && r.columns > 0) out << "matrix\t" << r.rows << '\t' << r.columns << '\n';
  for (const auto& [tag, value] : r.attributes) out << "attr\t" << tag << '\t' << oneLine(value) << '\n';
  for (const DicomImageGeometry& g : r.images) {
    out << "image";
    // An image with unknown geometry still gets its own line, so the k-th image line stays image
    // k.
    if (g.known) {
      for (double v : g.position) out << '\t' << formatDouble(v);
      for (double v : g.orientation) out << '\t' << formatDouble(v);
    }
    out << '\n';
  }
  const std::string text = out.str();
  return writeFileAtomically(dicomSourcePath(seriesPath), text.data(), text.size());
}

std::optional<DicomSourceRecord> readDicomSource(const std::string& seriesPath) {
  std::ifstream in(dicomSourcePath(seriesPath), std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  // Any other first line makes the file count as absent.
  if (!std::getline(in, line) || line != kSignature) return std::nullopt;
  DicomSourceRecord r;
  std::size_t bytes = line.size();
  while (std::getline(in, line)) {
    // Each line is counted with its newline; once past the limit, the whole record is refused.
    bytes += line.size() + 1;
    if (bytes > kMaxRecordBytes) return std::nullopt;
    std::vector<std::string> f;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      // A line without tabs yields one field, so f[0] always exists, even for an empty line.
      f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // Text that is not a number reads as 0.
    const auto num = [](const std::string& s) { return std::strtod(s.c_str(), nullptr); };
    if (f[0] == "series" && f.size() >= 2) {
      r.seriesInstanceUid = f[1];
    } else if (f[0] == "key" && f.size() >= 2) {
      r.seriesKey = f[1];
    } else if (f[0] == "spacing" && f.size() >= 4) {
      r.rowSpacing = num(f[1]);
      r.columnSpacing = num(f[2]);
      r.sliceThickness = num(f[3]);
    } else if (f[0] == "matrix" && f.size() >= 3) {
      const long rows = std::strtol(f[1].c_str(), nullptr, 10), columns = std::strtol(f[2].c_str(), nullptr, 10);
      // Values outside 1 ... 32767 leave rows and columns at 0.
      if (rows > 0 && columns > 0 && rows <= 32767 && columns <= 32767) {
        r.rows = int32_t(rows);
        r.columns = int32_t(columns);
      }
    } else if (f[0] == "attr" && f.size() >= 3) {
      r.attributes.emplace_back(f[1], f[2]);
    } else if (f[0] == "image") {
      DicomImageGeometry g;
      // Fewer than ten fields leave the geometry unknown, but the image is still counted.
      if (f.size() >= 10) {
        g.known = true;
        for (int i = 0; i < 3; ++i) g.position[std::size_t(i)] = num(f[std::size_t(1 + i)]);
        for (int i = 0; i < 6; ++i) g.orientation[std::size_t(i)] = num(f[std::size_t(4 + i)]);
      }
      r.images.push_back(g);
    }
  }
  return r;
}

}  // namespace vorn
