/*
 * Forwards progress bar calls to one control of a window model, picked by the model and id given
 * to Attach. It keeps no position or range of its own; both are read from or written to the model.
 * Until Attach is called, the forwarding calls quietly do nothing.
 */
#include "app/window/progress.h"

#include <algorithm>

namespace brevix::app {

void CTextProgressCtrl::Attach(ui::WindowModel& model, int id) {
  m_model = &model;
  m_id = id;
}

void CTextProgressCtrl::SetRange(int min, int max) {
  if (m_model != nullptr) m_model->setRange(m_id, min, max);
}

void CTextProgressCtrl::SetPos(int position) {
  if (m_model != nullptr) m_model->setPosition(m_id, position);
}

void CTextProgressCtrl::StepIt() {
  if (m_model == nullptr) return;
  const auto range = m_model->range(m_id);
  if (!range) return;
  // A full bar starts again from the minimum, as a progress control's step does.
  int next = range->position + m_step;
  // The overshoot past the maximum carries over: in a range of 0 to 100, 95 plus 10 gives 105 and
  // becomes 5.
  if (next > range->max) next = range->min + (next - range->max);
  m_model->setPosition(m_id, next);
}

void CTextProgressCtrl::SetBarColor(ui::Color color) {
  if (m_model != nullptr) m_model->setBarColor(m_id, color);
}

void CTextProgressCtrl::SetTextColor(ui::Color color) {
  if (m_model == nullptr) return;
  m_model->updateControl(m_id, [&](ui::Control& c) { c.textColor = color; });
}

void CTextProgressCtrl::SetWindowText(const std::string& text) {
  if (m_model != nullptr) m_model->setText(m_id, text);
}

void CTextProgressCtrl::SetProgress(int percent, const std::string& text) {
  if (m_model == nullptr) return;
  m_model->updateControl(m_id, [&](ui::Control& c) {
    c.text = text;
    // The limits are the control's own, so set the range first.
    c.range.position = std::clamp(percent, c.range.min, c.range.max);
  });
}

void CTextProgressCtrl::Show(bool visible) {
  if (m_model != nullptr) m_model->setVisibleControl(m_id, visible);
}

}  // namespace brevix::app
