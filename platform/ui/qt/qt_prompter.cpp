#include "platform/ui/qt/qt_prompter.h"

#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "platform/ui/console_prompter.h"
#include "platform/ui/qt/gui_thread.h"
#include "platform/ui/qt/qt_convert.h"
#include "platform/ui/qt/qt_host.h"

namespace brevix::ui::qt {

namespace {

QMessageBox::Icon iconOf(unsigned style) {
  switch (style & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

struct ButtonSet {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton escape;
};

ButtonSet buttonsOf(unsigned style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel};
    case MB_YESNOCANCEL: return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel};
    case MB_YESNO: return {QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
    default: return {QMessageBox::Ok, QMessageBox::Ok};
  }
}

int answerOf(int button) {
  switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
  }
}

QString suffixOf(const std::string& extension) {
  QString s = toQString(extension);
  while (s.startsWith('*') || s.startsWith('.')) s.remove(0, 1);
  return s;
}

}  // namespace

QStringList nameFilters(const std::string& windowsFilter) {
  const QStringList parts = toQString(windowsFilter).split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;  // "||" ends the list
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    filters << parts[i] + " (" + patterns + ")";
  }
  return filters;
}

// A box that is given up while it is shown closes, so that the GUI thread
// is not left inside a dialog nobody waits for.
int QtPrompter::messageBox(const MessageBoxRequest& request) {
  if (!QApplication::instance()) return ConsolePrompter().messageBox(request);
  const std::stop_token stop = promptStopToken();
  const int answer = onGuiThread<int>(
      [this, request, stop] {
        QMessageBox box(host_.parentFor(static_cast<platform::WindowHandle>(request.owner)));
        box.setWindowTitle(toQString(request.caption));
        box.setTextFormat(Qt::PlainText);
        box.setText(toQString(request.text));
        box.setIcon(iconOf(request.style));
        const ButtonSet set = buttonsOf(request.style);
        box.setStandardButtons(set.buttons);
        box.setEscapeButton(set.escape);
        box.setDefaultButton(firstButton(request.style) == IDYES ? QMessageBox::Yes : QMessageBox::Ok);
        const std::stop_callback close(stop, [&box] {
          QMetaObject::invokeMethod(&box, [&box] { box.done(QMessageBox::Cancel); }, Qt::QueuedConnection);
        });
        return answerOf(box.exec());
      },
      firstButton(request.style), stop);
  return stop.stop_requested() ? givenUpAnswer(request.style) : answer;
}

std::optional<std::string> QtPrompter::fileDialog(const FileDialogRequest& request) {
  if (!QApplication::instance()) return std::nullopt;
  const std::stop_token stop = promptStopToken();
  const std::string chosen = onGuiThread<std::string>(
      [this, request, stop] {
        QFileDialog dialog(host_.parentFor(static_cast<platform::WindowHandle>(request.owner)),
                           toQString(request.title));
        // Qt's own dialog: the same everywhere, and no desktop portal to wait for.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (request.save && !(request.flags & OFN_OVERWRITEPROMPT)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        const QStringList filters = nameFilters(request.filter);
        if (!filters.isEmpty()) dialog.setNameFilters(filters);
        dialog.setDefaultSuffix(suffixOf(request.defaultExtension));
        if (!request.initialFolder.empty()) dialog.setDirectory(toQString(request.initialFolder));
        if (!request.initialName.empty()) dialog.selectFile(toQString(request.initialName));
        const std::stop_callback close(stop, [&dialog] {
          QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.reject(); }, Qt::QueuedConnection);
        });
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
        return dialog.selectedFiles().front().toStdString();
      },
      std::string(), stop);
  if (chosen.empty() || stop.stop_requested()) return std::nullopt;
  return chosen;
}

void QtPrompter::beep(unsigned) {
  if (QApplication::instance()) QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

// aplay (alsa-utils) plays in its own process, so the caller never waits;
// without it, or without the file, the sound is simply not heard.
void QtPrompter::playSound(const std::string& path) {
  if (::access(path.c_str(), R_OK) == 0) launchViewer(path, "aplay", {"-q"});
}

bool QtPrompter::shellOpen(const std::string& path) {
  return launchViewer(path, "xdg-open", {}, kShellOpenVerdictMs);
}

}  // namespace brevix::ui::qt
