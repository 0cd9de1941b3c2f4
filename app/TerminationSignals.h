#pragma once
#include <QObject>

#include <functional>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT (the end of a desktop session, a closed
// terminal, Ctrl+C) reach the event loop as a call instead of ending the
// program on the spot, so the data is saved first.
class TerminationSignals : public QObject {
  Q_OBJECT
public:
  explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  ~TerminationSignals() override;

private:
  std::function<void()> handler;
  QSocketNotifier* notifier = nullptr;
};
