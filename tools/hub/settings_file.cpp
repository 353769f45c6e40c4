#include "tools/hub/settings_file.hpp"

#include "tools/hub/options.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace catdeck::hub {
namespace {

// Makes the folders above `path` that are not there yet, each readable by its owner only.
int makeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

}  // namespace

std::string read_settings_file(const std::string& path, std::string& text) {
  auto cannot = [&path](int error) { return "cannot read " + path + ": " + std::strerror(error); };
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return cannot(errno);
  std::string refused =
      settings_file_refusal(path, info.st_mode, static_cast<std::uintmax_t>(info.st_size));
  if (!refused.empty()) return refused;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return cannot(errno);
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return cannot(error);
  }
  refused = settings_file_refusal(path, info.st_mode, static_cast<std::uintmax_t>(info.st_size));
  char buffer[4096];
  while (refused.empty()) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      refused = cannot(errno);
    } else if (n == 0) {
      break;
    } else {
      text.append(buffer, static_cast<std::size_t>(n));
      refused = settings_file_refusal(path, info.st_mode, text.size());
    }
  }
  ::close(fd);
  return refused;
}

std::string write_settings_file(const std::string& path, const std::string& text) {
  auto cannot = [&path](int error) { return "cannot write " + path + ": " + std::strerror(error); };
  // A link to the file is kept, and the file it points to replaced.
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  if (const int error = makeFolders(target); error != 0) return cannot(error);
  const std::string temporary = target + ".new";
  ::unlink(temporary.c_str());  // one left by a write that was stopped
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return cannot(errno);
  std::size_t written = 0;
  int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  while (error == 0 && written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      error = errno;
    else
      written += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return cannot(error);
  }
  return {};
}

}  // namespace catdeck::hub
