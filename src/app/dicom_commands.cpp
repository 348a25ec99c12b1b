/*
 * Runs the DICOM import command and supplies the loader's data record for a series. The command
 * shows the loader's dialog and finds the already loaded loader library. It asks that library's
 * ProvideString entry for the chosen path, converts the path from UTF-16 to UTF-8 and hands it to
 * the caller's opener only when it names an existing regular file.
 */
#include "app/dicom_commands.h"

#include <dlfcn.h>
#include <limits.h>

#include <filesystem>

namespace vorn {

void ImgfeedLoader::openDicomDialog() {
  if (openDialog_) openDialog_();
}

// RTLD_NOLOAD only finds a library already mapped into this process and never maps it, so this
// gives null when the loader is not loaded.
void* ImgfeedLoader::libraryHandle() { return ::dlopen(kLoaderLibraryName, RTLD_LAZY | RTLD_NOLOAD); }

ProvideStringFunction ImgfeedLoader::provideString(void* handle) {
  return reinterpret_cast<ProvideStringFunction>(::dlsym(handle, "ProvideString"));
}

std::string utf16ToText(const char16_t* text) {
  std::string out;
  if (!text) return out;
  for (const char16_t* p = text; *p; ++p) {
    uint32_t c = *p;
    // A high surrogate followed by a low one joins into one code point. For example, 0xD83D 0xDE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written below as four bytes.
    // Reading p[1] stays in bounds because at worst it is the terminating zero, which fails the
    // low-surrogate test.
    if (c >= 0xd800 && c < 0xdc00 && p[1] >= 0xdc00 && p[1] < 0xe000) {
      c = 0x10000 + ((c - 0xd800) << 10) + (uint32_t(p[1]) - 0xdc00);
      ++p;
    } else if (c >= 0xd800 && c < 0xe000) {
      c = 0xfffd;  // an unpaired surrogate
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xc0 | (c >> 6));
      out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += char(0xe0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3f));
      out += char(0x80 | (c & 0x3f));
    } else {
      out += char(0xf0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3f));
      out += char(0x80 | ((c >> 6) & 0x3f));
      out += char(0x80 | (c & 0x3f));
    }
  }
  return out;
}

bool createFromDicomCommand(DicomImportLoader& loader, Prompts& prompts,
                            const std::function<bool(const std::string&)>& open) {
  loader.openDicomDialog();
  void* handle = loader.libraryHandle();
  if (!handle) {
    prompts.message(kUnableToLoadDll);
    return false;
  }
  const ProvideStringFunction provideString = loader.provideString(handle);
  if (!provideString) {
    prompts.message(kLoaderWithoutProvideString);
    return false;
  }
  const std::string path = utf16ToText(provideString());
  // The longest path the platform's file functions take.
  if (path.empty() || path.size() >= PATH_MAX) return false;
  std::error_code ec;
  // A cancelled dialog gives an empty path or one that is not a regular file, and that ends
  // quietly with false. The error_code overload keeps a failing filesystem query from throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  return open(path);
}

SeriesDataRef seriesDataRef(Series* series) {
  if (!series || series->pixels.empty()) return SeriesDataRef{nullptr, nullptr, nullptr, nullptr};
  return SeriesDataRef{series->pixels.data(), &series->matrixSize, &series->sliceCount, &series->dynamicCount};
}

}  // namespace vorn
