#pragma once
// The entry points of the DICOM loader library imgfeed, and the two functions the
// program exports for it.
//
// The program calls, from its user-interface thread:
//   OpenDicomDialogNew()  the loader's modal patient/study/series dialog; returns when the
//                         user closes it (C++ linkage: found under its decorated name);
//   ProvideString()       looked up by name at run time: the full path of the series file
//                         the dialog produced, as zero-terminated UTF-16 owned by the
//                         loader, or null when the dialog named none (Cancel);
//   OpenDB() / CloseDB()  bracket one export run;
//   Get16bitHandle(...)   stores one 16-bit image in the database;
//   GetBitmapHandle(...)  stores one colour screenshot (a packed DIB) in the database.
// Each store call writes the temporary DICOM file named by the program and files a copy
// in the database; it has finished with the temporary file when it returns.
//
// The program exports by name (the loader finds them at run time, so the library also
// loads into programs that have none):
//   ProvideData()    the pixels and counts of the series opened last (all null when none);
//   RefreshScreen()  the "Refresh screen" of the view that is the refresh target.

#include <cstdint>

#define IMGFEED_EXPORT __attribute__((visibility("default")))

// The record ProvideData returns: four pointer-sized fields.
struct SeriesDataRef {
  int16_t* pixels;
  int32_t* matrixSize;
  int32_t* sliceCount;
  int32_t* dynamicCount;
};

IMGFEED_EXPORT void OpenDicomDialogNew();

extern "C" {
IMGFEED_EXPORT const char16_t* ProvideString();
IMGFEED_EXPORT void OpenDB();
IMGFEED_EXPORT void Get16bitHandle(const int16_t* pixels, const char* sourceSeriesPath, const char* tempPath,
                                   int32_t correctForDynamics, int32_t orderingNumber, int32_t newImageNumber,
                                   int32_t newSeriesNumber, const char* seriesDescription, int32_t matrixSize,
                                   int16_t windowCentre, int16_t windowWidth);
IMGFEED_EXPORT void GetBitmapHandle(const uint8_t* dib, const char* sourceSeriesPath, const char* tempPath,
                                    int32_t correctForDynamics, int32_t orderingNumber, int32_t newImageNumber,
                                    int32_t newSeriesNumber, const char* seriesDescription);
IMGFEED_EXPORT void CloseDB();
}

// The program's exports, as the loader calls them.
using ProvideDataFunction = SeriesDataRef (*)();
using RefreshScreenFunction = void (*)();
using ProvideStringFunction = const char16_t* (*)();
