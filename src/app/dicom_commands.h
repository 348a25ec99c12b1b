#pragma once
// "DICOM dialog" / "Select patient" (command 32856, ID_CREATE_FROM_DICOM): the loader's
// dialog, then the series file the loader names opened as File > Open would open it.
// And the program's side of the loader's callbacks: the record ProvideData hands out.

#include <cstdint>
#include <functional>
#include <string>

#include "app/prompts.h"
#include "imgfeed/imgfeed.h"
#include "series/series.h"

namespace vorn {

inline constexpr char kUnableToLoadDll[] = "Unable to load dll";
inline constexpr char kLoaderWithoutProvideString[] =
    "The DICOM loader imgfeed has no entry ProvideString and cannot be used.";
// The loader library's name, as the platform's dynamic loader knows it.
inline constexpr char kLoaderLibraryName[] = "libimgfeed.so";

// The loader as the import command reaches it.
class DicomImportLoader {
 public:
  virtual ~DicomImportLoader() = default;
  // OpenDicomDialogNew: shows the loader's modal dialog and returns when it closes.
  virtual void openDicomDialog() = 0;
  // The already loaded library by its name; null when it cannot be had.
  virtual void* libraryHandle() = 0;
  // The entry "ProvideString" of that library; null when it has none.
  virtual ProvideStringFunction provideString(void* handle) = 0;
};

// The loader linked into this program: the dialog function it was given, the library
// handle by name (without loading anything new) and the entry looked up by name.
class ImgfeedLoader : public DicomImportLoader {
 public:
  explicit ImgfeedLoader(void (*openDialog)()) : openDialog_(openDialog) {}
  void openDicomDialog() override;
  void* libraryHandle() override;
  ProvideStringFunction provideString(void* handle) override;

 private:
  void (*openDialog_)();
};

// Zero-terminated UTF-16 as this program's 8-bit text (UTF-8); null gives "".
std::string utf16ToText(const char16_t* text);

// Command 32856: the dialog; the library by name ("Unable to load dll" when it cannot be
// had, and a loader without ProvideString is refused); the produced path; an existing
// file is opened through `open`, anything else is ignored silently (Cancel). The handle
// is never released. True when a series was opened.
bool createFromDicomCommand(DicomImportLoader& loader, Prompts& prompts,
                            const std::function<bool(const std::string&)>& open);

// The record ProvideData returns for a series, all null when there is none.
SeriesDataRef seriesDataRef(Series* series);

}  // namespace vorn
