/*
 * Writes DICOM test files with DCMTK from an MrImage description: classic single-frame MR images
 * in a chosen transfer syntax, multi-frame enhanced MR files, and a file holding one fixed
 * encapsulated fragment. It can also read back or replace the encapsulated pixel fragments of an
 * existing file. Each writer first fills the shared patient, study, series and pixel-format
 * attributes through putCommon, then adds geometry and pixels. save converts the pixel data into
 * the representation a compressed syntax needs before writing. Failures are reported as gtest
 * assertions, which end the helper they occur in rather than throwing.
 */
#include "dicom_files.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcrlerp.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpeg/djrploss.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>
#include <dcmtk/oflog/oflog.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

namespace vorn::test {

namespace {

// call_once runs the codec registration and the logger shutdown a single time per process, however
// many helpers call it first. The JPEG, RLE and JPEG-LS encoders must be registered before
// chooseRepresentation can convert to those syntaxes.
void registerEncoders() {
  static std::once_flag once;
  std::call_once(once, [] {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    DJEncoderRegistration::registerCodecs();
    DcmRLEEncoderRegistration::registerCodecs();
    DJLSEncoderRegistration::registerCodecs();
  });
}

// Formats n values with %g and joins them with backslashes, the DICOM multi-value separator, so
// {0, 0, 5} gives 0\0\5.
std::string joined(const double* v, int n) {
  std::string s;
  char buf[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%g", v[i]);
    if (i) s += '\\';
    s += buf;
  }
  return s;
}

void putCommon(DcmDataset& ds, const MrImage& im) {
  ds.putAndInsertString(DCM_SOPClassUID, UID_MRImageStorage);
  // The instance UID is the series UID, a dot and the instance number. Two images of one series
  // therefore get distinct UIDs only when their instance numbers differ.
  ds.putAndInsertString(DCM_SOPInstanceUID, (im.seriesUid + "." + std::to_string(im.instanceNumber)).c_str());
  ds.putAndInsertString(DCM_PatientName, im.patientName.c_str());
  ds.putAndInsertString(DCM_PatientID, im.patientId.c_str());
  ds.putAndInsertString(DCM_PatientBirthDate, im.birthDate.c_str());
  ds.putAndInsertString(DCM_PatientSex, "F");
  ds.putAndInsertString(DCM_StudyInstanceUID, im.studyUid.c_str());
  ds.putAndInsertString(DCM_StudyDate, im.studyDate.c_str());
  ds.putAndInsertString(DCM_StudyTime, im.studyTime.c_str());
  ds.putAndInsertString(DCM_StudyDescription, im.studyDescription.c_str());
  ds.putAndInsertString(DCM_StudyID, "1");
  ds.putAndInsertString(DCM_SeriesInstanceUID, im.seriesUid.c_str());
  ds.putAndInsertString(DCM_SeriesNumber, im.seriesNumber.c_str());
  ds.putAndInsertString(DCM_SeriesDescription, im.seriesDescription.c_str());
  ds.putAndInsertString(DCM_Modality, im.modality.c_str());
  // The frame of reference is derived from the study UID, so images of one study share it.
  ds.putAndInsertString(DCM_FrameOfReferenceUID, (im.studyUid + ".99").c_str());
  ds.putAndInsertString(DCM_InstanceNumber, std::to_string(im.instanceNumber).c_str());
  ds.putAndInsertString(DCM_AcquisitionNumber, std::to_string(im.acquisitionNumber).c_str());
  if (!im.acquisitionTime.empty()) ds.putAndInsertString(DCM_AcquisitionTime, im.acquisitionTime.c_str());
  ds.putAndInsertString(DCM_ImageType, im.mosaic ? "ORIGINAL\\PRIMARY\\M\\ND\\MOSAIC" : "ORIGINAL\\PRIMARY\\M");
  ds.putAndInsertString(DCM_ScanningSequence, "GR");
  ds.putAndInsertString(DCM_SequenceVariant, "NONE");
  ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
  ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  ds.putAndInsertUint16(DCM_Rows, Uint16(im.rows));
  ds.putAndInsertUint16(DCM_Columns, Uint16(im.columns));
  ds.putAndInsertUint16(DCM_BitsAllocated, Uint16(im.bitsAllocated));
  ds.putAndInsertUint16(DCM_BitsStored, Uint16(im.bitsStored));
  // The high bit is one below the stored bits, so 12 stored bits give 11.
  ds.putAndInsertUint16(DCM_HighBit, Uint16(im.bitsStored - 1));
  ds.putAndInsertUint16(DCM_PixelRepresentation, im.isSigned ? 1 : 0);
  // Rescale attributes are written only with a slope. A missing intercept then becomes "0".
  if (!im.slope.empty()) {
    ds.putAndInsertString(DCM_RescaleSlope, im.slope.c_str());
    ds.putAndInsertString(DCM_RescaleIntercept, im.intercept.empty() ? "0" : im.intercept.c_str());
  }
}

void putClassicGeometry(DcmDataset& ds, const MrImage& im) {
  // With withGeometry off, position, orientation, spacing, thickness and timing are all left out.
  if (!im.withGeometry) return;
  ds.putAndInsertString(DCM_ImagePositionPatient, joined(im.position.data(), 3).c_str());
  ds.putAndInsertString(DCM_ImageOrientationPatient, joined(im.orientation.data(), 6).c_str());
  ds.putAndInsertString(DCM_PixelSpacing, im.pixelSpacing.c_str());
  ds.putAndInsertString(DCM_SliceThickness, im.sliceThickness.c_str());
  ds.putAndInsertString(DCM_RepetitionTime, im.repetitionTime.c_str());
  ds.putAndInsertString(DCM_EchoTime, im.echoTime.c_str());
}

void putPixels(DcmDataset& ds, const MrImage& im, const std::vector<int32_t>& values) {
  // 8-bit images keep the low byte of each value. Otherwise each value passes through uint32_t to
  // 16 bits, so -1 is stored as 65535 and reads back as negative only when PixelRepresentation
  // marks the image signed.
  if (im.bitsAllocated == 8) {
    std::vector<Uint8> bytes(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) bytes[i] = Uint8(values[i]);
    ds.putAndInsertUint8Array(DCM_PixelData, bytes.data(), unsigned(bytes.size()));
  } else {
    std::vector<Uint16> words(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) words[i] = Uint16(uint32_t(values[i]));
    ds.putAndInsertUint16Array(DCM_PixelData, words.data(), unsigned(words.size()));
  }
}

void save(DcmFileFormat& file, const std::string& path, Syntax syntax) {
  registerEncoders();
  DcmDataset& ds = *file.getDataset();
  E_TransferSyntax xfer = EXS_LittleEndianExplicit;
  OFCondition status = EC_Normal;
  // Uncompressed syntaxes only select the target. Compressed ones first convert the pixel data
  // with chooseRepresentation, using lossless RLE, JPEG lossless, JPEG-LS, or baseline JPEG with
  // the parameter 100.
  switch (syntax) {
    case Syntax::implicitLittle: xfer = EXS_LittleEndianImplicit; break;
    case Syntax::explicitLittle: xfer = EXS_LittleEndianExplicit; break;
    case Syntax::explicitBig: xfer = EXS_BigEndianExplicit; break;
    case Syntax::deflated: xfer = EXS_DeflatedLittleEndianExplicit; break;
    case Syntax::rle: {
      xfer = EXS_RLELossless;
      DcmRLERepresentationParameter p;
      status = ds.chooseRepresentation(xfer, &p);
      break;
    }
    case Syntax::jpegLossless: {
      xfer = EXS_JPEGProcess14SV1;
      DJ_RPLossless p;
      status = ds.chooseRepresentation(xfer, &p);
      break;
    }
    case Syntax::jpegLs: {
      xfer = EXS_JPEGLSLossless;
      DJLSRepresentationParameter p;
      status = ds.chooseRepresentation(xfer, &p);
      break;
    }
    case Syntax::jpegBaseline: {
      xfer = EXS_JPEGProcess1;
      DJ_RPLossy p(100);
      status = ds.chooseRepresentation(xfer, &p);
      break;
    }
  }
  ASSERT_TRUE(status.good()) << status.text();
  // Checking canWriteXfer before saving stops the test when the dataset cannot be written in the
  // chosen syntax.
  ASSERT_TRUE(ds.canWriteXfer(xfer));
  status = file.saveFile(path.c_str(), xfer);
  ASSERT_TRUE(status.good()) << path << ": " << status.text();
}

}  // namespace

// Returns count consecutive values starting at base: ramp(3, 100) is 100, 101, 102.
std::vector<int32_t> ramp(int count, int32_t base) {
  std::vector<int32_t> v(std::size_t(count), 0);
  for (int i = 0; i < count; ++i) v[std::size_t(i)] = base + i;
  return v;
}

void writeMrImage(const std::string& path, const MrImage& im, Syntax syntax) {
  DcmFileFormat file;
  DcmDataset& ds = *file.getDataset();
  putCommon(ds, im);
  putClassicGeometry(ds, im);
  if (im.mosaic) ds.putAndInsertUint16(DcmTagKey(0x0019, 0x100a), 4);
  // Without explicit pixels, the image is filled with rows x columns ramp values starting at 100.
  putPixels(ds, im, im.pixels.empty() ? ramp(im.rows * im.columns, 100) : im.pixels);
  save(file, path, syntax);
}

// Orientation, spacing, thickness and repetition time go once into the shared functional groups.
// Each frame's position and acquisition date-time go into its own per-frame item. The frames'
// pixels are concatenated in frame order into one pixel data element, whose rows and columns come
// from common.
void writeEnhancedMr(const std::string& path, const MrImage& common, const std::vector<EnhancedFrame>& frames) {
  DcmFileFormat file;
  DcmDataset& ds = *file.getDataset();
  putCommon(ds, common);
  // This replaces the classic MR SOP class that putCommon wrote.
  ds.putAndInsertString(DCM_SOPClassUID, UID_EnhancedMRImageStorage);
  ds.putAndInsertString(DCM_NumberOfFrames, std::to_string(frames.size()).c_str());
  DcmItem* shared = nullptr;
  // Index 0 creates the sequence together with its first item if they are missing. g is then
  // reused for each nested item in turn.
  ds.findOrCreateSequenceItem(DCM_SharedFunctionalGroupsSequence, shared, 0);
  DcmItem* g = nullptr;
  shared->findOrCreateSequenceItem(DCM_PlaneOrientationSequence, g, 0);
  g->putAndInsertString(DCM_ImageOrientationPatient, joined(common.orientation.data(), 6).c_str());
  shared->findOrCreateSequenceItem(DCM_PixelMeasuresSequence, g, 0);
  g->putAndInsertString(DCM_PixelSpacing, common.pixelSpacing.c_str());
  g->putAndInsertString(DCM_SliceThickness, common.sliceThickness.c_str());
  shared->findOrCreateSequenceItem(DCM_MRTimingAndRelatedParametersSequence, g, 0);
  g->putAndInsertString(DCM_RepetitionTime, common.repetitionTime.c_str());
  std::vector<int32_t> all;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    DcmItem* item = nullptr;
    ds.findOrCreateSequenceItem(DCM_PerFrameFunctionalGroupsSequence, item, long(f));
    item->findOrCreateSequenceItem(DCM_PlanePositionSequence, g, 0);
    g->putAndInsertString(DCM_ImagePositionPatient, joined(frames[f].position.data(), 3).c_str());
    item->findOrCreateSequenceItem(DCM_FrameContentSequence, g, 0);
    g->putAndInsertString(DCM_FrameAcquisitionDateTime, frames[f].acquisitionDateTime.c_str());
    all.insert(all.end(), frames[f].pixels.begin(), frames[f].pixels.end());
  }
  putPixels(ds, common, all);
  save(file, path, Syntax::explicitLittle);
}

// Builds the encapsulated pixel data by hand: an empty offset-table item followed by one 8-byte
// fragment, declared as already in a JPEG 2000 syntax so no codec is involved. Once inserted, the
// items belong to their containers. The file is saved directly rather than through save, since no
// conversion is wanted.
void writeJpeg2000Image(const std::string& path, const MrImage& im) {
  DcmFileFormat file;
  DcmDataset& ds = *file.getDataset();
  putCommon(ds, im);
  putClassicGeometry(ds, im);
  auto* pixelData = new DcmPixelData(DCM_PixelData);
  auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
  sequence->insert(new DcmPixelItem(DCM_PixelItemTag));  // empty offset table
  auto* fragment = new DcmPixelItem(DCM_PixelItemTag);
  const Uint8 opaque[8] = {0xff, 0x4f, 0xff, 0x51, 0, 0, 0, 0};
  fragment->putUint8Array(opaque, 8);
  sequence->insert(fragment);
  pixelData->putOriginalRepresentation(EXS_JPEG2000LosslessOnly, nullptr, sequence);
  ds.insert(pixelData);
  const OFCondition status = file.saveFile(path.c_str(), EXS_JPEG2000LosslessOnly);
  ASSERT_TRUE(status.good()) << status.text();
}

// Returns the fragments in the file's original syntax and skips item 0, the offset table. If the
// file has no encapsulated pixel data, the expectation fails and the result is empty.
std::vector<std::vector<uint8_t>> pixelFragments(const std::string& path) {
  registerEncoders();
  DcmFileFormat file;
  EXPECT_TRUE(file.loadFile(path.c_str()).good());
  DcmDataset& ds = *file.getDataset();
  DcmElement* element = nullptr;
  EXPECT_TRUE(ds.findAndGetElement(DCM_PixelData, element).good());
  DcmPixelSequence* sequence = nullptr;
  auto* pixelData = dynamic_cast<DcmPixelData*>(element);
  EXPECT_TRUE(pixelData && pixelData->getEncapsulatedRepresentation(ds.getOriginalXfer(), nullptr, sequence).good());
  std::vector<std::vector<uint8_t>> out;
  for (unsigned long i = 1; sequence && i < sequence->card(); ++i) {
    DcmPixelItem* item = nullptr;
    Uint8* bytes = nullptr;
    sequence->getItem(item, i);
    item->getUint8Array(bytes);
    out.emplace_back(bytes, bytes + item->getLength());
  }
  return out;
}

void replacePixelFragment(const std::string& path, std::size_t index, const std::vector<uint8_t>& bytes) {
  registerEncoders();
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(path.c_str()).good());
  DcmDataset& ds = *file.getDataset();
  const E_TransferSyntax xfer = ds.getOriginalXfer();
  DcmElement* element = nullptr;
  ASSERT_TRUE(ds.findAndGetElement(DCM_PixelData, element).good());
  DcmPixelSequence* sequence = nullptr;
  auto* pixelData = dynamic_cast<DcmPixelData*>(element);
  ASSERT_TRUE(pixelData && pixelData->getEncapsulatedRepresentation(xfer, nullptr, sequence).good());
  DcmPixelItem* item = nullptr;
  // index counts fragments from 0, so item index + 1 steps past the offset table.
  ASSERT_TRUE(sequence->getItem(item, unsigned(index + 1)).good());
  // Fragments hold an even number of bytes.
  std::vector<uint8_t> even = bytes;
  // A 5-byte replacement, for example, is padded with one zero byte to 6 before the file is saved
  // back in its original syntax.
  if (even.size() % 2) even.push_back(0);
  ASSERT_TRUE(item->putUint8Array(even.data(), unsigned(even.size())).good());
  ASSERT_TRUE(file.saveFile(path.c_str(), xfer).good());
}

}  // namespace vorn::test
