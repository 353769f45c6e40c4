#include "serial/pseudo_terminal.hpp"

#include "serial/line_io.hpp"
#include "serial/termios_rates.hpp"

#include <fcntl.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace catdeck {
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
    error = errno == EADDRINUSE ? path + " is served by a running catdeck-sim or catdeck-hub"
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

std::unique_ptr<PseudoTerminal> PseudoTerminal::open(std::int32_t baud, std::string& error) {
  std::unique_ptr<PseudoTerminal> pty(new PseudoTerminal);
  char name[256] = {};
  if (::openpty(&pty->master_, &pty->slave_, name, nullptr, nullptr) != 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return nullptr;
  }
  pty->device_ = name;
  // Raw at the radio's line until a program sets its own: no echo of the answers, no
  // translation.
  termios raw{};
  if (::tcgetattr(pty->slave_, &raw) != 0) {
    error = std::string("cannot read the pseudo-terminal's line: ") + std::strerror(errno);
    return nullptr;
  }
  set_cat_line(raw);
  ::cfsetspeed(&raw, termios_speed(baud));
  if (::tcsetattr(pty->slave_, TCSANOW, &raw) != 0) {
    error = std::string("cannot set the pseudo-terminal's line: ") + std::strerror(errno);
    return nullptr;
  }
  ::fcntl(pty->master_, F_SETFL, ::fcntl(pty->master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(pty->master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(pty->slave_, F_SETFD, FD_CLOEXEC);
  pty->watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (pty->watch_ >= 0 &&
      ::inotify_add_watch(pty->watch_, pty->device_.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    ::close(pty->watch_);
    pty->watch_ = -1;
  }
  return pty;
}

PseudoTerminal::~PseudoTerminal() {
  if (watch_ >= 0) ::close(watch_);
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void PseudoTerminal::holdWriters(bool hold) {
  if (hold == holding_) return;
  holding_ = hold;
  ::tcflow(slave_, hold ? TCOOFF : TCOON);
}

std::vector<PseudoTerminal::Holder> PseudoTerminal::takeOpensAndCloses() {
  std::vector<Holder> events;
  if (watch_ < 0) return events;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(watch_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t offset = 0; offset < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_OPEN)
        events.push_back(Holder::Opened);
      else if (event->mask & IN_CLOSE)
        events.push_back(Holder::Closed);
    }
  }
  return events;
}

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
    // Ours from an earlier run that ended without removing it: it links to a pseudo-terminal
    // that is gone. One that is there belongs to a program that serves it, unless it is the one
    // this process is linking; anything else is not ours either.
    const std::string old = readLink(path);
    struct stat target_st {};
    // The number of one that is gone may be ours again by now.
    if (!isPseudoTerminalPath(old) || (old != target && ::stat(path.c_str(), &target_st) == 0)) {
      error = path + " links to " + old +
              (isPseudoTerminalPath(old) ? ", a pseudo-terminal another program serves"
                                         : ", not to a pseudo-terminal") +
              "; not touching it";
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

bool Link::retarget(const std::string& target, std::string& error) {
  // A new link beside the old one, renamed over it: whoever opens the path meanwhile finds one
  // or the other, never none.
  const std::string fresh = path_ + ".new";
  ::unlink(fresh.c_str());
  if (::symlink(target.c_str(), fresh.c_str()) != 0 ||
      ::rename(fresh.c_str(), path_.c_str()) != 0) {
    error = "cannot link " + path_ + ": " + std::strerror(errno);
    ::unlink(fresh.c_str());
    return false;
  }
  target_ = target;
  return true;
}

Link::~Link() {
  if (readLink(path_) == target_) ::unlink(path_.c_str());
  ::close(claim_);
}

}  // namespace catdeck
