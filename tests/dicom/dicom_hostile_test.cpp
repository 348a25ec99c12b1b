// Hostile and anonymised DICOM files: JPEG streams whose marker structure would send a
// decoder's scan round forever, a deflated data set whose element claims a gigabyte, and
// files without Study and Series Instance UIDs.
//
// With VORN_WRITE_SEEDS=FOLDER the hostile files are also copied there (the fuzz corpus
// fuzz/corpus/dicom_file/ holds them).

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>

#include "dicom_files.h"
#include "io/dicom/dicom_convert.h"
#include "io/dicom/dicom_index.h"
#include "io/dicom/jpeg_stream.h"
#include "support/test_support.h"

// The largest single allocation of this test program since it was last reset: indexing a
// file must never ask for what a damaged length claims.
namespace {
std::atomic<std::size_t> largestAllocation{0};
}  // namespace

void* operator new(std::size_t size) {
  std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
  while (size > seen && !largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// GCC takes the malloc/free pair of a replaced operator new and delete for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace vorn {
namespace {

namespace fs = std::filesystem;
using dicom::JpegFamily;
using test::MrImage;
using test::Syntax;
using test::TempDir;

void keepAsSeed(const std::string& path, const std::string& name) {
  if (const char* folder = std::getenv("VORN_WRITE_SEEDS")) {
    fs::copy_file(path, fs::path(folder) / name, fs::copy_options::overwrite_existing);
  }
}

DicomIndex indexOf(const TempDir& dir) {
  Expected<DicomIndex> index = indexDicomFolder(dir.path().string());
  EXPECT_TRUE(index) << index.message();
  return index ? std::move(index.value()) : DicomIndex{};
}

// ---------------------------------------------------------------------------
// JPEG streams

using Bytes = std::vector<uint8_t>;

// A JPEG stream's header segments up to the first scan: the position of each marker's
// 0xFF, the marker and the segment length.
struct Segment {
  std::size_t at;
  uint8_t marker;
  std::size_t length;
};
std::vector<Segment> headerSegments(const Bytes& s) {
  std::vector<Segment> out;
  std::size_t at = 2;
  while (at + 4 <= s.size() && s[at] == 0xff) {
    out.push_back({at, s[at + 1], std::size_t(s[at + 2]) << 8 | s[at + 3]});
    if (s[at + 1] == 0xda) break;
    at += 2 + out.back().length;
  }
  return out;
}

// The one fragment of an 8 x 8 image written in `syntax`.
Bytes writtenStream(Syntax syntax) {
  TempDir dir;
  MrImage im;
  im.rows = 8;
  im.columns = 8;
  if (syntax == Syntax::jpegBaseline) {
    im.bitsAllocated = 8;
    im.bitsStored = 8;
  }
  im.pixels = test::ramp(64, syntax == Syntax::jpegBaseline ? 10 : 300);
  test::writeMrImage(dir.file("image"), im, syntax);
  const auto fragments = test::pixelFragments(dir.file("image"));
  EXPECT_EQ(fragments.size(), 1u);
  return fragments.empty() ? Bytes{} : fragments.front();
}

std::string check(const std::vector<Bytes>& fragments, JpegFamily family) {
  std::vector<dicom::JpegFragment> parts;
  for (const Bytes& f : fragments) parts.push_back({f.data(), f.size()});
  return dicom::checkJpegStreams(parts, family);
}

// `inserted` put between the first header segment and the next marker.
Bytes withAfterFirstSegment(Bytes s, const Bytes& inserted) {
  const std::size_t at = headerSegments(s).at(1).at;
  s.insert(s.begin() + long(at), inserted.begin(), inserted.end());
  return s;
}
// A run of 0xFF before a TEM marker: the toolkit's scan for the bit depth never ends on it.
Bytes withFillBytes(const Bytes& s) {
  Bytes run(63, 0xff);
  run.push_back(0x01);
  return withAfterFirstSegment(s, run);
}

TEST(JpegStreams, OnlyPlainMarkerStructurePasses) {
  const Bytes baseline = writtenStream(Syntax::jpegBaseline);
  const std::vector<Segment> segments = headerSegments(baseline);
  ASSERT_GE(segments.size(), 3u);
  const auto sof = std::find_if(segments.begin(), segments.end(), [](const Segment& s) { return s.marker == 0xc0; });
  ASSERT_NE(sof, segments.end());
  const auto sos = segments.back();
  ASSERT_EQ(sos.marker, 0xda);
  const auto firstLength = [&](std::size_t length) {
    Bytes s = baseline;
    s[segments[0].at + 2] = uint8_t(length >> 8);
    s[segments[0].at + 3] = uint8_t(length);
    return std::vector<Bytes>{s};
  };
  struct Case {
    const char* name;
    std::vector<Bytes> fragments;
    JpegFamily family;
    const char* problem;  // a part of the message; empty: sound
  };
  const std::size_t middle = sos.at + 2 + sos.length + 3;  // inside the image data
  const Case cases[] = {
      {"as written", {baseline}, JpegFamily::dct, ""},
      {"split over two fragments",
       {Bytes(baseline.begin(), baseline.begin() + long(middle)),
        Bytes(baseline.begin() + long(middle), baseline.end())},
       JpegFamily::dct,
       ""},
      {"two frames, the first padded after its end",
       {[&] {
          Bytes s = baseline;
          s.push_back(0);
          return s;
        }(),
        baseline},
       JpegFamily::dct,
       ""},
      {"lossless as written", {writtenStream(Syntax::jpegLossless)}, JpegFamily::lossless, ""},
      {"JPEG-LS as written", {writtenStream(Syntax::jpegLs)}, JpegFamily::jpegLs, ""},
      {"fill bytes and TEM after the first segment",
       {withFillBytes(baseline)},
       JpegFamily::dct,
       "fill bytes before a marker at byte 20 of fragment 1"},
      {"fill bytes after the first segment",
       {withAfterFirstSegment(baseline, Bytes(64, 0xff))},
       JpegFamily::dct,
       "fill bytes before a marker"},
      {"a TEM marker", {withAfterFirstSegment(baseline, {0xff, 0x01})}, JpegFamily::dct, "a TEM marker at byte 20"},
      {"a segment length of 0", firstLength(0), JpegFamily::dct, "a segment length of 0 at byte 2 of fragment 1"},
      {"a segment length of 1", firstLength(1), JpegFamily::dct, "a segment length of 1"},
      {"a segment past the data", firstLength(0xffff), JpegFamily::dct, "running past the end of the data"},
      {"no frame header",
       {[&] {
         Bytes s = baseline;
         s.erase(s.begin() + long(sof->at), s.begin() + long(sof->at + 2 + sof->length));
         return s;
       }()},
       JpegFamily::dct,
       "before the frame header (SOF)"},
      {"no start of image", {Bytes(baseline.begin() + 2, baseline.end())}, JpegFamily::dct, "no start-of-image marker"},
      {"cut inside the image data",
       {Bytes(baseline.begin(), baseline.begin() + long(middle))},
       JpegFamily::dct,
       "image data cut off by the end of the data"},
      {"a second frame cut short",
       {baseline, Bytes(baseline.begin(), baseline.begin() + 40)},
       JpegFamily::dct,
       "fragment 2"},
      {"JPEG-LS data in a JPEG syntax", {writtenStream(Syntax::jpegLs)}, JpegFamily::dct, "JPEG-LS frame header"},
      {"no fragments", {}, JpegFamily::dct, "no image data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string problem = check(c.fragments, c.family);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

TEST(JpegStreams, FilesWithFillBytesAreRefusedNamingTheFile) {
  // The toolkit's marker scan never ends on such a stream (a vorn-cli dicom-import of the
  // baseline file hung); the conversion must refuse it before. Baseline, lossless and
  // JPEG-LS alike.
  for (const Syntax syntax : {Syntax::jpegBaseline, Syntax::jpegLossless, Syntax::jpegLs}) {
    SCOPED_TRACE(int(syntax));
    TempDir dir;
    MrImage im;
    if (syntax == Syntax::jpegBaseline) {
      im.bitsAllocated = 8;
      im.bitsStored = 8;
    }
    const std::string path = dir.file("image");
    test::writeMrImage(path, im, syntax);
    test::replacePixelFragment(path, 0, withFillBytes(test::pixelFragments(path).at(0)));
    if (syntax == Syntax::jpegBaseline) keepAsSeed(path, "jpeg_baseline_ff_run_and_tem_after_app0");
    DicomIndex index = indexOf(dir);
    ASSERT_EQ(index.allSeries().size(), 1u);
    Expected<DicomConversion> r = convertDicomSeries(index, *index.allSeries().front());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message().rfind("The DICOM file " + path + " cannot be decoded: its JPEG data has fill bytes", 0), 0u)
        << r.message();
  }
}

// ---------------------------------------------------------------------------
// Lengths beyond the file

// Explicit little-endian element header at `at`: (group, value length, header size).
struct ElementHeader {
  uint16_t group;
  uint32_t length;
  std::size_t size;
};
ElementHeader elementAt(const Bytes& b, std::size_t at) {
  const auto u16 = [&](std::size_t i) { return uint16_t(b[i] | b[i + 1] << 8); };
  const std::string vr(b.begin() + long(at + 4), b.begin() + long(at + 6));
  if (vr == "OB" || vr == "OW" || vr == "UN" || vr == "UT" || vr == "SQ") {
    return {u16(at), uint32_t(u16(at + 8) | u16(at + 10) << 16), 12};
  }
  return {u16(at), u16(at + 6), 8};
}

Bytes rawDeflate(const Bytes& in, bool compress) {
  z_stream z{};
  const int ok =
      compress ? deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) : inflateInit2(&z, -MAX_WBITS);
  EXPECT_EQ(ok, Z_OK);
  Bytes out(in.size() * 4 + 1024);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(compress ? deflate(&z, Z_FINISH) : inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  compress ? deflateEnd(&z) : inflateEnd(&z);
  return out;
}

enum class HugeElementFile {
  plain,
  // The meta element (0002,0003) moved to group 2002: the group length still covers the
  // transfer syntax after it, so a reading that stops at the first element of another
  // group misses that the data set is deflated.
  syntaxBehindAnotherGroup,
  // The deflated stream damaged right after the element: what inflates before the damage
  // is what a reader sees.
  streamDamagedAfterIt,
};

// A deflated MR file whose data set holds, just before the pixel data, a text element
// claiming 0x41000000 bytes.
void writeHugeElementFile(const std::string& path, HugeElementFile form) {
  test::writeMrImage(path, MrImage{}, Syntax::deflated);
  Bytes file = test::readBytes(path);
  std::size_t at = 132;
  while (elementAt(file, at).group == 0x0002) {
    const ElementHeader e = elementAt(file, at);
    if (form == HugeElementFile::syntaxBehindAnotherGroup && file[at + 2] == 0x03 && file[at + 3] == 0x00) {
      file[at + 1] = 0x20;
    }
    at += e.size + e.length;
  }
  Bytes dataset = rawDeflate(Bytes(file.begin() + long(at), file.end()), false);
  const uint8_t pixelTag[] = {0xe0, 0x7f, 0x10, 0x00};
  const auto pixels = std::search(dataset.begin(), dataset.end(), std::begin(pixelTag), std::end(pixelTag));
  ASSERT_NE(pixels, dataset.end());
  const Bytes huge = {0x40, 0x00, 0x60, 0xa1, 'U', 'T', 0, 0, 0x00, 0x00, 0x00, 0x41, 'a', 'b', 'c', 'd'};
  const auto end = dataset.insert(pixels, huge.begin(), huge.end()) + long(huge.size());
  if (form == HugeElementFile::streamDamagedAfterIt) dataset.erase(end, dataset.end());
  Bytes deflated = rawDeflate(dataset, true);
  if (form == HugeElementFile::streamDamagedAfterIt) {
    // The final block marker taken away and a block of the reserved type 3 after it.
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    deflated.assign(dataset.size() * 2 + 64, 0);
    z.next_in = dataset.data();
    z.avail_in = uInt(dataset.size());
    z.next_out = deflated.data();
    z.avail_out = uInt(deflated.size());
    ASSERT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    deflated.resize(z.total_out);
    deflateEnd(&z);
    deflated.insert(deflated.end(), 8, 0xff);
  }
  Bytes out(file.begin(), file.begin() + long(at));
  out.insert(out.end(), deflated.begin(), deflated.end());
  test::writeBytes(path, out);
}

TEST(DicomIndex, AnElementClaimingAGigabyteCostsNoMoreThanTheFile) {
  for (const HugeElementFile form : {HugeElementFile::plain, HugeElementFile::syntaxBehindAnotherGroup,
                                     HugeElementFile::streamDamagedAfterIt}) {
    SCOPED_TRACE(int(form));
    TempDir dir;
    const std::string path = dir.file("huge");
    writeHugeElementFile(path, form);
    ASSERT_LT(fs::file_size(path), 4096u);
    if (form == HugeElementFile::syntaxBehindAnotherGroup) {
      keepAsSeed(path, "deflated_element_of_1gb_behind_a_meta_element_of_group_2002");
    }
    largestAllocation = 0;
    DicomIndex index = indexOf(dir);
    EXPECT_LT(largestAllocation.load(), std::size_t(4) << 20);
    EXPECT_TRUE(index.allSeries().empty());
    ASSERT_EQ(index.skipped.size(), 1u);
    EXPECT_EQ(index.skipped[0].path, path);
    EXPECT_EQ(index.skipped[0].reason, "damaged: its deflated data set does not hold what its elements claim");
  }
}

// ---------------------------------------------------------------------------
// Anonymised files

// Writes `im` and takes out SOP Class, Study and Series Instance UIDs of the data set;
// the SOP Class stays in the meta header only.
void writeAnonymised(const std::string& path, const MrImage& im) {
  test::writeMrImage(path, im);
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(path.c_str()).good());
  ASSERT_TRUE(file.loadAllDataIntoMemory().good());  // the file is written over
  DcmDataset& ds = *file.getDataset();
  for (const DcmTagKey& tag : {DCM_SOPClassUID, DCM_StudyInstanceUID, DCM_SeriesInstanceUID}) {
    ASSERT_TRUE(ds.findAndDeleteElement(tag).good());
  }
  ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit, EET_ExplicitLength, EGL_recalcGL, EPD_noChange, 0,
                            0, EWM_dontUpdateMeta)
                  .good());
  DcmFileFormat back;
  ASSERT_TRUE(back.loadFile(path.c_str()).good());
  OFString sopClass;
  back.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass);
  ASSERT_EQ(sopClass, UID_MRImageStorage);
  ASSERT_FALSE(back.getDataset()->tagExists(DCM_SOPClassUID));
}

TEST(DicomAnonymised, FilesWithoutUidsAreGroupedAndImportedWithTheirRescale) {
  TempDir dir;
  // Like nibabel's decimal_rescale.dcm: 96 rows of 128 columns, slope 2, intercept -4096.
  MrImage im;
  im.rows = 96;
  im.columns = 128;
  im.bitsStored = 12;
  im.slope = "2";
  im.intercept = "-4096";
  for (int s = 0; s < 2; ++s) {
    MrImage slice = im;
    slice.position = {0, 0, 4.0 * s};
    slice.instanceNumber = s + 1;
    slice.pixels.resize(96 * 128);
    for (std::size_t i = 0; i < slice.pixels.size(); ++i) slice.pixels[i] = int32_t((i * 7 + 1000 * s) % 4096);
    writeAnonymised(dir.file("slice" + std::to_string(s)), slice);
  }
  keepAsSeed(dir.file("slice0"), "mr_96x128_rescaled_without_study_and_series_uids");
  // Another series of the same study, and the same series number and date from another patient.
  MrImage other = im;
  other.seriesNumber = "8";
  other.seriesDescription = "b0 map";
  writeAnonymised(dir.file("other"), other);
  MrImage roe = im;
  roe.patientName = "Roe^Rick";
  roe.patientId = "P2";
  writeAnonymised(dir.file("roe"), roe);

  DicomIndex index = indexOf(dir);
  EXPECT_TRUE(index.skipped.empty());
  ASSERT_EQ(index.patients.size(), 2u);
  const DicomPatientEntry& doe = index.patients[0];
  EXPECT_EQ(doe.name, "Doe^Jane");
  ASSERT_EQ(doe.studies.size(), 1u);
  EXPECT_EQ(doe.studies[0].studyInstanceUid, "");
  EXPECT_EQ(doe.studies[0].date, "20241224");
  ASSERT_EQ(doe.studies[0].series.size(), 2u);
  EXPECT_EQ(index.patients[1].name, "Roe^Rick");
  const DicomSeriesEntry& series = doe.studies[0].series[0];
  EXPECT_EQ(series.seriesNumber, "7");
  EXPECT_EQ(series.seriesInstanceUid, "");
  EXPECT_EQ(series.imageCount(), 2);
  EXPECT_EQ(index.findSeries(series.key), &series);
  EXPECT_NE(series.key, doe.studies[0].series[1].key);
  EXPECT_NE(series.key, index.patients[1].studies.at(0).series.at(0).key);

  Expected<DicomConversion> c = convertDicomSeries(index, series);
  ASSERT_TRUE(c) << c.message();
  const Series& s = c->series;
  ASSERT_EQ(s.matrixSize, 128);
  ASSERT_EQ(s.sliceCount, 2);
  EXPECT_EQ(c->scale, 1.0f);
  for (int slice = 0; slice < 2; ++slice) {
    for (const int i : {0, 1, 5000, 96 * 128 - 1}) {
      const int r = i / 128, col = i % 128;
      // The 96 rows sit 16 rows down in the squared tile.
      EXPECT_EQ(s.image(slice)[(r + 16) * 128 + col], int((i * 7 + 1000 * slice) % 4096) * 2 - 4096);
    }
  }
}

}  // namespace
}  // namespace vorn
