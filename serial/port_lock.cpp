#include "serial/port_lock.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

namespace catdeck {
namespace {

constexpr std::string_view kLockPrefix = "LCK..";
constexpr long long kStaleAfterMs = 30000;  // QLockFile's default stale time

// QDir::cleanPath for the temporary folder: no doubled or trailing slashes, no "." or "..".
std::string cleanPath(std::string_view path) {
  std::vector<std::string_view> parts;
  const bool absolute = !path.empty() && path.front() == '/';
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (part != ".." || !absolute) {
      parts.push_back(part);
    }
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::vector<std::string> lockDirectories() {
  std::vector<std::string> dirs = {"/var/lock",         "/etc/locks", "/var/spool/locks",
                                   "/var/spool/uucp",   "/tmp",       "/var/tmp",
                                   "/var/lock/lockdev", "/run/lock"};
  const char* tmp = std::getenv("TMPDIR");
  dirs.push_back(tmp && *tmp ? cleanPath(tmp) : "/tmp");
  return dirs;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string readSmallFile(const char* path, std::size_t limit) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text(limit, '\0');
  std::size_t got = 0;
  for (ssize_t n; got < limit && (n = ::read(fd, text.data() + got, limit - got)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

std::string firstLine(std::string text) {
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

std::string machineId() {
  for (const char* path :
       {"/etc/machine-id", "/var/lib/dbus/machine-id", "/usr/local/var/lib/dbus/machine-id"}) {
    std::string id = firstLine(readSmallFile(path, 32));
    if (!id.empty()) return id;
  }
  return {};
}

std::string bootId() { return firstLine(readSmallFile("/proc/sys/kernel/random/boot_id", 36)); }

std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The name of the program a process runs, as /proc shows it; "/ERROR/" when it cannot be read,
// which no program is called.
std::string processName(long long pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return "/ERROR/";
  std::string_view path(target, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
  return std::string(baseName(path));
}

struct LockInfo {
  long long pid = 0;
  std::string program, host, machine, boot;
};

std::optional<LockInfo> readLockInfo(const std::string& path) {
  const std::string text = readSmallFile(path.c_str(), 4096);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size() && lines.size() < 5;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.resize(5);
  if (lines[0].empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  LockInfo info;
  info.pid = std::strtoll(lines[0].c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || info.pid <= 0) return std::nullopt;
  info.program = lines[1];
  info.host = lines[2];
  info.machine = lines[3];
  info.boot = lines[4];
  return info;
}

bool sameMachine(const LockInfo& info) {
  bool same = info.host.empty() || info.host == hostName();
  if (!info.machine.empty()) {
    const std::string ours = machineId();
    if (!ours.empty()) same = ours == info.machine;
  }
  return same;
}

bool processGone(long long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

bool processRunning(const LockInfo& info) {
  if (processGone(info.pid)) return false;
  std::string program = info.program;
  struct stat st {};
  if (::lstat(program.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(program.c_str(), target, sizeof target - 1);
    if (n > 0) program.assign(target, static_cast<std::size_t>(n));
  }
  return processName(info.pid) == baseName(program);
}

bool apparentlyStale(const std::string& path) {
  if (const auto info = readLockInfo(path); info && sameMachine(*info)) {
    if (!info->boot.empty() && info->boot != bootId()) return true;
    if (!processRunning(*info)) return true;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  using namespace std::chrono;
  const auto modified = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
  const auto age = duration_cast<milliseconds>(system_clock::now().time_since_epoch() - modified);
  return std::llabs(age.count()) > kStaleAfterMs;
}

// Removes a stale lock file, unless someone holds its flock.
bool removeStale(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

std::string lockContents() {
  const pid_t pid = ::getpid();
  return std::to_string(pid) + '\n' + processName(pid) + '\n' + hostName() + '\n' + machineId() +
         '\n' + bootId() + '\n';
}

enum class Created { Yes, Exists, No };

// One attempt to create the lock file; on success `fd` holds it under flock.
Created create(const std::string& path, int& fd) {
  fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? Created::Exists : Created::No;
  ::flock(fd, LOCK_EX | LOCK_NB);  // so nobody removes it while we hold it
  const std::string contents = lockContents();
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (written < contents.size()) {  // a full disk
    ::close(fd);
    ::unlink(path.c_str());
    fd = -1;
    return Created::No;
  }
  // Qt also syncs the file to disk here. A lock file only matters while its holder runs, and
  // one that survived a crash is stale by its boot id anyway; the sync cost a millisecond.
  return Created::Yes;
}

}  // namespace

LockFileName lock_file_for(std::string_view devicePath) {
  constexpr std::string_view kDev = "/dev/";
  std::string name(devicePath.starts_with(kDev) ? devicePath.substr(kDev.size()) : devicePath);
  for (char& c : name)
    if (c == '/') c = '_';
  name.insert(0, kLockPrefix);
  if (name.size() > NAME_MAX)
    return {{},
            "the port's lock file name would be " + std::to_string(name.size()) +
                " bytes long, more than the " + std::to_string(NAME_MAX) +
                " a file name may have; open it by a shorter path or link"};

  std::string tried;
  for (const std::string& dir : lockDirectories()) {
    const std::string path = dir + "/" + name;
    if (::access(dir.c_str(), R_OK) == 0 && (exists(path) || ::access(dir.c_str(), W_OK) == 0))
      return {path, {}};
    tried += (tried.empty() ? "" : ", ") + dir;
  }
  return {{}, "no folder for the port's lock file is readable and writable (" + tried + ")"};
}

PortLock::Result PortLock::tryLock(const std::string& path) {
  unlock();
  // A stale file is removed and creation tried again; a few rounds cover openers racing.
  for (int round = 0; round < 4; ++round) {
    int fd = -1;
    const Created created = create(path, fd);
    if (created == Created::Yes) {
      fd_ = fd;
      path_ = path;
      return Result::Locked;
    }
    if (created == Created::No) return Result::Held;
    if (!apparentlyStale(path)) break;
    // Only one opener removes it: the removal is itself under a lock file.
    PortLock removal;
    if (removal.tryLock(path + ".rmlock") != Result::Locked) break;
    if (!apparentlyStale(path) || !removeStale(path)) break;
  }
  return lock_holder_gone(path) ? Result::Abandoned : Result::Held;
}

void PortLock::unlock() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

bool lock_holder_gone(const std::string& path) {
  const auto info = readLockInfo(path);
  if (!info || !sameMachine(*info)) return false;
  return (!info->boot.empty() && info->boot != bootId()) || processGone(info->pid);
}

}  // namespace catdeck
