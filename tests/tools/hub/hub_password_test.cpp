// catdeck-hub --set-web-password on a pseudo-terminal, as the operator types at it: the password
// twice without echo, its hash written to the settings file, the file's other lines kept.

#include "tools/hub/web/web_door.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace catdeck::hub {
namespace {

struct Finished {
  int status = -1;     // the exit status, -1 when it did not exit
  std::string screen;  // all it wrote on the terminal
};

std::vector<char*> argvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Reads the terminal until `until` has been shown (or, when empty, until the program closed
// it), for 20 s at most.
bool readUntil(int master, std::string& screen, const std::string& until) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (until.empty() || screen.find(until) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{master, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return until.empty();  // EIO: the program closed the terminal
    screen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Runs catdeck-hub with `args` on a fresh pseudo-terminal, its controlling one, with HOME set
// to `home`; answers each prompt with the next of `typed`.
Finished onTerminal(std::vector<std::string> args, const std::vector<std::string>& typed,
                    const std::string& home) {
  args.insert(args.begin(), CATDECK_HUB_PATH);
  std::vector<char*> argv = argvOf(args);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Finished result;
  if (pid < 0) return result;
  const char* prompts[] = {"Password for the web face: ", "Again: "};
  for (std::size_t i = 0; i < typed.size() && i < 2; ++i) {
    if (!readUntil(master, result.screen, prompts[i])) break;
    const std::string line = typed[i] + "\n";
    EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  readUntil(master, result.screen, "");
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

std::string contents(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// The hash the file holds, from its web-password-hash line.
std::string hashIn(const std::string& text) {
  const std::string key = "web-password-hash = ";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const std::size_t end = text.find('\n', at);
  return text.substr(at + key.size(), end - at - key.size());
}

class SetWebPassword : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/catdeck-password-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override {
    const std::string remove = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(remove.c_str()), 0);
  }
  std::string dir;
};

TEST_F(SetWebPassword, TypedTwiceUnseenItsHashWrittenAndTheOtherLinesKept) {
  // No --config: the user unit's file, made with its folders.
  const Finished made = onTerminal({"--set-web-password"}, {"s3cret pass", "s3cret pass"}, dir);
  const std::string made_path = dir + "/.config/catdeck/hub.conf";
  EXPECT_EQ(made.status, 0) << made.screen;
  EXPECT_NE(made.screen.find("web face password set in " + made_path), std::string::npos)
      << made.screen;
  EXPECT_EQ(made.screen.find("s3cret"), std::string::npos) << made.screen;  // never echoed
  const std::string first = hashIn(contents(made_path));
  EXPECT_TRUE(password_matches(first, "s3cret pass")) << first;
  struct stat info {};
  ASSERT_EQ(::stat(made_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir + "/.config/catdeck").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A file of the operator's, with a password set before: the hash is replaced in its place.
  const std::string own = dir + "/hub.conf";
  std::ofstream(own) << "# the shack\nradio = /dev/ttyUSB0\nweb-password-hash = " << first
                     << "\nbaud = 9600\n";
  ::chmod(own.c_str(), 0644);
  const Finished again =
      onTerminal({"--set-web-password", "--config", own}, {"n3w one", "n3w one"}, dir);
  EXPECT_EQ(again.status, 0) << again.screen;
  const std::string text = contents(own);
  const std::string second = hashIn(text);
  EXPECT_TRUE(password_matches(second, "n3w one"));
  EXPECT_FALSE(password_matches(second, "s3cret pass"));
  EXPECT_EQ(text,
            "# the shack\nradio = /dev/ttyUSB0\nweb-password-hash = " + second + "\nbaud = 9600\n");
  ASSERT_EQ(::stat(own.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SetWebPassword, NothingWrittenForTwoThatDifferAnEmptyOneOrNoTerminal) {
  const std::string own = dir + "/hub.conf";
  const std::string before = "radio = /dev/ttyUSB0\n";
  std::ofstream(own) << before;
  struct Case {
    std::vector<std::string> typed;
    std::string message;
  };
  const Case cases[] = {
      {{"s3cret pass", "s3cret pasS"}, "the two passwords differ; nothing written"},
      {{""}, "an empty password is none; nothing written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Finished result = onTerminal({"--set-web-password", "--config", own}, c.typed, dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.screen.find("catdeck-hub: " + c.message), std::string::npos) << result.screen;
    EXPECT_EQ(contents(own), before);
  }

  // No controlling terminal (a new session, as a service or a cron job has): refused, since
  // a password piped in would sit in a script.
  int errors[2];
  ASSERT_EQ(::pipe(errors), 0);
  std::vector<std::string> args = {CATDECK_HUB_PATH, "--set-web-password", "--config", own};
  std::vector<char*> argv = argvOf(args);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int none = ::open("/dev/null", O_RDWR);
    ::dup2(none, 0);
    ::dup2(none, 1);
    ::dup2(errors[1], 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(errors[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  ::close(errors[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(said,
            "catdeck-hub: --set-web-password reads the password from a terminal, and there is "
            "none\n");
  EXPECT_EQ(contents(own), before);
}

}  // namespace
}  // namespace catdeck::hub
