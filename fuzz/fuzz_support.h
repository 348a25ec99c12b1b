#pragma once
// Shared pieces of the fuzz harnesses: a private scratch folder for the files a harness
// hands to a reader (the readers take paths), and the way a harness reports a broken
// property (a finding, like a crash).
//
// Every harness is one file fuzz/NAME.cpp defining LLVMFuzzerTestOneInput, listed once
// in fuzz/CMakeLists.txt, with its seed inputs in fuzz/corpus/NAME/. With clang and
// VORN_FUZZ=ON it links libFuzzer; otherwise it links driver.cpp, which feeds it every
// file of the folders or files named on its command line (the regression run of
// `make test`).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::fuzz {

// A folder of this process (under /dev/shm when there is one, else $TMPDIR or /tmp),
// made at first use and removed when the process exits normally.
const std::string& scratchFolder();
// `name` inside the scratch folder.
std::string scratchFile(const std::string& name);
// Removes everything inside the scratch folder (left by the previous input).
void clearScratch();

void writeFile(const std::string& path, const uint8_t* data, std::size_t size);
std::vector<uint8_t> readFile(const std::string& path);
// The gzip form of `size` bytes at `data`.
std::vector<uint8_t> gzipBytes(const uint8_t* data, std::size_t size);

// With VORN_FUZZ_VERBOSE set, prints what an input did (printf style, to stderr), so
// that seeds can be checked by hand; otherwise does nothing.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports a broken property of the code under test and aborts (the fuzzer keeps the
// input as a finding; the regression run fails).
[[noreturn]] void fail(const char* what);

}  // namespace vorn::fuzz
