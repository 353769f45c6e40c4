#include "support/process_run.hpp"

#include <QProcess>

namespace catdeck::test {

Finished run_process(const QString& program, const QStringList& args, int timeoutMs) {
  QProcess process;
  process.start(program, args);
  Finished result;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  return result;
}

}  // namespace catdeck::test
