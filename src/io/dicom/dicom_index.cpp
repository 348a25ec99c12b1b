/*
 * Builds an index of every DICOM file under a folder, grouped into patients, studies and series,
 * for the loader to choose a series from. indexDicomFolder walks the folder and sorts the paths.
 * parseFile then reads each file's attributes up to its pixel data into a ParsedFile, with one
 * DicomImageRef per frame. Files are merged into series by their series UID, or by a fallback key
 * built from patient, study and series attributes. Series then join studies and patients, are
 * split into parts by matrix and orientation, and are sorted. The DicomIndex lookups walk the
 * finished tree by key, by UID or by the address of an entry.
 */
#include "io/dicom/dicom_index.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <string_view>
#include <tuple>

#include "io/dicom/dicom_support.h"

namespace vorn {

namespace {

namespace fs = std::filesystem;
using dicom::text;

constexpr char kDicomDirClass[] = "1.2.840.10008.1.3.10";
// More frames than this in one file is not an image we can take.
constexpr long kMaxFrames = 1 << 20;

// What parseFile gathers from one file: the texts the patient, study and series entries are built
// from, the file record, and one image reference per frame.
struct ParsedFile {
  std::string patientName, patientId, birthDate, sex;
  std::string studyUid, studyDate, studyTime, studyDescription, studyId;
  std::string seriesUid, seriesNumber, seriesDescription, modality, seriesDate, seriesTime;
  std::string seriesGroup;  // what the file's series is grouped by: its UID, or the fallback attributes
  std::string studyGroup;   // the same for its study
  DicomFileInfo info;
  std::vector<DicomImageRef> images;
};

// The orientation rounded, so that tiny rounding differences between images do not
// split a series.
std::array<long, 6> orientationKey(const DicomImageRef& image) {
  // Without an orientation every image gets the same key. Rounding to thousandths puts 0.9999 and
  // 1.0 both at 1000, so both land in one series or part.
  std::array<long, 6> key{};
  if (!image.hasOrientation) return key;
  for (int i = 0; i < 6; ++i) key[std::size_t(i)] = std::lround(image.orientation[std::size_t(i)] * 1000.0);
  return key;
}

// Each attribute is copied only when it has its full count of values. A per-frame or shared group
// that lacks one therefore leaves the value read from the data set in place.
void readGeometry(DcmItem& from, DicomImageRef& image) {
  const std::vector<double> pos = dicom::numbers(from, DCM_ImagePositionPatient, 3);
  if (pos.size() == 3) {
    image.hasPosition = true;
    std::copy(pos.begin(), pos.end(), image.position.begin());
  }
  const std::vector<double> ori = dicom::numbers(from, DCM_ImageOrientationPatient, 6);
  if (ori.size() == 6) {
    image.hasOrientation = true;
    std::copy(ori.begin(), ori.end(), image.orientation.begin());
  }
}

void readRescale(DcmItem& from, DicomImageRef& image) {
  // A zero or non-finite slope is ignored, as is a non-finite intercept, so the image keeps the
  // value it already holds.
  if (auto s = dicom::number(from, DCM_RescaleSlope); s && std::isfinite(*s) && *s != 0.0) image.rescaleSlope = *s;
  if (auto i = dicom::number(from, DCM_RescaleIntercept); i && std::isfinite(*i)) image.rescaleIntercept = *i;
}

// Functional group `sequence` of a frame: the per-frame item's, else the shared one's.
DcmItem* functionalGroup(DcmItem* perFrame, DcmItem* shared, const DcmTagKey& sequence) {
  // The frame's own item wins only when it holds the sequence; otherwise the shared item is asked.
  if (perFrame) {
    if (DcmItem* g = dicom::firstItem(*perFrame, sequence)) return g;
  }
  if (shared) return dicom::firstItem(*shared, sequence);
  return nullptr;
}

// Texts joined with a separator no attribute value holds.
std::string joinedKey(std::initializer_list<std::string> parts) {
  // Every part, the last included, is followed by the unit separator, so {"", "A"} gives
  // "\x1fA\x1f". Callers pass an empty first part, so a fallback key starts with the separator and
  // cannot equal a real UID.
  std::string key;
  for (const std::string& p : parts) key += p + '\x1f';
  return key;
}

std::string studyGroupOf(const std::string& uid, const std::string& patientId, const std::string& patientName,
                         const std::string& date, const std::string& time) {
  // A study with a UID is grouped by it; one without is grouped by patient ID, name, study date
  // and time.
  return uid.empty() ? joinedKey({"", patientId, patientName, date, time}) : uid;
}

// Reads the attributes of one file; returns why the file is skipped, or an empty text.
std::string parseFile(const std::string& path, ParsedFile& out) {
  // The cheap content checks come first, then the file size, which bounds the frame count further
  // down.
  if (!dicom::looksLikeDicom(path)) return "not a DICOM file";
  if (!dicom::deflatedDatasetIsSound(path))
    return "damaged: its deflated data set does not hold what its elements claim";
  std::error_code sizeError;
  const auto fileSize = fs::file_size(path, sizeError);
  if (sizeError) return "cannot be read";
  DcmFileFormat file;
  // Stop at the pixel data: the index needs only the attributes before it. Values longer
  // than 4096 bytes stay in the file until asked for (their lengths fit the file, or the
  // toolkit refuses it); a deflated data set, whose values the toolkit must read as they
  // come, was walked above.
  if (const OFCondition status =
          file.loadFileUntilTag(path.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect, DCM_PixelData);
      status.bad()) {
    return std::string("cannot be read as DICOM: ") + status.text();
  }
  DcmMetaInfo& meta = *file.getMetaInfo();
  DcmDataset& ds = *file.getDataset();
  // A file whose media storage class is the one the code treats as a DICOMDIR is skipped even
  // though it parsed.
  if (text(meta, DCM_MediaStorageSOPClassUID) == kDicomDirClass) return "a DICOMDIR (a folder index, no image)";
  out.seriesUid = text(ds, DCM_SeriesInstanceUID);
  const auto rows = dicom::integer(ds, DCM_Rows);
  const auto columns = dicom::integer(ds, DCM_Columns);
  // Both dimensions must lie in 1..65535; a file without them holds no image the index can use.
  if (!rows || !columns || *rows < 1 || *columns < 1 || *rows > 65535 || *columns > 65535) {
    return "no image: no rows and columns";
  }

  out.patientName = text(ds, DCM_PatientName);
  out.patientId = text(ds, DCM_PatientID);
  out.birthDate = text(ds, DCM_PatientBirthDate);
  out.sex = text(ds, DCM_PatientSex);
  out.studyUid = text(ds, DCM_StudyInstanceUID);
  out.studyDate = text(ds, DCM_StudyDate);
  out.studyTime = text(ds, DCM_StudyTime);
  out.studyDescription = text(ds, DCM_StudyDescription);
  out.studyId = text(ds, DCM_StudyID);
  out.seriesNumber = text(ds, DCM_SeriesNumber);
  out.seriesDescription = text(ds, DCM_SeriesDescription);
  out.modality = text(ds, DCM_Modality);
  out.seriesDate = text(ds, DCM_SeriesDate);
  out.seriesTime = text(ds, DCM_SeriesTime);

  out.info.path = path;
  out.info.transferSyntax = text(meta, DCM_TransferSyntaxUID);
  if (out.info.transferSyntax.empty()) {
    // Without a transfer syntax in the meta header, the syntax the toolkit detected while reading
    // the data set is recorded.
    out.info.transferSyntax = DcmXfer(ds.getOriginalXfer()).getXferID();
  }
  for (const std::string& t : dicom::texts(ds, DCM_ImageType)) {
    if (t == "MOSAIC") out.info.mosaic = true;
  }
  if (ds.tagExists(DcmTagKey(0x0019, 0x100a))) out.info.mosaic = true;  // Siemens NumberOfImagesInMosaic

  // A missing or non-positive frame count counts as one frame.
  long frames = dicom::integer(ds, DCM_NumberOfFrames).value_or(1);
  if (frames < 1) frames = 1;
  // Every frame takes at least a byte of the file, however it is compressed: a file
  // claiming more frames than it has bytes is damaged (and would cost a record each).
  if (frames > kMaxFrames || uintmax_t(frames) > fileSize) {
    // Example: 5000 frames claimed in a 2048-byte file is refused here.
    return "damaged: " + std::to_string(frames) + " frames in a file of " + std::to_string(fileSize) + " bytes";
  }
  out.info.frames = int32_t(frames);

  DicomImageRef common;
  common.rows = int32_t(*rows);
  common.columns = int32_t(*columns);
  common.acquisitionNumber = dicom::integer(ds, DCM_AcquisitionNumber).value_or(0);
  common.instanceNumber = dicom::integer(ds, DCM_InstanceNumber).value_or(0);
  // Acquisition time is preferred; a negative result from it falls back to the content time.
  common.time = dicom::secondsOfDay(text(ds, DCM_AcquisitionTime));
  if (common.time < 0) common.time = dicom::secondsOfDay(text(ds, DCM_ContentTime));
  readGeometry(ds, common);
  readRescale(ds, common);

  DcmItem* shared = dicom::firstItem(ds, DCM_SharedFunctionalGroupsSequence);
  DcmSequenceOfItems* perFrame = nullptr;
  // A failed lookup leaves perFrame null, so frames then take only the shared groups.
  if (ds.findAndGetSequence(DCM_PerFrameFunctionalGroupsSequence, perFrame).bad()) perFrame = nullptr;

  out.images.reserve(std::size_t(frames));
  for (long f = 0; f < frames; ++f) {
    DicomImageRef image = common;
    image.frame = int32_t(f);
    if (shared || perFrame) {
      // Frame f takes the f-th per-frame item. Frames past the item count use the shared groups
      // alone.
      DcmItem* mine = perFrame && f < long(perFrame->card()) ? perFrame->getItem(unsigned(f)) : nullptr;
      if (DcmItem* g = functionalGroup(mine, shared, DCM_PlanePositionSequence)) readGeometry(*g, image);
      if (DcmItem* g = functionalGroup(mine, shared, DCM_PlaneOrientationSequence)) readGeometry(*g, image);
      if (DcmItem* g = functionalGroup(mine, shared, DCM_PixelValueTransformationSequence)) readRescale(*g, image);
      if (DcmItem* g = functionalGroup(mine, shared, DCM_FrameContentSequence)) {
        const std::string when = text(*g, DCM_FrameAcquisitionDateTime);
        // The first eight characters of the date-time are its date; the rest is read as the time
        // of day.
        if (when.size() > 8) image.time = dicom::secondsOfDay(when.substr(8));
      }
    }
    out.images.push_back(image);
  }

  // A file with a series UID is grouped by it alone, so differing orientations or matrices inside
  // it are split later into parts.
  out.seriesGroup = out.seriesUid;
  if (out.seriesGroup.empty()) {
    // No SeriesInstanceUID: the images that share patient, study date and time, series
    // number and description, orientation and matrix form a series.
    std::string orientation;
    // The fallback key uses the first frame's rounded orientation and the data set's matrix.
    for (long v : orientationKey(out.images.front())) orientation += std::to_string(v) + ",";
    out.seriesGroup = joinedKey({"", out.patientId, out.patientName, out.studyDate, out.studyTime, out.seriesNumber,
                                 out.seriesDescription, orientation,
                                 std::to_string(common.rows) + "x" + std::to_string(common.columns)});
  }
  out.studyGroup = studyGroupOf(out.studyUid, out.patientId, out.patientName, out.studyDate, out.studyTime);
  return {};
}

// 32-bit FNV-1a hash: each byte is XORed in, then multiplied by the FNV prime, starting from the
// offset basis.
uint32_t fnv1a(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// The normal is the cross product of the row and column direction cosines, and its largest
// component picks the plane. For row (1,0,0) and column (0,1,0) the normal is (0,0,1), giving
// transversal. Ties favour transversal, then coronal.
std::string planeName(const DicomImageRef& image) {
  if (!image.hasOrientation) return "unoriented";
  const auto& o = image.orientation;
  const double nx = o[1] * o[5] - o[2] * o[4];
  const double ny = o[2] * o[3] - o[0] * o[5];
  const double nz = o[0] * o[4] - o[1] * o[3];
  const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
  if (az >= ax && az >= ay) return "transversal";
  if (ay >= ax) return "coronal";
  return "sagittal";
}

long seriesNumberValue(const std::string& s) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  // A text with no leading number, the empty text included, gets the largest long, so such series
  // sort after the numbered ones.
  return end == s.c_str() ? std::numeric_limits<long>::max() : v;
}

}  // namespace

std::string dicomSeriesKey(const std::string& seriesInstanceUid) {
  char key[16];
  // Always eight lower-case hex digits, zero-padded: a hash of 0x1a2b gives "00001a2b".
  std::snprintf(key, sizeof key, "%08x", unsigned(fnv1a(seriesInstanceUid)));
  return key;
}

std::string dicomPersonName(const std::string& stored) {
  // Only the alphabetic group, the text before the first '=', is used.
  const std::string alphabetic = stored.substr(0, stored.find('='));
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t caret = alphabetic.find('^', start);
    // Each caret-separated component is trimmed and empty ones are dropped. "A^B^^Dr" becomes "A B
    // Dr".
    const std::string part =
        dicom::trim(alphabetic.substr(start, caret == std::string::npos ? std::string::npos : caret - start));
    if (!part.empty()) {
      if (!out.empty()) out += ' ';
      out += part;
    }
    if (caret == std::string::npos) break;
    start = caret + 1;
  }
  return out;
}

Expected<DicomIndex> indexDicomFolder(const std::string& folder, const DicomProgress& progress,
                                      const std::atomic<bool>* stop) {
  // The toolkit is set up before any file is read.
  dicom::initialiseToolkit();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    return Expected<DicomIndex>::failure("Cannot read the folder " + folder + ".");
  }
  std::vector<std::string> paths;
  // Walking stops at the first iteration error or when stop is set. Folders that cannot be entered
  // are skipped rather than ending the walk.
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (stop && stop->load()) break;
    std::error_code typeError;
    if (it->is_regular_file(typeError)) paths.push_back(it->path().string());
  }
  // Sorting fixes the order of the files, and with it the file indices and which file of a series
  // comes first.
  std::sort(paths.begin(), paths.end());

  DicomIndex index;
  index.folder = folder;
  index.filesSeen = int64_t(paths.size());

  // Series in order of discovery, with the patient and study they came with.
  struct SeriesBuild {
    ParsedFile first;  // attributes of the series' first file (images moved out)
    std::vector<DicomImageRef> images;
  };
  // The map is keyed by group text, and the passes below visit series in that order.
  std::map<std::string, SeriesBuild> byGroup;

  const int64_t total = int64_t(paths.size());
  for (int64_t i = 0; i < total; ++i) {
    if (stop && stop->load()) {
      index.cancelled = true;
      break;
    }
    ParsedFile parsed;
    const std::string& path = paths[std::size_t(i)];
    if (std::string reason = parseFile(path, parsed); reason.empty()) {
      // A file index counts only accepted files, so it points into index.files, not into paths.
      const auto fileIndex = int32_t(index.files.size());
      for (DicomImageRef& image : parsed.images) image.file = fileIndex;
      index.files.push_back(parsed.info);
      // The first file of a group supplies the series' attributes. Its images are appended before
      // they are cleared, so none are lost.
      auto [it, fresh] = byGroup.try_emplace(parsed.seriesGroup);
      SeriesBuild& build = it->second;
      build.images.insert(build.images.end(), parsed.images.begin(), parsed.images.end());
      if (fresh) {
        parsed.images.clear();
        build.first = std::move(parsed);
      }
    } else {
      ++index.filesSkipped;
      index.skipped.push_back({path, std::move(reason)});
    }
    // Progress is reported once per path, skipped files included; an empty folder gets a single
    // (0, 0) call.
    if (progress) progress(i + 1, total);
  }
  if (paths.empty() && progress) progress(0, 0);

  // Patients by ID and name, studies by UID.
  std::map<std::pair<std::string, std::string>, DicomPatientEntry> patients;
  // A study keeps the patient it was first placed under. Later series of the same study whose
  // patient ID or name differ still join it.
  std::map<std::string, std::pair<std::string, std::string>> patientOfStudy;
  for (auto& [group, build] : byGroup) {
    const ParsedFile& f = build.first;
    auto studyIt = patientOfStudy.find(f.studyGroup);
    const std::pair<std::string, std::string> patientKey =
        studyIt != patientOfStudy.end() ? studyIt->second : std::make_pair(f.patientId, f.patientName);
    patientOfStudy.emplace(f.studyGroup, patientKey);
    DicomPatientEntry& patient = patients[patientKey];
    // A patient's name, ID, birth date and sex come from the first series placed under it.
    if (patient.studies.empty()) {
      patient.name = f.patientName;
      patient.id = f.patientId;
      patient.birthDate = f.birthDate;
      patient.sex = f.sex;
    }
    // The group is rebuilt from the stored study fields with this series' patient ID and name. For
    // a study with a UID this is just the UID.
    auto study = std::find_if(patient.studies.begin(), patient.studies.end(), [&](const DicomStudyEntry& s) {
      return studyGroupOf(s.studyInstanceUid, f.patientId, f.patientName, s.date, s.time) == f.studyGroup;
    });
    if (study == patient.studies.end()) {
      DicomStudyEntry s;
      s.studyInstanceUid = f.studyUid;
      s.date = f.studyDate;
      s.time = f.studyTime;
      s.description = f.studyDescription;
      s.studyId = f.studyId;
      patient.studies.push_back(std::move(s));
      study = patient.studies.end() - 1;
    }

    // Parts by matrix and orientation, in order of instance number.
    std::stable_sort(build.images.begin(), build.images.end(), [](const DicomImageRef& a, const DicomImageRef& b) {
      return std::tie(a.instanceNumber, a.frame) < std::tie(b.instanceNumber, b.frame);
    });
    using PartKey = std::tuple<int32_t, int32_t, std::array<long, 6>>;
    std::vector<PartKey> partKeys;
    std::vector<std::vector<DicomImageRef>> partImages;
    for (const DicomImageRef& image : build.images) {
      const PartKey k{image.rows, image.columns, orientationKey(image)};
      auto found = std::find(partKeys.begin(), partKeys.end(), k);
      if (found == partKeys.end()) {
        partKeys.push_back(k);
        partImages.emplace_back();
        found = partKeys.end() - 1;
      }
      partImages[std::size_t(found - partKeys.begin())].push_back(image);
    }
    // All parts of one series share the hash of its group; only the suffix tells them apart.
    const std::string key = dicomSeriesKey(group);
    std::vector<std::string> labels;
    for (std::size_t p = 0; p < partImages.size(); ++p) {
      DicomSeriesEntry entry;
      entry.seriesInstanceUid = f.seriesUid;
      entry.seriesNumber = f.seriesNumber;
      entry.description = f.seriesDescription;
      entry.modality = f.modality;
      entry.seriesDate = f.seriesDate;
      entry.seriesTime = f.seriesTime;
      entry.images = std::move(partImages[p]);
      entry.rows = entry.images.front().rows;
      entry.columns = entry.images.front().columns;
      entry.mosaic = std::any_of(entry.images.begin(), entry.images.end(),
                                 [&](const DicomImageRef& im) { return index.files[std::size_t(im.file)].mosaic; });
      // A series of one part keeps the bare key. With several, part p gets key-p and a label such
      // as "transversal 256x256".
      if (partImages.size() == 1) {
        entry.key = key;
      } else {
        entry.part = int32_t(p + 1);
        entry.key = key + "-" + std::to_string(p + 1);
        std::string label =
            planeName(entry.images.front()) + " " + std::to_string(entry.columns) + "x" + std::to_string(entry.rows);
        // Repeated labels are numbered from their second use: the second "coronal 512x512" becomes
        // "coronal 512x512 (2)".
        const auto same = std::count(labels.begin(), labels.end(), label);
        labels.push_back(label);
        if (same > 0) label += " (" + std::to_string(same + 1) + ")";
        entry.partLabel = label;
      }
      study->series.push_back(std::move(entry));
    }
  }

  for (auto& [key, patient] : patients) {
    // Studies are ordered by date, time and UID as texts.
    std::sort(patient.studies.begin(), patient.studies.end(), [](const DicomStudyEntry& a, const DicomStudyEntry& b) {
      return std::tie(a.date, a.time, a.studyInstanceUid) < std::tie(b.date, b.time, b.studyInstanceUid);
    });
    for (DicomStudyEntry& study : patient.studies) {
      std::sort(study.series.begin(), study.series.end(), [](const DicomSeriesEntry& a, const DicomSeriesEntry& b) {
        const long na = seriesNumberValue(a.seriesNumber), nb = seriesNumberValue(b.seriesNumber);
        // The key's first 8 digits tell apart series grouped without a UID.
        const std::string_view ga = std::string_view(a.key).substr(0, 8), gb = std::string_view(b.key).substr(0, 8);
        // Series are ordered by number, then UID, then group hash, and then part.
        return std::tie(na, a.seriesInstanceUid, ga, a.part) < std::tie(nb, b.seriesInstanceUid, gb, b.part);
      });
    }
    index.patients.push_back(std::move(patient));
  }
  // Patients are ordered by name, then ID, after the map has been emptied into the list.
  std::sort(index.patients.begin(), index.patients.end(), [](const DicomPatientEntry& a, const DicomPatientEntry& b) {
    return std::tie(a.name, a.id) < std::tie(b.name, b.id);
  });
  return index;
}

// The pointers point into this index and stay valid only while its patients are unchanged.
std::vector<const DicomSeriesEntry*> DicomIndex::allSeries() const {
  std::vector<const DicomSeriesEntry*> out;
  for (const auto& p : patients) {
    for (const auto& st : p.studies) {
      for (const auto& se : st.series) out.push_back(&se);
    }
  }
  return out;
}

// An exact key match returns at once. A UID match counts only when it is the single one. A series
// split into parts has one entry per part under the same UID, so asking for its UID reports it as
// ambiguous.
const DicomSeriesEntry* DicomIndex::findSeries(const std::string& keyOrUid, bool* ambiguous) const {
  if (ambiguous) *ambiguous = false;
  const DicomSeriesEntry* byUid = nullptr;
  int uidMatches = 0;
  for (const DicomSeriesEntry* s : allSeries()) {
    if (s->key == keyOrUid) return s;
    if (s->seriesInstanceUid == keyOrUid) {
      byUid = s;
      ++uidMatches;
    }
  }
  if (uidMatches > 1) {
    if (ambiguous) *ambiguous = true;
    return nullptr;
  }
  return byUid;
}

// The match is by address, so only an entry of this very index is found; a copy gives nullptr.
const DicomPatientEntry* DicomIndex::patientOf(const DicomSeriesEntry& series) const {
  for (const auto& p : patients) {
    for (const auto& st : p.studies) {
      for (const auto& se : st.series) {
        if (&se == &series) return &p;
      }
    }
  }
  return nullptr;
}

// The same search by address as patientOf, returning the study that holds the entry.
const DicomStudyEntry* DicomIndex::studyOf(const DicomSeriesEntry& series) const {
  for (const auto& p : patients) {
    for (const auto& st : p.studies) {
      for (const auto& se : st.series) {
        if (&se == &series) return &st;
      }
    }
  }
  return nullptr;
}

}  // namespace vorn
