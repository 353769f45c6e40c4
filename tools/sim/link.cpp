#include "tools/sim/link.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace catdeck::sim {
namespace {

// The path with its folder resolved, so that two spellings of one link claim the same name.
std::string absolutePath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char resolved[PATH_MAX];
  if (!::realpath(folder.c_str(), resolved)) return path;
  return std::string(resolved) + "/" + name;
}

// Binds the abstract socket "catdeck-link:PATH" (a hash of the path when it is too long); -1
// when another process holds it.
int claim(const std::string& path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = "catdeck-link:" + absolutePath(path);
  if (name.size() >= sizeof address.sun_path)
    name = "catdeck-link#" + std::to_string(std::hash<std::string>{}(name));
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] == 0: abstract
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("cannot claim ") + path + ": " + std::strerror(errno);
    return -1;
  }
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    error = errno == EADDRINUSE ? path + " is served by a running catdeck-sim"
                                : "cannot claim " + path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// What this program links to: /dev/pts/N.
bool isPseudoTerminalPath(const std::string& target) {
  const std::string prefix = "/dev/pts/";
  if (target.size() <= prefix.size() || target.compare(0, prefix.size(), prefix) != 0) return false;
  return target.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

std::string readLink(const std::string& path) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
  return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::unique_ptr<Link> Link::make(const std::string& path, const std::string& target,
                                 std::string& error) {
  const int fd = claim(path, error);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      error = path + " exists and is not a symbolic link; not touching it";
      ::close(fd);
      return nullptr;
    }
    // Ours from an earlier run that ended without removing it: it links to a pseudo-terminal,
    // which is gone or now belongs to someone else. Anything else is not ours.
    const std::string old = readLink(path);
    struct stat target_st {};
    const bool gone = ::stat(path.c_str(), &target_st) != 0;
    if (!isPseudoTerminalPath(old) || (!gone && !S_ISCHR(target_st.st_mode))) {
      error = path + " links to " + old + ", not to a pseudo-terminal; not touching it";
      ::close(fd);
      return nullptr;
    }
    ::unlink(path.c_str());
  }
  if (::symlink(target.c_str(), path.c_str()) != 0) {
    error = "cannot link " + path + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<Link>(new Link(path, target, fd));
}

Link::~Link() {
  if (readLink(path_) == target_) ::unlink(path_.c_str());
  ::close(claim_);
}

}  // namespace catdeck::sim
