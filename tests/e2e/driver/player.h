// Plays a script of user actions into the program's real Qt window from a
// timer on the GUI thread, so it also runs inside the nested loops of
// modal dialogs. Progress and the outcome go to the report file, one line
// each; the last line is "ok" or starts with "failed".
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/e2e/driver/script.h"

namespace brevix::e2e {

class Player : public QObject {
 public:
  Player(std::vector<Step> steps, QString reportPath);
  // A script that could not be read: reported, and the program is closed.
  Player(const std::string& error, QString reportPath);

 private:
  void Tick();
  // True when the step is done (acted, or its condition holds).
  bool TryStep(const Step& step);
  void Act(const Step& step);
  void Finish();
  void Fail(const std::string& why);
  void Report(const std::string& line);
  void CloseMainWindow();

  std::vector<Step> steps_;
  std::size_t next_ = 0;  // the step to try next
  std::size_t done_ = 0;  // steps carried out
  bool ended_ = false;
  QString reportPath_;
  QTimer timer_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace brevix::e2e
