// The whole program on a pseudo-terminal, ended by a signal as a desktop or a terminal ends it:
// it must leave by its normal path, releasing the port and removing the port's lock file.

#include "support/pty_pair.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <signal.h>

namespace catdeck {
namespace {

// The lock files that process `pid` holds: Qt SerialPort's convention, LCK..NAME holding the
// owner's pid on its first line, in the first usable lock folder.
QStringList lockFilesOf(qint64 pid) {
  QStringList held;
  for (const QString& folder : {QStringLiteral("/var/lock"), QDir::tempPath()}) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList({"LCK..*"}, QDir::Files)) {
      QFile file(dir.filePath(name));
      if (file.open(QIODevice::ReadOnly) && file.readLine().trimmed().toLongLong() == pid)
        held << file.fileName();
    }
  }
  return held;
}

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
    const QStringList locks = lockFilesOf(window.processId());
    ASSERT_EQ(locks.size(), 1);

    ::kill(static_cast<pid_t>(window.processId()), signal);
    ASSERT_TRUE(window.waitForFinished(20000));
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 128 + signal);
    EXPECT_TRUE(pty.waitForHangup());
    EXPECT_FALSE(QFile::exists(locks.front()));
    QFile::remove(locks.front());  // left behind only when the test fails
  }
}

}  // namespace
}  // namespace catdeck
