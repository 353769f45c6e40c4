#pragma once

#include <QString>
#include <QStringList>

#include <string>

namespace catdeck::test {

// A program run to its end: its exit status (-1 when it crashed or did not end in time) and
// what it printed.
struct Finished {
  int exitCode = -1;
  std::string out;
  std::string err;
};
Finished run_process(const QString& program, const QStringList& args, int timeoutMs = 30000);

}  // namespace catdeck::test
