#pragma once
#include <QObject>
#include <string>

class QLocalServer;

namespace kestrava {

// The wake-up channel of the window program running on one settings file: a second start with
// the same file connects, the running window comes to the front, the second start ends.
class InstanceWakeup : public QObject {
  Q_OBJECT
 public:
  // key: InstanceKey() of the settings file.
  InstanceWakeup(const std::string& key, QObject* parent = nullptr);

  // Starts listening (a channel left behind by a crashed run is replaced); false when it cannot.
  bool Listen();

 signals:
  void wakeRequested();

 private:
  QString name_;
  QLocalServer* server_;
};

// Asks the window running on that key to come to the front; false when none answered in time.
bool WakeRunningInstance(const std::string& key, int timeoutMs = 2000);

}  // namespace kestrava
