/*
 * Writes a file through a temporary sibling made with mkstemp and renames it over the target only
 * after the writer, fflush, fsync and fclose have all succeeded. On any failure the temporary file
 * is unlinked and the saved errno is reported through failureText.
 */
#include "series/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn {

namespace {

std::string failureText(const std::string& path, int err) {
  return "Cannot write " + path + ": " + (err ? std::strerror(err) : "write failed");
}

}  // namespace

Status writeFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // The temporary file sits in the target's folder, so the rename stays on one file system, and
  // the leading dot hides it: "data/a.img" gives "data/.a.img.XXXXXX".
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();

  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return Status::failure(failureText(path, errno));
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    const int err = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    return Status::failure(failureText(path, err));
  }

  // Cleared so that a writer that returns false without setting errno is reported as "write
  // failed".
  errno = 0;
  bool ok = write(file);
  int err = errno;
  if (ok && std::fflush(file) != 0) {
    ok = false;
    err = errno;
  }
  // EINVAL, which comes from files that cannot be synced, is not treated as a failure.
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) {
    ok = false;
    err = errno;
  }
  // fclose also closes fd, and it runs even after an earlier failure.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok) {
    // mkstemp creates the file with mode 0600; give it the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(pattern.c_str(), 0666 & ~mask);
    if (std::rename(pattern.c_str(), path.c_str()) != 0) {
      ok = false;
      err = errno;
    }
  }
  if (!ok) {
    ::unlink(pattern.c_str());
    return Status::failure(failureText(path, err));
  }
  return Status::success();
}

Status checkFolderWritable(const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path where = folder.empty() ? fs::path(".") : fs::path(folder);
  // The probe uses the same mkstemp call as writeFileAtomically, so both fail in the same way.
  std::string pattern = (where / ".vorn-write-check.XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    const int err = errno;
    return Status::failure("Cannot write into " + where.string() + ": " + std::strerror(err));
  }
  ::close(fd);
  ::unlink(pattern.c_str());
  return Status::success();
}

Status writeFileAtomically(const std::string& path, const void* data, std::size_t size) {
  return writeFileAtomically(path, [&](std::FILE* f) {
    // An empty buffer writes nothing and succeeds, which leaves an empty file.
    return size == 0 || std::fwrite(data, 1, size, f) == size;
  });
}

}  // namespace vorn
