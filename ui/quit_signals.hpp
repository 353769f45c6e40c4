#pragma once

#include <QObject>

class QSocketNotifier;

namespace catdeck {

// Ends the application's event loop when SIGINT, SIGTERM or SIGHUP arrives, so that the program
// leaves by its normal path: the loop returns, the window is released and, with it, the port and
// its lock file. The handler only writes the signal's number to a pipe (the one thing a handler
// may safely do); a socket notifier reads it on the event thread and ends the loop with the exit
// status 128 + the signal's number, as a shell reports a program ended by a signal.
// One at a time; the earlier handlers come back when it is destroyed.
class QuitOnSignals : public QObject {
 public:
  explicit QuitOnSignals(QObject* parent = nullptr);
  ~QuitOnSignals() override;
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

  bool ok() const { return notifier_ != nullptr; }

 private:
  void readSignal();

  int pipe_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace catdeck
