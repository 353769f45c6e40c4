#pragma once

#include <memory>
#include <string>

namespace catdeck::sim {

// The --link path: a symbolic link to the pseudo-terminal, claimed for this process while it
// runs. The claim is an abstract socket named after the path, which the kernel releases when
// the process ends however it ends, so a link left behind by a killed sim is known for stale.
class Link {
 public:
  // Claims `path` and points it at `target`. Refuses a path that a running catdeck-sim serves,
  // that is not a symbolic link, or that links to something other than a pseudo-terminal; then
  // null, and `error` says why.
  static std::unique_ptr<Link> make(const std::string& path, const std::string& target,
                                    std::string& error);
  // Removes the link if it still points at this process's pseudo-terminal.
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

 private:
  Link(std::string path, std::string target, int claim)
      : path_(std::move(path)), target_(std::move(target)), claim_(claim) {}

  std::string path_;
  std::string target_;
  int claim_;
};

}  // namespace catdeck::sim
