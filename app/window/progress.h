// CTextProgressCtrl: the progress bar that also carries a text, a bar
// colour and a text colour. It lies over the status line and is shown only
// while a transfer runs. Usable from the worker thread.
#pragma once

#include <string>

#include "platform/ui/window_model.h"

namespace brevix::app {

class CTextProgressCtrl {
 public:
  void Attach(ui::WindowModel& model, int id);

  void SetRange(int min, int max);
  void SetStep(int step) { m_step = step; }
  void SetPos(int position);
  void StepIt();
  void SetBarColor(ui::Color color);
  void SetTextColor(ui::Color color);
  void SetWindowText(const std::string& text);
  // Stores the text and moves the bar to `percent` in one repaint.
  void SetProgress(int percent, const std::string& text);
  void Show(bool visible);

 private:
  ui::WindowModel* m_model = nullptr;
  int m_id = 0;
  int m_step = 10;
};

}  // namespace brevix::app
