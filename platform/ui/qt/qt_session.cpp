#include "platform/ui/qt/qt_session.h"

#include <QApplication>
#include <QStyleFactory>

#include "platform/ui/qt/gui_thread.h"
#include "platform/ui/qt/qt_host.h"
#include "platform/ui/qt/qt_prompter.h"
#include "platform/ui/qt/queue_pump.h"
#include "platform/ui/qt/text_faces.h"

namespace brevix::ui::qt {

struct QtSession::Impl {
  std::unique_ptr<QApplication> ownApp;
  std::unique_ptr<QueuePump> pump;
  std::unique_ptr<QtHost> host;
  std::unique_ptr<QtPrompter> prompter;
  Prompter* previousPrompter = nullptr;
};

namespace {
QtHost* activeHost = nullptr;
}

QtSession::QtSession(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  if (!QApplication::instance()) impl_->ownApp = std::make_unique<QApplication>(argc, argv);
  // One look on every desktop, drawn in the model's classic colours.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  // Menus, tooltips, boxes and file dialogs draw their text as the windows do.
  QFont font = QApplication::font();
  if (const QStringList families = textFamilies(""); !families.isEmpty()) font.setFamilies(families);
  QApplication::setFont(font);
  armGuiWaiters();
  impl_->pump = std::make_unique<QueuePump>();
  impl_->host = std::make_unique<QtHost>();
  impl_->prompter = std::make_unique<QtPrompter>(*impl_->host);
  impl_->previousPrompter = registeredPrompter();
  setPrompter(impl_->prompter.get());
  setWindowHost(impl_->host.get());
  activeHost = impl_->host.get();
}

QtSession::~QtSession() {
  releaseGuiWaiters();
  activeHost = nullptr;
  setWindowHost(nullptr);
  setPrompter(impl_->previousPrompter);
  impl_->host->closeAll();
  impl_->prompter.reset();
  impl_->host.reset();
  impl_->pump.reset();
  impl_->ownApp.reset();
}

int QtSession::exec() { return QApplication::exec(); }

void QtSession::quit(int code) { QApplication::exit(code); }

bool saveWindowImage(const WindowModel& model, const std::string& pngPath) {
  if (!activeHost) return false;
  WindowView* view = activeHost->viewOf(model);
  if (!view) return false;
  return view->grab().save(QString::fromStdString(pngPath), "PNG");
}

}  // namespace brevix::ui::qt
