// The whole program on a pseudo-terminal, ended by a signal as a desktop or a terminal ends it:
// it must leave by its normal path, releasing the port and removing the port's lock file.

#include "serial/port_lock.hpp"
#include "support/pty_pair.hpp"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <signal.h>

namespace catdeck {
namespace {

TEST(WindowSignalTest, EachSignalClosesThePortAndRemovesTheLockFile) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(::strsignal(signal));
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok()) << pty.error();
    QProcess window;
    window.start(WINDOW_PROCESS_PATH, {QString::fromStdString(pty.path())});
    ASSERT_TRUE(window.waitForStarted());
    ASSERT_TRUE(window.waitForReadyRead(20000)) << window.readAllStandardError().toStdString();
    ASSERT_EQ(window.readLine().trimmed(), "Port is openned");
    const QString lock = QString::fromStdString(lock_file_for(pty.path()).path);
    ASSERT_TRUE(QFile::exists(lock)) << lock.toStdString();

    ::kill(static_cast<pid_t>(window.processId()), signal);
    ASSERT_TRUE(window.waitForFinished(20000));
    EXPECT_EQ(window.exitStatus(), QProcess::CrashExit);  // ended by the signal, once closed
    EXPECT_EQ(window.exitCode(), signal);
    EXPECT_TRUE(pty.waitForHangup());
    EXPECT_FALSE(QFile::exists(lock));
    QFile::remove(lock);  // left behind only when the test fails
  }
}

}  // namespace
}  // namespace catdeck
