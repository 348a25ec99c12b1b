/*
 * Writes processed images into a folder of DICOM files: 16-bit greyscale images as MR image
 * storage and RGB images as secondary capture. Each store call first reads what is known of the
 * source series (its DICOM source record and its series file header). It then builds a dataset
 * whose shared attributes come from putCommon and saves it to the request's temp path. Finally it
 * copies those bytes into a per-series subfolder under a free IMnnnnn name. open must run before
 * any store: it creates the folder and makes the study and frame-of-reference UIDs used when the
 * source record has none. Each failure is also appended to errors_, which close clears along with
 * the series map and stored paths.
 */
#include "io/dicom/dicom_database.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

#include "io/dicom/dicom_source.h"
#include "io/dicom/dicom_support.h"
#include "series/atomic_file.h"
#include "series/series_file.h"

namespace vorn {

namespace {

namespace fs = std::filesystem;

std::string dicomDate(const std::tm& t) {
  char buf[48];
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets; the result is the eight-digit
  // YYYYMMDD form.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return buf;
}

std::string dicomTime(const std::tm& t) {
  char buf[48];
  // Six digits, HHMMSS, without fractional seconds.
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  // The reentrant localtime_r fills the local `t` rather than a shared static buffer.
  localtime_r(&now, &t);
  return t;
}

std::string decimal(double v) {
  char buf[40];
  // At most ten significant digits and no trailing zeros, so 0.5 gives "0.5" and 1e-12 gives
  // "1e-12".
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

std::string joined(const double* v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    // Values are separated by a backslash, the DICOM multi-value delimiter, so {0.7, 0.7} gives
    // "0.7\0.7".
    if (i) s += '\\';
    s += decimal(v[i]);
  }
  return s;
}

// A DICOM text value: printable ASCII only, at most `max` characters.
std::string dicomText(const std::string& s, std::size_t max) {
  std::string out;
  for (unsigned char c : s) {
    // Backslashes go because they would split the value into several; control bytes and DEL go
    // too, while bytes above 0x7f pass through unchanged.
    if (c == '\\' || c < 0x20 || c == 0x7f) continue;
    out += char(c);
  }
  // The value is cut to `max` first and trailing spaces are trimmed afterwards, so the result can
  // be shorter than `max`; leading spaces stay.
  if (out.size() > max) out.resize(max);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

DcmTagKey parseTag(const std::string& text) {
  unsigned group = 0, element = 0;
  // "0020,000d" parses as group 0x0020, element 0x000d; text that does not parse yields the
  // default key, which putCommon skips.
  if (std::sscanf(text.c_str(), "%x,%x", &group, &element) != 2) return DcmTagKey();
  return DcmTagKey(Uint16(group), Uint16(element));
}

// What is known about the series an exported image came from.
struct SourceInfo {
  std::optional<DicomSourceRecord> record;
  std::optional<Series> header;  // the source series file's header (no pixels)
};

SourceInfo loadSource(const std::string& path) {
  SourceInfo info;
  // The record and the header are read independently; a read that fails leaves its optional empty,
  // with no error reported.
  info.record = readDicomSource(path);
  Expected<Series> header = readSeriesHeader(path);
  if (header) info.header = std::move(header.value());
  return info;
}

// The attributes every exported image carries: patient, study, series, frame of
// reference, equipment, instance.
void putCommon(DcmDataset& ds, const SourceInfo& source, const DicomStoreRequest& request, const std::string& sopClass,
               const std::string& seriesUid, const std::string& studyUid, const std::string& frameUid,
               const std::string& modality) {
  // A single clock read, so every date and time in one dataset agrees.
  const std::tm now = localNow();
  ds.putAndInsertString(DCM_SOPClassUID, sopClass.c_str());
  ds.putAndInsertString(DCM_SOPInstanceUID, newDicomUid().c_str());
  ds.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
  // Patient and study fields are created empty first so they exist even without a source;
  // attributes from the source record then overwrite them.
  ds.putAndInsertString(DCM_PatientName, "");
  ds.putAndInsertString(DCM_PatientID, "");
  ds.putAndInsertString(DCM_PatientBirthDate, "");
  ds.putAndInsertString(DCM_PatientSex, "");
  ds.putAndInsertString(DCM_StudyInstanceUID, studyUid.c_str());
  ds.putAndInsertString(DCM_StudyDate, dicomDate(now).c_str());
  ds.putAndInsertString(DCM_StudyTime, dicomTime(now).c_str());
  ds.putAndInsertString(DCM_StudyID, "");
  ds.putAndInsertString(DCM_AccessionNumber, "");
  ds.putAndInsertString(DCM_ReferringPhysicianName, "");
  ds.putAndInsertString(DCM_FrameOfReferenceUID, frameUid.c_str());
  if (source.record) {
    // Every attribute in the record is copied as text except Manufacturer; the puts after this
    // block then override any same tags from the source (modality, series UID and numbers, image
    // type, content date), so their order matters.
    for (const auto& [tagText, value] : source.record->attributes) {
      const DcmTagKey tag = parseTag(tagText);
      if (tag == DcmTagKey() || tag == DCM_Manufacturer) continue;
      // An anonymised source may carry its UIDs empty; the new ones set above stay.
      if (value.empty() && (tag == DCM_StudyInstanceUID || tag == DCM_FrameOfReferenceUID)) continue;
      ds.putAndInsertString(tag, value.c_str());
    }
  } else if (source.header) {
    // The header's patient name is used only when there is no source record.
    const std::string name = fieldText(source.header->patientName);
    // The NIfTI import keeps its scale text where the name goes: that is no name.
    if (name.rfind("scale =", 0) != 0) ds.putAndInsertString(DCM_PatientName, dicomText(name, 64).c_str());
  }
  ds.putAndInsertString(DCM_Modality, modality.c_str());
  ds.putAndInsertString(DCM_SeriesInstanceUID, seriesUid.c_str());
  ds.putAndInsertString(DCM_SeriesNumber, std::to_string(request.newSeriesNumber).c_str());
  ds.putAndInsertString(DCM_SeriesDescription, dicomText(request.seriesDescription, 64).c_str());
  ds.putAndInsertString(DCM_SeriesDate, dicomDate(now).c_str());
  ds.putAndInsertString(DCM_SeriesTime, dicomTime(now).c_str());
  ds.putAndInsertString(DCM_PositionReferenceIndicator, "");
  // A laterality copied from the source is kept; otherwise the element is created empty.
  if (!ds.tagExists(DCM_Laterality)) ds.putAndInsertString(DCM_Laterality, "");
  ds.putAndInsertString(DCM_Manufacturer, "vorn");
  ds.putAndInsertString(DCM_InstanceNumber, std::to_string(request.newImageNumber).c_str());
  ds.putAndInsertString(DCM_ImageType, "DERIVED\\SECONDARY");
  ds.putAndInsertString(DCM_ContentDate, dicomDate(now).c_str());
  ds.putAndInsertString(DCM_ContentTime, dicomTime(now).c_str());
  ds.putAndInsertString(DCM_DerivationDescription, "processed with vorn");
}

Status save(DcmFileFormat& file, const std::string& path) {
  std::error_code ec;
  const fs::path parent = fs::path(path).parent_path();
  // Directory creation errors are ignored here; a missing folder surfaces as the saveFile failure
  // below.
  if (!parent.empty()) fs::create_directories(parent, ec);
  // Explicit VR little endian is the transfer syntax of every saved file.
  const OFCondition status = file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
  if (status.bad()) return Status::failure("Cannot write " + path + ": " + status.text());
  return Status::success();
}

}  // namespace

DicomStoreRequest dicomStoreRequest(std::string source, std::string temp, int32_t correct, int32_t ordering,
                                    int32_t imageNo, int32_t seriesNo, std::string description) {
  // Fields not passed in, such as fallbackDynamicCount, keep their defaults.
  DicomStoreRequest r;
  r.sourceSeriesPath = std::move(source);
  r.tempPath = std::move(temp);
  r.correctForDynamics = correct;
  r.orderingNumber = ordering;
  r.newImageNumber = imageNo;
  r.newSeriesNumber = seriesNo;
  r.seriesDescription = std::move(description);
  return r;
}

std::string newDicomUid() {
  // 128 random bits become a "2.25." UID. The loop divides the four words, most significant first,
  // by 10 each pass, and each remainder is prepended as the next digit. For example, {0,0,0,12}
  // gives remainder 2 and leaves {0,0,0,1}, then remainder 1, so the result is "2.25.12".
  std::random_device device;
  std::array<uint32_t, 4> words{};
  for (uint32_t& w : words) w = device();
  // Version 4 UUID bits, as a UUID-derived UID has them.
  words[1] = (words[1] & 0xffff0fffu) | 0x00004000u;
  words[2] = (words[2] & 0x3fffffffu) | 0x80000000u;
  std::string digits;
  while (words[0] || words[1] || words[2] || words[3]) {
    uint64_t remainder = 0;
    for (uint32_t& w : words) {
      const uint64_t value = (remainder << 32) | w;
      w = uint32_t(value / 10);
      remainder = value % 10;
    }
    digits.insert(digits.begin(), char('0' + remainder));
  }
  // The digits are empty only when all bits were zero.
  return "2.25." + (digits.empty() ? std::string("0") : digits);
}

Expected<RgbImage> decodeDib(const uint8_t* dib, std::size_t size) {
  using Result = Expected<RgbImage>;
  // The header fields are little-endian and are assembled byte by byte, independent of host byte
  // order.
  const auto u16 = [&](std::size_t at) { return uint32_t(dib[at]) | uint32_t(dib[at + 1]) << 8; };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  // Forty bytes cover every field read above (up to the colour count at offset 32).
  if (!dib || size < 40) return Result::failure("The screenshot is not a bitmap.");
  const uint32_t headerSize = u32(0);
  const auto width = int32_t(u32(4));
  const auto rawHeight = int32_t(u32(8));
  const uint32_t bits = u16(14);
  const uint32_t compression = u32(16);
  uint32_t coloursUsed = u32(32);
  // A negative height means top-down rows; INT32_MIN is excluded because std::abs would overflow.
  // Only uncompressed or BI_BITFIELDS data at 8, 24 or 32 bits passes, with both sides within
  // 65535.
  if (headerSize < 40 || headerSize > size || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN ||
      (compression != 0 && compression != 3) || (bits != 8 && bits != 24 && bits != 32) || width > 65535 ||
      std::abs(rawHeight) > 65535) {
    return Result::failure("The screenshot is not a bitmap this loader can read.");
  }
  const bool bottomUp = rawHeight > 0;
  const int32_t height = std::abs(rawHeight);
  std::size_t offset = headerSize;
  // With a 40-byte header, BI_BITFIELDS adds three 4-byte masks before the pixels; the masks are
  // not applied, and 32-bit pixels are read as B, G, R, unused.
  if (compression == 3 && headerSize == 40) offset += 12;  // BI_BITFIELDS masks follow a short header
  const uint8_t* palette = nullptr;
  if (bits == 8) {
    // A colour count of 0 means a full 256-entry palette; entries are 4 bytes each, in B, G, R,
    // reserved order.
    if (coloursUsed == 0 || coloursUsed > 256) coloursUsed = 256;
    if (offset + std::size_t(coloursUsed) * 4 > size) return Result::failure("The screenshot is damaged.");
    palette = dib + offset;
    offset += std::size_t(coloursUsed) * 4;
  }
  // Rows are padded to whole 4-byte words: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes.
  const std::size_t stride = ((std::size_t(width) * bits + 31) / 32) * 4;
  if (offset + stride * std::size_t(height) > size) return Result::failure("The screenshot is damaged.");
  RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.resize(std::size_t(width) * std::size_t(height) * 3);
  for (int32_t r = 0; r < height; ++r) {
    // Bottom-up data stores the last row first, so output row r reads source row height-1-r.
    const uint8_t* row = dib + offset + stride * std::size_t(bottomUp ? height - 1 - r : r);
    uint8_t* out = image.rgb.data() + std::size_t(r) * std::size_t(width) * 3;
    for (int32_t c = 0; c < width; ++c) {
      const uint8_t* bgr = nullptr;
      if (bits == 8) {
        const uint32_t index = row[c];
        static const uint8_t black[3] = {0, 0, 0};
        // Indices past the palette map to black instead of reading beyond it.
        bgr = index < coloursUsed ? palette + index * 4 : black;
      } else {
        bgr = row + std::size_t(c) * (bits / 8);
      }
      // Bitmap bytes are B, G, R; the output is interleaved R, G, B.
      out[3 * c] = bgr[2];
      out[3 * c + 1] = bgr[1];
      out[3 * c + 2] = bgr[0];
    }
  }
  return image;
}

Status DicomDatabase::open(const std::string& folder) {
  dicom::initialiseToolkit();
  // close resets state from any earlier open; the run UIDs below are new on each open.
  close();
  std::error_code ec;
  fs::create_directories(folder, ec);
  // create_directories errors are ignored; whether the folder exists afterwards decides success.
  if (!fs::is_directory(folder, ec)) return Status::failure("Cannot create the DICOM database folder " + folder + ".");
  folder_ = folder;
  runStudyUid_ = newDicomUid();
  runFrameUid_ = newDicomUid();
  open_ = true;
  return Status::success();
}

void DicomDatabase::close() {
  open_ = false;
  series_.clear();
  stored_.clear();
  errors_.clear();
}

Status DicomDatabase::fail(const std::string& message) {
  errors_.push_back(message);
  return Status::failure(message);
}

DicomDatabase::SeriesState& DicomDatabase::seriesFor(int32_t number, const std::string& description, bool colour) {
  // operator[] creates a state for a new (number, description, colour) key; its empty UID marks it
  // as not yet set up, so each key gets one UID and folder.
  SeriesState& s = series_[{number, description, colour}];
  if (s.uid.empty()) {
    s.uid = newDicomUid();
    const std::tm now = localNow();
    const std::string base =
        "vorn-" + dicomDate(now) + "-" + dicomTime(now) + "-S" + std::to_string(number) + (colour ? "-RGB" : "");
    std::error_code ec;
    // create_directory returns false without an error when the directory already exists, so the
    // loop moves on to -2, -3 and so on.
    for (int i = 1;; ++i) {
      const fs::path candidate = fs::path(folder_) / (i == 1 ? base : base + "-" + std::to_string(i));
      if (fs::create_directory(candidate, ec)) {
        s.folder = candidate.string();
        break;
      }
      // On a filesystem error, or after 1000 tries, the last candidate name is kept even though it
      // was not created here.
      if (ec || i > 1000) {
        s.folder = candidate.string();
        break;
      }
    }
  }
  return s;
}

Status DicomDatabase::file(const std::string& tempPath, const std::string& seriesFolder, int32_t imageNumber) {
  std::ifstream in(tempPath, std::ios::binary);
  // The whole temp file is read into memory; the temp file itself is left in place.
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open leaves the stream failed but not at EOF; a full read sets EOF and passes.
  if (!in.good() && !in.eof()) return fail("Cannot read " + tempPath + ".");
  char name[32];
  // The image number is zero-padded to five digits, so 7 gives IM00007.
  std::snprintf(name, sizeof name, "IM%05d", imageNumber);
  std::error_code ec;
  for (int i = 1;; ++i) {
    const fs::path target =
        fs::path(seriesFolder) / ((i == 1 ? std::string(name) : std::string(name) + "-" + std::to_string(i)) + ".dcm");
    // Taken names get -2, -3 and so on, so an existing file is never overwritten; the loop has no
    // upper bound.
    if (fs::exists(target, ec)) continue;
    if (Status st = writeFileAtomically(target.string(), bytes.data(), bytes.size()); !st) return fail(st.message);
    stored_.push_back(target.string());
    return Status::success();
  }
}

Status DicomDatabase::store16bit(const int16_t* pixels, int32_t n, int16_t windowCentre, int16_t windowWidth,
                                 const DicomStoreRequest& request) {
  if (!open_) return fail("The DICOM database is not open.");
  // `n` is the side of a square image, and `pixels` holds n * n values.
  if (!pixels || n < 1 || n > 65535) return fail("The image to store is empty.");
  const SourceInfo source = loadSource(request.sourceSeriesPath);
  const SeriesState& series = seriesFor(request.newSeriesNumber, request.seriesDescription, false);
  // The study and frame-of-reference UIDs come from the source record's (0020,000d) and
  // (0020,0052) when present; otherwise the run UIDs from open are used, so every such image in
  // one run shares a study.
  const std::string studyUid = source.record && !source.record->attribute("0020,000d").empty()
                                   ? source.record->attribute("0020,000d")
                                   : runStudyUid_;
  const std::string frameUid = source.record && !source.record->attribute("0020,0052").empty()
                                   ? source.record->attribute("0020,0052")
                                   : runFrameUid_;

  DcmFileFormat file;
  DcmDataset& ds = *file.getDataset();
  putCommon(ds, source, request, UID_MRImageStorage, series.uid, studyUid, frameUid, "MR");

  // Geometry: the source image's, or made up from the series' spacing.
  double rowSpacing = 1.0, columnSpacing = 1.0, thickness = 0.0;
  std::array<double, 3> position{0.0, 0.0, 0.0};
  std::array<double, 6> orientation{1, 0, 0, 0, 1, 0};
  bool known = false;
  if (source.record) {
    if (source.record->rowSpacing > 0) rowSpacing = source.record->rowSpacing;
    if (source.record->columnSpacing > 0) columnSpacing = source.record->columnSpacing;
    thickness = source.record->sliceThickness;
    // orderingNumber indexes the record's per-image geometry; an index out of range or an image
    // with unknown geometry falls back below.
    if (request.orderingNumber >= 0 && std::size_t(request.orderingNumber) < source.record->images.size()) {
      const DicomImageGeometry& g = source.record->images[std::size_t(request.orderingNumber)];
      if (g.known) {
        known = true;
        position = g.position;
        orientation = g.orientation;
      }
    }
  }
  if (!known) {
    double sliceSpacing = 1.0;
    int32_t dynamics = request.fallbackDynamicCount.value_or(1);
    if (source.header) {
      if (source.header->spacingY > 0) rowSpacing = source.header->spacingY;
      if (source.header->spacingX > 0) columnSpacing = source.header->spacingX;
      if (source.header->spacingZ > 0) sliceSpacing = source.header->spacingZ;
      if (source.header->dynamicCount > 0) dynamics = source.header->dynamicCount;
    }
    if (dynamics < 1) dynamics = 1;
    if (thickness <= 0) thickness = sliceSpacing;
    // Integer division gives all dynamics of one slice the same position: ordering 7 with 3
    // dynamics and 5 mm spacing gives 7 / 3 = 2, so z = 10.
    position[2] = double(std::max(0, request.orderingNumber) / dynamics) * sliceSpacing;
  }
  const double spacing[2] = {rowSpacing, columnSpacing};
  ds.putAndInsertString(DCM_PixelSpacing, joined(spacing, 2).c_str());
  ds.putAndInsertString(DCM_ImageOrientationPatient, joined(orientation.data(), 6).c_str());
  ds.putAndInsertString(DCM_ImagePositionPatient, joined(position.data(), 3).c_str());
  ds.putAndInsertString(DCM_SliceThickness, thickness > 0 ? decimal(thickness).c_str() : "");

  // MR image module: the acquisition attributes of the source where known.
  const auto fromSource = [&](const DcmTagKey& tag, const std::string& fallback) {
    std::string value;
    if (source.record) {
      char text[16];
      std::snprintf(text, sizeof text, "%04x,%04x", unsigned(tag.getGroup()), unsigned(tag.getElement()));
      value = source.record->attribute(text);
    }
    if (!ds.tagExists(tag)) ds.putAndInsertString(tag, value.empty() ? fallback.c_str() : value.c_str());
  };
  fromSource(DCM_ScanningSequence, "RM");
  fromSource(DCM_SequenceVariant, "NONE");
  fromSource(DCM_ScanOptions, "");
  fromSource(DCM_MRAcquisitionType, "");
  fromSource(DCM_EchoTrainLength, "");
  fromSource(DCM_PatientPosition, "");
  // This replaces the two-value image type set in putCommon.
  ds.putAndInsertString(DCM_ImageType, "DERIVED\\SECONDARY\\OTHER");
  if (!ds.tagExists(DCM_RepetitionTime)) {
    ds.putAndInsertString(DCM_RepetitionTime, source.header ? decimal(source.header->repetitionTime).c_str() : "");
  }
  if (!ds.tagExists(DCM_EchoTime)) {
    ds.putAndInsertString(DCM_EchoTime, source.header ? decimal(source.header->echoTime).c_str() : "");
  }

  ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
  ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  ds.putAndInsertUint16(DCM_Rows, Uint16(n));
  ds.putAndInsertUint16(DCM_Columns, Uint16(n));
  ds.putAndInsertUint16(DCM_BitsAllocated, 16);
  ds.putAndInsertUint16(DCM_BitsStored, 16);
  ds.putAndInsertUint16(DCM_HighBit, 15);
  // A pixel representation of 1 marks the values as signed.
  ds.putAndInsertUint16(DCM_PixelRepresentation, 1);
  ds.putAndInsertString(DCM_WindowCenter, std::to_string(windowCentre).c_str());
  // A window narrower than one value is not a window: the narrowest one stands in.
  ds.putAndInsertString(DCM_WindowWidth, std::to_string(std::max<int>(1, windowWidth)).c_str());
  // The int16 bits are passed unchanged as Uint16; PixelRepresentation carries the sign.
  ds.putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(pixels), unsigned(n) * unsigned(n));

  // The image is saved to the temp path first and then copied into the series folder; `this->` is
  // needed because the local `file` hides the member.
  if (Status st = save(file, request.tempPath); !st) return fail(st.message);
  return this->file(request.tempPath, series.folder, request.newImageNumber);
}

Status DicomDatabase::storeRgb(const RgbImage& image, const DicomStoreRequest& request) {
  if (!open_) return fail("The DICOM database is not open.");
  // The pixel buffer must hold exactly width * height * 3 bytes.
  if (image.width < 1 || image.height < 1 ||
      image.rgb.size() != std::size_t(image.width) * std::size_t(image.height) * 3) {
    return fail("The screenshot to store is empty.");
  }
  const SourceInfo source = loadSource(request.sourceSeriesPath);
  const SeriesState& series = seriesFor(request.newSeriesNumber, request.seriesDescription, true);
  const std::string studyUid = source.record && !source.record->attribute("0020,000d").empty()
                                   ? source.record->attribute("0020,000d")
                                   : runStudyUid_;

  DcmFileFormat file;
  DcmDataset& ds = *file.getDataset();
  putCommon(ds, source, request, UID_SecondaryCaptureImageStorage, series.uid, studyUid, runFrameUid_, "OT");
  // A secondary capture has no frame of reference or acquisition attributes.
  for (const DcmTagKey& tag : {DCM_FrameOfReferenceUID, DCM_PositionReferenceIndicator, DCM_ScanningSequence,
                               DCM_SequenceVariant, DCM_ScanOptions, DCM_MRAcquisitionType, DCM_RepetitionTime,
                               DCM_EchoTime, DCM_EchoTrainLength, DCM_MagneticFieldStrength, DCM_ImagedNucleus}) {
    // remove detaches the element and hands it to the caller; deleting a null result for a tag
    // that is absent does nothing.
    delete ds.remove(tag);
  }
  ds.putAndInsertString(DCM_ConversionType, "WSD");
  ds.putAndInsertString(DCM_PatientOrientation, "");
  ds.putAndInsertUint16(DCM_SamplesPerPixel, 3);
  ds.putAndInsertString(DCM_PhotometricInterpretation, "RGB");
  // A planar configuration of 0 means interleaved R, G, B per pixel, the layout decodeDib
  // produces.
  ds.putAndInsertUint16(DCM_PlanarConfiguration, 0);
  ds.putAndInsertUint16(DCM_Rows, Uint16(image.height));
  ds.putAndInsertUint16(DCM_Columns, Uint16(image.width));
  ds.putAndInsertUint16(DCM_BitsAllocated, 8);
  ds.putAndInsertUint16(DCM_BitsStored, 8);
  ds.putAndInsertUint16(DCM_HighBit, 7);
  ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
  ds.putAndInsertUint8Array(DCM_PixelData, image.rgb.data(), unsigned(image.rgb.size()));

  if (Status st = save(file, request.tempPath); !st) return fail(st.message);
  return this->file(request.tempPath, series.folder, request.newImageNumber);
}

}  // namespace vorn
