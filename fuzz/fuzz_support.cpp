/*
 * Gives each fuzz process one scratch folder, made by the first call to scratchFolder (directly or
 * through scratchFile and clearScratch) and removed at normal exit, plus the file, gzip, note and
 * abort helpers the harnesses share. Every failure while preparing an input ends in fail.
 */
#include "fuzz_support.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vorn::fuzz {

namespace fs = std::filesystem;

namespace {

// Preference rises from /tmp to a non-empty TMPDIR to a writable /dev/shm; mkdtemp fills in the X
// characters in place, hence the mutable string.
std::string makeScratchFolder() {
  std::error_code ec;
  std::string base = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) base = tmp;
  // Readers here write through temporary files with fsync: memory-backed is much faster.
  if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
  std::string pattern = (fs::path(base) / "vorn-fuzz-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) fail("cannot create the scratch folder");
  return pattern;
}

void removeScratch() {
  std::error_code ec;
  fs::remove_all(scratchFolder(), ec);
}

}  // namespace

const std::string& scratchFolder() {
  // Never destroyed: the exit handler that removes the folder runs after the static
  // destructors of this translation unit would have.
  static const std::string* folder = [] {
    const auto* f = new std::string(makeScratchFolder());
    std::atexit(removeScratch);
    return f;
  }();
  return *folder;
}

std::string scratchFile(const std::string& name) { return (fs::path(scratchFolder()) / name).string(); }

void clearScratch() {
  std::error_code ec;
  // Only the contents go, so the path scratchFolder returned stays valid for the next input.
  for (const auto& entry : fs::directory_iterator(scratchFolder(), ec)) fs::remove_all(entry.path(), ec);
}

void writeFile(const std::string& path, const uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fail("cannot write a scratch file");
  // With size 0 no fwrite is made, yet the file is still created or emptied.
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !ok) fail("cannot write a scratch file");
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty rather than failing.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> gzipBytes(const uint8_t* data, std::size_t size) {
  z_stream z{};
  // Window bits 15 + 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) fail("deflateInit2");
  // deflateBound plus 32 bytes of slack lets one Z_FINISH call end the stream, else it aborts;
  // total_out then trims the unused tail.
  std::vector<uint8_t> out(deflateBound(&z, uLong(size)) + 32);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) fail("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void note(const char* format, ...) {
  static const bool verbose = std::getenv("VORN_FUZZ_VERBOSE") != nullptr;
  if (!verbose) return;
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

void fail(const char* what) {
  std::fprintf(stderr, "fuzz harness: %s\n", what);
  std::fflush(stderr);
  // abort skips atexit handlers, so the scratch folder and the failing input's files stay on disk.
  std::abort();
}

}  // namespace vorn::fuzz
