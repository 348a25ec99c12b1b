#include "io/dicom/dicom_convert.h"

#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

#include "io/dicom/dicom_support.h"
#include "io/dicom/jpeg_stream.h"
#include "series/series_file.h"

namespace vorn {

namespace {

namespace fs = std::filesystem;
using dicom::text;

// Positions closer than this along the slice normal are one slice position (mm).
constexpr double kPositionTolerance = 0.01;
// How far the pixel data of a transfer syntax can expand when decoded, at most: RLE
// packs a run of 128 bytes into 2, lossless JPEG spends at least one bit on a sample,
// a baseline JPEG block of 64 samples takes at least a few bits, deflate stops at
// 1032:1; JPEG-LS run mode has no tight bound and gets deflate's.
double maxExpansion(E_TransferSyntax xfer) {
  switch (xfer) {
    case EXS_RLELossless: return 70.0;
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess14SV1: return 20.0;
    case EXS_JPEGProcess1:
    case EXS_JPEGProcess2_4: return 400.0;
    case EXS_LittleEndianImplicit:
    case EXS_LittleEndianExplicit:
    case EXS_BigEndianExplicit:
    case EXS_BigEndianImplicit: return 1.0;
    default: return 1100.0;
  }
}
// Room for the headers of tiny compressed frames.
constexpr double kExpansionSlack = 65536.0;
// Squaring an image may cost at most this many times its own pixels.
constexpr int64_t kMaxSquaringCost = 16;

// Attributes an export copies from the source study: patient, study, frame of
// reference, and the MR acquisition attributes of the MR image it writes.
const DcmTagKey kRememberedTags[] = {
    DCM_PatientName,          DCM_PatientID,           DCM_PatientBirthDate, DCM_PatientSex,
    DCM_PatientAge,           DCM_PatientWeight,       DCM_StudyInstanceUID, DCM_StudyDate,
    DCM_StudyTime,            DCM_StudyID,             DCM_AccessionNumber,  DCM_ReferringPhysicianName,
    DCM_StudyDescription,     DCM_FrameOfReferenceUID, DCM_BodyPartExamined, DCM_PatientPosition,
    DCM_ScanningSequence,     DCM_SequenceVariant,     DCM_ScanOptions,      DCM_MRAcquisitionType,
    DCM_RepetitionTime,       DCM_EchoTime,            DCM_EchoTrainLength,  DCM_MagneticFieldStrength,
    DCM_ImagedNucleus,        DCM_Manufacturer,
};

std::string tagText(const DcmTagKey& tag) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04x,%04x", unsigned(tag.getGroup()), unsigned(tag.getElement()));
  return buf;
}

std::string seriesName(const DicomSeriesEntry& entry) {
  std::string name = entry.description.empty() ? entry.seriesInstanceUid : entry.description;
  if (!entry.seriesNumber.empty()) name = entry.seriesNumber + " " + name;
  if (!entry.partLabel.empty()) name += " [" + entry.partLabel + "]";
  return "\"" + name + "\"";
}

int16_t low16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

int32_t truncateToInt32(float v) {
  if (v >= -2147483648.0f && v < 2147483648.0f) return int32_t(v);
  return std::numeric_limits<int32_t>::min();
}

// How the 16 stored bits of an image read as a number.
struct SampleFormat {
  bool isSigned = false;
  double slope = 1.0;
  double intercept = 0.0;
  double value(int16_t bits) const {
    const double raw = isSigned ? double(bits) : double(uint16_t(bits));
    return raw * slope + intercept;
  }
};

struct Geometry {
  int32_t n = 0, rows = 0, columns = 0, rowOffset = 0, columnOffset = 0;
};

// Copies one frame into its tile, reducing the stored samples to 16 bits: unsigned
// samples masked to their stored bits, signed ones sign-extended from them.
template <class Sample>
void placeFrame(const Sample* in, const Geometry& g, int bitsStored, int shift, bool isSigned, int16_t* tile) {
  const uint32_t mask = bitsStored >= 32 ? 0xffffffffu : ((1u << bitsStored) - 1u);
  const uint32_t signBit = 1u << (bitsStored - 1);
  for (int32_t r = 0; r < g.rows; ++r) {
    const Sample* src = in + int64_t(r) * g.columns;
    int16_t* dst = tile + int64_t(r + g.rowOffset) * g.n + g.columnOffset;
    for (int32_t c = 0; c < g.columns; ++c) {
      uint32_t v = (uint32_t(src[c]) >> shift) & mask;
      if (isSigned && (v & signBit)) v |= ~mask;
      dst[c] = int16_t(uint16_t(v));
    }
  }
}

// One RLE-compressed frame (one fragment): a header of 16 little-endian 32-bit words
// (the segment count, then each segment's offset), then one PackBits segment per byte of
// a sample, most significant byte first. Writes `samples` samples of `bytesPerSample`
// bytes, little-endian as the toolkit's uncompressed words on our hosts; false for
// anything that does not fit.
bool decodeRleFrame(const uint8_t* data, std::size_t size, std::size_t samples, int bytesPerSample, uint8_t* out) {
  if (size < 64) return false;
  const auto word = [&](std::size_t i) {
    return uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 | uint32_t(data[4 * i + 2]) << 16 |
           uint32_t(data[4 * i + 3]) << 24;
  };
  const uint32_t segments = word(0);
  if (segments != uint32_t(bytesPerSample)) return false;
  for (uint32_t s = 0; s < segments; ++s) {
    const std::size_t begin = word(1 + s);
    const std::size_t end = s + 1 < segments ? word(2 + s) : size;
    if (begin < 64 || begin > end || end > size) return false;
    // Byte s of a sample: the most significant first; samples stored little-endian here.
    const int byteInSample = bytesPerSample - 1 - int(s);
    std::size_t written = 0;
    std::size_t at = begin;
    while (written < samples && at < end) {
      const int8_t n = int8_t(data[at++]);
      if (n >= 0) {
        const std::size_t count = std::size_t(n) + 1;
        if (at + count > end || written + count > samples) return false;
        for (std::size_t i = 0; i < count; ++i) out[(written + i) * std::size_t(bytesPerSample) + std::size_t(byteInSample)] = data[at + i];
        at += count;
        written += count;
      } else if (n != -128) {
        const std::size_t count = std::size_t(1 - int(n));
        if (at >= end || written + count > samples) return false;
        const uint8_t value = data[at++];
        for (std::size_t i = 0; i < count; ++i) out[(written + i) * std::size_t(bytesPerSample) + std::size_t(byteInSample)] = value;
        written += count;
      }
    }
    if (written != samples) return false;
  }
  return true;
}

struct FileJob {
  int32_t file = 0;
  std::vector<std::pair<int32_t, int64_t>> frames;  // (frame, image index k)
};

std::string truncatedText(const std::string& path) { return "The DICOM file " + path + " is truncated or damaged."; }
std::string undecodableText(const std::string& path) { return "The DICOM file " + path + " cannot be decoded."; }

// What the steps of a conversion hand on: the slices in order, the tile geometry, the
// series counts and the work grouped by file.
struct ConversionPlan {
  std::array<double, 3> normal{0.0, 0.0, 1.0};
  // Slice positions along the normal, each with its images in acquisition order.
  std::vector<std::vector<const DicomImageRef*>> positions;
  Geometry g;
  int64_t sliceCount = 0;
  int64_t dynamicCount = 0;
  int64_t imageCount = 0;
  std::vector<const DicomImageRef*> ordered;  // image k = slice * D + dynamic
  std::map<int32_t, FileJob> jobs;            // frames in file order
};

// Order: slices by position along the normal of the first oriented image, the images of
// one position in acquisition order (acquisition number, instance number, time, then
// file and frame). Every position must hold the same number of images.
Status orderImages(const DicomIndex& index, const DicomSeriesEntry& entry, ConversionPlan& plan) {
  std::array<double, 3>& normal = plan.normal;
  for (const DicomImageRef& im : entry.images) {
    if (!im.hasOrientation) continue;
    const auto& o = im.orientation;
    normal = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3]};
    break;
  }
  struct Placed {
    const DicomImageRef* image;
    double distance;
  };
  std::vector<Placed> placed;
  placed.reserve(entry.images.size());
  for (const DicomImageRef& im : entry.images) {
    const double d = im.hasPosition
                         ? im.position[0] * normal[0] + im.position[1] * normal[1] + im.position[2] * normal[2]
                         : 0.0;
    placed.push_back({&im, d});
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.distance < b.distance; });

  std::vector<std::vector<const DicomImageRef*>>& positions = plan.positions;
  double lastDistance = 0.0;
  for (const Placed& p : placed) {
    if (positions.empty() || p.distance - lastDistance > kPositionTolerance) positions.emplace_back();
    positions.back().push_back(p.image);
    lastDistance = p.distance;
  }
  const auto acquisitionOrder = [&](const DicomImageRef* a, const DicomImageRef* b) {
    return std::make_tuple(a->acquisitionNumber, a->instanceNumber, a->time,
                           index.files[std::size_t(a->file)].path, a->frame) <
           std::make_tuple(b->acquisitionNumber, b->instanceNumber, b->time,
                           index.files[std::size_t(b->file)].path, b->frame);
  };
  for (auto& images : positions) std::sort(images.begin(), images.end(), acquisitionOrder);
  const std::size_t perPosition = positions.front().size();
  for (const auto& images : positions) {
    if (images.size() != perPosition) {
      return Status::failure("The series " + seriesName(entry) +
                             " cannot be converted: its slice positions hold different numbers of images (" +
                             std::to_string(perPosition) + " and " + std::to_string(images.size()) + ").");
    }
  }
  return Status::success();
}

// Geometry check: the squared tile, the series counts, and, before anything large is
// allocated, whether every file can hold its frames. Also groups the work by file.
Status checkGeometry(const DicomIndex& index, const DicomSeriesEntry& entry, ConversionPlan& plan) {
  Geometry& g = plan.g;
  g.rows = entry.rows;
  g.columns = entry.columns;
  g.n = std::max(g.rows, g.columns);
  g.rowOffset = g.columns > g.rows ? (g.columns - g.rows) / 2 : 0;
  g.columnOffset = g.rows > g.columns ? (g.rows - g.columns) / 2 : 0;
  if (int64_t(g.n) * g.n > kMaxSquaringCost * g.rows * g.columns) {
    return Status::failure("The images of the series " + seriesName(entry) + " are " + std::to_string(g.columns) +
                           " x " + std::to_string(g.rows) + " pixels, too far from square to be imported.");
  }
  plan.sliceCount = int64_t(plan.positions.size());
  plan.dynamicCount = int64_t(plan.positions.front().size());
  plan.imageCount = plan.sliceCount * plan.dynamicCount;
  const int64_t valueCount = int64_t(g.n) * g.n * plan.imageCount;
  if (valueCount * 2 > std::numeric_limits<int32_t>::max() || plan.sliceCount > std::numeric_limits<int32_t>::max() ||
      plan.dynamicCount > std::numeric_limits<int32_t>::max()) {
    return Status::failure("The series " + seriesName(entry) + " is too large for a series file.");
  }

  plan.ordered.resize(static_cast<std::size_t>(plan.imageCount));
  for (int64_t s = 0; s < plan.sliceCount; ++s) {
    for (int64_t d = 0; d < plan.dynamicCount; ++d) {
      const DicomImageRef* im = plan.positions[std::size_t(s)][std::size_t(d)];
      const int64_t k = s * plan.dynamicCount + d;
      plan.ordered[std::size_t(k)] = im;
      FileJob& job = plan.jobs[im->file];
      job.file = im->file;
      job.frames.emplace_back(im->frame, k);
    }
  }

  for (auto& [fileIndex, job] : plan.jobs) {
    const DicomFileInfo& info = index.files[std::size_t(fileIndex)];
    std::error_code ec;
    const auto size = fs::file_size(info.path, ec);
    if (ec) return Status::failure("Cannot read the DICOM file " + info.path + ".");
    const double expansion = maxExpansion(DcmXfer(info.transferSyntax.c_str()).getXfer());
    const double bound = expansion > 1.0 ? double(size) * expansion + kExpansionSlack : double(size);
    if (double(g.rows) * g.columns * info.frames > bound) return Status::failure(truncatedText(info.path));
    std::sort(job.frames.begin(), job.frames.end());
  }
  return Status::success();
}

// The JPEG family of a transfer syntax whose frames go to the toolkit's JPEG decoders.
std::optional<dicom::JpegFamily> jpegFamily(E_TransferSyntax xfer) {
  switch (xfer) {
    case EXS_JPEGProcess1:
    case EXS_JPEGProcess2_4:
      return dicom::JpegFamily::dct;
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess14SV1:
      return dicom::JpegFamily::lossless;
    case EXS_JPEGLSLossless:
    case EXS_JPEGLSLossy:
      return dicom::JpegFamily::jpegLs;
    default:
      return std::nullopt;
  }
}

// Where the frames of one file go, and how their samples are laid out.
struct FrameSink {
  const ConversionPlan& plan;
  Series& series;
  std::vector<SampleFormat>& formats;
  const DicomProgress& progress;
  int64_t& done;
  long bitsAllocated = 0;
  long bitsStored = 0;
  int shift = 0;
  bool isSigned = false;

  void place(const void* frame, int64_t k) {
    int16_t* tile = series.image(k);
    if (bitsAllocated == 16) {
      placeFrame(static_cast<const uint16_t*>(frame), plan.g, int(bitsStored), shift, isSigned, tile);
    } else {
      placeFrame(static_cast<const uint8_t*>(frame), plan.g, int(bitsStored), shift, isSigned, tile);
    }
    const DicomImageRef* im = plan.ordered[std::size_t(k)];
    formats[std::size_t(k)] = {isSigned, im->rescaleSlope, im->rescaleIntercept};
    if (progress) progress(++done, plan.imageCount);
  }
};

// Decode: the frames of an encapsulated pixel data element (RLE by our own decoder, the
// JPEG families after our walk over their streams, by the toolkit's decoders).
Status decodeEncapsulated(DcmDataset& ds, DcmPixelData& pixelData, E_TransferSyntax xferId, const DicomFileInfo& info,
                          const FileJob& job, std::size_t frameBytes, std::size_t bytesPerSample, FrameSink& sink,
                          std::vector<uint8_t>& frameBuffer) {
  const std::string& path = info.path;
  DcmPixelSequence* sequence = nullptr;
  if (pixelData.getEncapsulatedRepresentation(xferId, nullptr, sequence).bad() || !sequence) {
    return Status::failure(truncatedText(path));
  }
  std::error_code ec;
  const double fileSize = double(fs::file_size(path, ec));
  double encapsulated = 0.0;
  for (unsigned long i = 0; i < sequence->card(); ++i) {
    DcmPixelItem* item = nullptr;
    if (sequence->getItem(item, i).bad() || !item) return Status::failure(truncatedText(path));
    encapsulated += double(item->getLength());
  }
  if (encapsulated > fileSize ||
      double(frameBytes) * double(info.frames) > encapsulated * maxExpansion(xferId) + kExpansionSlack) {
    return Status::failure(truncatedText(path));
  }
  if (const auto family = jpegFamily(xferId)) {
    std::vector<dicom::JpegFragment> fragments;
    for (unsigned long i = 1; i < sequence->card(); ++i) {
      DcmPixelItem* item = nullptr;
      Uint8* bytes = nullptr;
      if (sequence->getItem(item, i).bad() || !item) return Status::failure(truncatedText(path));
      if (item->getLength() > 0 && (item->getUint8Array(bytes).bad() || !bytes)) {
        return Status::failure(truncatedText(path));
      }
      fragments.push_back({bytes, item->getLength()});
    }
    if (const std::string problem = dicom::checkJpegStreams(fragments, *family); !problem.empty()) {
      return Status::failure("The DICOM file " + path + " cannot be decoded: its JPEG data has " + problem + ".");
    }
  }
  const long rows = sink.plan.g.rows;
  const long columns = sink.plan.g.columns;
  frameBuffer.assign(frameBytes + (frameBytes & 1), 0);
  Uint32 startFragment = 0;
  int32_t decodedUpTo = -1;
  for (const auto& [frame, k] : job.frames) {
    if (xferId == EXS_RLELossless) {
      // Our own RLE decoder: every read and write is checked against the fragment and
      // the frame (the toolkit's trusts the segment offsets of the header).
      DcmPixelItem* fragment = nullptr;
      Uint8* bytes = nullptr;
      if (sequence->getItem(fragment, unsigned(frame) + 1).bad() || !fragment || fragment->getUint8Array(bytes).bad() ||
          !bytes ||
          !decodeRleFrame(bytes, fragment->getLength(), std::size_t(rows) * std::size_t(columns), int(bytesPerSample),
                          frameBuffer.data())) {
        return Status::failure(undecodableText(path));
      }
      sink.place(frameBuffer.data(), k);
      continue;
    }
    // Frames are decoded in increasing order so that the fragment position carries on.
    if (frame <= decodedUpTo) startFragment = 0;
    OFString colourModel;
    if (pixelData
            .getUncompressedFrame(&ds, Uint32(frame), startFragment, frameBuffer.data(), Uint32(frameBuffer.size()),
                                  colourModel)
            .bad()) {
      return Status::failure(undecodableText(path));
    }
    decodedUpTo = frame;
    sink.place(frameBuffer.data(), k);
  }
  return Status::success();
}

// Decode: the frames of native (uncompressed, possibly deflated) pixel data.
Status copyNative(DcmPixelData& pixelData, E_TransferSyntax xferId, const DicomFileInfo& info, const FileJob& job,
                  std::size_t frameBytes, FrameSink& sink) {
  const std::string& path = info.path;
  std::error_code ec;
  const double fileSize = double(fs::file_size(path, ec));
  const double length = double(pixelData.getLength());
  const bool deflated = xferId == EXS_DeflatedLittleEndianExplicit;
  if ((!deflated && length > fileSize) || length < double(frameBytes) * double(info.frames)) {
    return Status::failure(truncatedText(path));
  }
  const void* all = nullptr;
  if (sink.bitsAllocated == 16) {
    Uint16* words = nullptr;
    if (pixelData.getUint16Array(words).bad() || !words) return Status::failure(truncatedText(path));
    all = words;
  } else {
    Uint8* bytes = nullptr;
    if (pixelData.getUint8Array(bytes).bad() || !bytes) return Status::failure(truncatedText(path));
    all = bytes;
  }
  for (const auto& [frame, k] : job.frames)
    sink.place(static_cast<const uint8_t*>(all) + std::size_t(frame) * frameBytes, k);
  return Status::success();
}

// Decode: one loaded file's frames into their tiles, after checking that its samples are
// grey-scale, 8 or 16 bits, of the series' matrix, in a syntax we can decode.
Status decodeFile(DcmDataset& ds, const DicomFileInfo& info, const FileJob& job, FrameSink& sink,
                  std::vector<uint8_t>& frameBuffer) {
  const std::string& path = info.path;
  const E_TransferSyntax xferId = ds.getOriginalXfer();
  if (!dicom::canDecode(xferId)) {
    std::string uid = info.transferSyntax;
    if (uid.empty()) uid = DcmXfer(xferId).getXferID();
    return Status::failure(dicom::unsupportedSyntaxText(uid));
  }
  const long samples = dicom::integer(ds, DCM_SamplesPerPixel).value_or(1);
  const std::string photometric = text(ds, DCM_PhotometricInterpretation);
  if (samples != 1 || (!photometric.empty() && photometric.rfind("MONOCHROME", 0) != 0)) {
    return Status::failure("The DICOM file " + path + " holds a colour image (" + photometric +
                           "); only grey-scale images can be imported.");
  }
  const long bitsAllocated = dicom::integer(ds, DCM_BitsAllocated).value_or(0);
  const long bitsStored = dicom::integer(ds, DCM_BitsStored).value_or(bitsAllocated);
  const long highBit = dicom::integer(ds, DCM_HighBit).value_or(bitsStored - 1);
  if ((bitsAllocated != 8 && bitsAllocated != 16) || bitsStored < 1 || bitsStored > bitsAllocated ||
      highBit < bitsStored - 1 || highBit >= bitsAllocated) {
    return Status::failure("The DICOM file " + path + " has " + std::to_string(bitsAllocated) +
                           " bits per sample; only 8 and 16 bits can be imported.");
  }
  sink.bitsAllocated = bitsAllocated;
  sink.bitsStored = bitsStored;
  sink.shift = int(highBit + 1 - bitsStored);
  sink.isSigned = dicom::integer(ds, DCM_PixelRepresentation).value_or(0) == 1;
  const long rows = dicom::integer(ds, DCM_Rows).value_or(0);
  const long columns = dicom::integer(ds, DCM_Columns).value_or(0);
  if (rows != sink.plan.g.rows || columns != sink.plan.g.columns) return Status::failure(truncatedText(path));

  DcmElement* element = nullptr;
  if (ds.findAndGetElement(DCM_PixelData, element).bad() || !element) return Status::failure(truncatedText(path));
  auto* pixelData = dynamic_cast<DcmPixelData*>(element);
  if (!pixelData) return Status::failure(truncatedText(path));
  const std::size_t bytesPerSample = std::size_t(bitsAllocated / 8);
  const std::size_t frameBytes = std::size_t(rows) * std::size_t(columns) * bytesPerSample;
  if (DcmXfer(xferId).isEncapsulated()) {
    return decodeEncapsulated(ds, *pixelData, xferId, info, job, frameBytes, bytesPerSample, sink, frameBuffer);
  }
  return copyNative(*pixelData, xferId, info, job, frameBytes, sink);
}

// Header: the series file's header fields and the remembered attributes from the first
// image's file.
void readHeader(DcmDataset& ds, const ConversionPlan& plan, DicomConversion& out) {
  Series& series = out.series;
  const Geometry& g = plan.g;
  const std::string name = dicomPersonName(text(ds, DCM_PatientName));
  setFieldText(series.patientName, name);
  const std::string birth = text(ds, DCM_PatientBirthDate);
  if (birth.size() >= 8) {
    series.birthDate = {std::atoi(birth.substr(0, 4).c_str()), std::atoi(birth.substr(4, 2).c_str()),
                        std::atoi(birth.substr(6, 2).c_str())};
  }
  std::string date = text(ds, DCM_StudyDate);
  std::string time = text(ds, DCM_StudyTime);
  if (date.empty()) date = text(ds, DCM_SeriesDate);
  if (time.empty()) time = text(ds, DCM_SeriesTime);
  if (date.size() >= 8) {
    series.examDate = {std::atoi(date.substr(6, 2).c_str()), std::atoi(date.substr(4, 2).c_str()),
                       std::atoi(date.substr(0, 4).c_str())};
  }
  const double seconds = dicom::secondsOfDay(time);
  if (seconds >= 0) {
    series.examHour = int32_t(seconds / 3600);
    series.examMinute = int32_t(std::fmod(seconds, 3600.0) / 60);
    series.examTimeExtra = int32_t(std::fmod(seconds, 60.0));
  }
  series.repetitionTime = float(dicom::number(ds, DCM_RepetitionTime, 0, true).value_or(0.0));
  series.echoTime = float(dicom::number(ds, DCM_EchoTime, 0, true)
                              .value_or(dicom::number(ds, DCM_EffectiveEchoTime, 0, true).value_or(0.0)));
  std::vector<double> spacing = dicom::numbers(ds, DCM_PixelSpacing, 2, true);
  if (spacing.size() == 2) {
    series.spacingY = float(spacing[0]);
    series.spacingX = float(spacing[1]);
    out.source.rowSpacing = spacing[0];
    out.source.columnSpacing = spacing[1];
    char fov[16];
    std::snprintf(fov, sizeof fov, "%d", int(std::min(999.0, std::lround(spacing[1] * g.columns) * 1.0)));
    setFieldText(series.fovText, fov);
  }
  const std::string thickness = text(ds, DCM_SliceThickness, 0, true);
  setFieldText(series.slText, thickness);
  out.source.sliceThickness = std::strtod(thickness.c_str(), nullptr);
  double between = dicom::number(ds, DCM_SpacingBetweenSlices, 0, true).value_or(out.source.sliceThickness);
  const auto& positions = plan.positions;
  if (plan.sliceCount > 1 && positions[0].front()->hasPosition && positions[1].front()->hasPosition) {
    const auto& a = positions[0].front()->position;
    const auto& b = positions[1].front()->position;
    const auto& normal = plan.normal;
    between = std::fabs((b[0] - a[0]) * normal[0] + (b[1] - a[1]) * normal[1] + (b[2] - a[2]) * normal[2]);
  }
  series.spacingZ = float(between);
  for (const DcmTagKey& tag : kRememberedTags) {
    if (!ds.tagExists(tag)) continue;
    out.source.attributes.emplace_back(tagText(tag), text(ds, tag));
  }
}

// Rescale: values with slope and intercept applied, rounded when they fit 16 bits,
// otherwise scaled as the NIfTI import scales floating-point data. Returns the scale.
float applyRescale(const Geometry& g, const std::vector<SampleFormat>& formats, Series& series) {
  const int64_t imageCount = int64_t(formats.size());
  float scale = 1.0f;
  bool identity = true;
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (int64_t k = 0; k < imageCount; ++k) {
    const SampleFormat& f = formats[std::size_t(k)];
    if (f.isSigned || f.slope != 1.0 || f.intercept != 0.0) identity = false;
    const int16_t* tile = series.image(k);
    for (int32_t r = 0; r < g.rows; ++r) {
      const int16_t* row = tile + int64_t(r + g.rowOffset) * g.n + g.columnOffset;
      for (int32_t c = 0; c < g.columns; ++c) {
        const double v = f.value(row[c]);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
  }
  const bool fits = lo >= -32768.0 && hi <= 32767.0;
  if (identity && fits) return scale;
  if (!fits) {
    const float s = float(10000.0 / double(float(hi - lo)));
    scale = std::isfinite(s) ? s : 1.0f;
  }
  for (int64_t k = 0; k < imageCount; ++k) {
    const SampleFormat& f = formats[std::size_t(k)];
    int16_t* tile = series.image(k);
    for (int32_t r = 0; r < g.rows; ++r) {
      int16_t* row = tile + int64_t(r + g.rowOffset) * g.n + g.columnOffset;
      for (int32_t c = 0; c < g.columns; ++c) {
        const double v = f.value(row[c]);
        row[c] = fits ? int16_t(std::lround(v)) : low16(truncateToInt32(float(v) * scale));
      }
    }
  }
  return scale;
}

// The series' mosaic layout and range, and the geometry of every image for a later export.
void finishConversion(const DicomSeriesEntry& entry, const ConversionPlan& plan, DicomConversion& out) {
  Series& series = out.series;
  series.fitMosaicLayout();
  series.recomputeRange();

  const Geometry& g = plan.g;
  out.source.seriesInstanceUid = entry.seriesInstanceUid;
  out.source.seriesKey = entry.key;
  out.source.images.resize(std::size_t(plan.imageCount));
  for (int64_t k = 0; k < plan.imageCount; ++k) {
    const DicomImageRef* im = plan.ordered[std::size_t(k)];
    DicomImageGeometry& geo = out.source.images[std::size_t(k)];
    if (!im->hasPosition || !im->hasOrientation) continue;
    geo.known = true;
    geo.orientation = im->orientation;
    // The squared tile's top-left pixel lies offset rows and columns before the image's.
    for (int i = 0; i < 3; ++i) {
      geo.position[std::size_t(i)] = im->position[std::size_t(i)] -
                                     g.columnOffset * out.source.columnSpacing * im->orientation[std::size_t(i)] -
                                     g.rowOffset * out.source.rowSpacing * im->orientation[std::size_t(3 + i)];
    }
  }
}

}  // namespace

Expected<DicomConversion> convertDicomSeries(const DicomIndex& index, const DicomSeriesEntry& entry,
                                             const DicomProgress& progress, const std::atomic<bool>* stop) {
  using Result = Expected<DicomConversion>;
  dicom::initialiseToolkit();
  if (entry.images.empty()) return Result::failure("The series " + seriesName(entry) + " holds no images.");
  if (entry.mosaic) {
    return Result::failure("The series " + seriesName(entry) +
                           " holds Siemens mosaic images, which cannot be imported.");
  }

  ConversionPlan plan;
  if (Status st = orderImages(index, entry, plan); !st) return Result::failure(st.message);
  if (Status st = checkGeometry(index, entry, plan); !st) return Result::failure(st.message);

  DicomConversion out;
  Series& series = out.series;
  series = newSeries(plan.g.n, int32_t(plan.sliceCount), int32_t(plan.dynamicCount));
  series.pixels.assign(std::size_t(int64_t(plan.g.n) * plan.g.n * plan.imageCount), 0);
  std::vector<SampleFormat> formats(static_cast<std::size_t>(plan.imageCount));

  const int32_t firstFile = plan.ordered.front()->file;
  int64_t done = 0;
  std::vector<uint8_t> frameBuffer;
  for (const auto& [fileIndex, job] : plan.jobs) {
    if (stop && stop->load()) return Result::failure(kDicomConversionCancelled);
    const DicomFileInfo& info = index.files[std::size_t(fileIndex)];
    DcmFileFormat file;
    if (!dicom::deflatedDatasetIsSound(info.path) ||
        file.loadFile(info.path.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).bad()) {
      return Result::failure(truncatedText(info.path));
    }
    DcmDataset& ds = *file.getDataset();
    FrameSink sink{plan, series, formats, progress, done};
    if (Status st = decodeFile(ds, info, job, sink, frameBuffer); !st) return Result::failure(st.message);
    if (fileIndex == firstFile) readHeader(ds, plan, out);
  }

  out.scale = applyRescale(plan.g, formats, series);
  finishConversion(entry, plan, out);
  return out;
}

namespace {
std::string safeName(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    const bool keep = std::isalnum(c) || c == '-' || c == '_' || c == '.';
    out += keep ? char(c) : '_';
  }
  // No leading dots (hidden files) and no runs of '_'.
  std::string squeezed;
  for (char c : out) {
    if (c == '_' && !squeezed.empty() && squeezed.back() == '_') continue;
    squeezed += c;
  }
  while (!squeezed.empty() && (squeezed.front() == '.' || squeezed.front() == '_')) squeezed.erase(0, 1);
  while (!squeezed.empty() && squeezed.back() == '_') squeezed.pop_back();
  return squeezed;
}
}  // namespace

std::string dicomSeriesFileName(const DicomPatientEntry& patient, const DicomSeriesEntry& series) {
  std::string name = safeName(dicomPersonName(patient.name));
  if (name.empty()) name = "patient";
  name += "-" + (series.seriesNumber.empty() ? std::string("0") : safeName(series.seriesNumber));
  const std::string description = safeName(series.description);
  if (!description.empty()) name += "-" + description;
  if (series.part > 0) name += "-part" + std::to_string(series.part);
  if (name.size() > 120) name.resize(120);
  return name + ".img";
}

std::string dicomSeriesOutputPath(const std::string& folder, const DicomPatientEntry& patient,
                                  const DicomSeriesEntry& series) {
  const std::string file = dicomSeriesFileName(patient, series);
  const std::string stem = file.substr(0, file.size() - 4);
  for (int i = 1;; ++i) {
    const std::string name = i == 1 ? file : stem + "-" + std::to_string(i) + ".img";
    const std::string path = (fs::path(folder) / name).string();
    std::error_code ec;
    if (!fs::exists(path, ec)) return path;
    const auto record = readDicomSource(path);
    if (record && record->seriesKey == series.key && record->seriesInstanceUid == series.seriesInstanceUid) {
      return path;  // the same series converted again
    }
  }
}

Status writeDicomConversion(const std::string& path, const DicomConversion& conversion) {
  if (Status st = writeSeriesFileZeroPadded(path, conversion.series); !st) return st;
  return writeDicomSource(path, conversion.source);
}

}  // namespace vorn
