#include "app/startup/startup.h"

#include <optional>
#include <vector>

#include "app/language/translation.h"
#include "app/window/programmer_dlg.h"
#include "platform/file_replace.h"
#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

constexpr const char* kFileMissing = N_("文件丢失！   ");
// qarm_flash holds the programmer: no window runs, so "already running"
// would send the user looking for one.
constexpr const char* kProgrammerInUse = N_("编程器正被其他程序使用！    ");
constexpr const char* kFileCorrupt = N_("系统文件损坏！   ");
constexpr const char* kStartHintCaption = N_("提示");

// The texts are the originals, shown in the window's language.
void ShowStartupMessage(const char* text, const char* caption, unsigned icon) {
  ui::MessageBoxRequest box;
  box.text = Tr(text);
  box.caption = Tr(caption);
  box.style = ui::MB_OK | icon;
  ui::prompter().messageBox(box);
}

}  // namespace

CProgrammerApp::CProgrammerApp(StartupOptions options) : m_options(std::move(options)) {}

StartupOutcome CProgrammerApp::InitInstance() {
  if (SiblingRunning()) {
    ShowStartupMessage(N_("请关闭QARM_Pellvox Flash编程器！    "), kStartHintCaption, ui::MB_ICONEXCLAMATION);
    return StartupOutcome::SiblingRunning;
  }
  if (!TakeWindowMutex()) {
    ShowStartupMessage(N_("QARM_Tam Flash编程器已经在运行！    "), kStartHintCaption, ui::MB_ICONEXCLAMATION);
    return StartupOutcome::AlreadyRunning;
  }
  if (!TakeOwnMutex()) {
    m_windowInstance.release();
    ShowStartupMessage(kProgrammerInUse, kStartHintCaption, ui::MB_ICONEXCLAMATION);
    return StartupOutcome::ProgrammerInUse;
  }
  // A save that died here (the preferences, the product data) left its
  // hidden temporary; only ours that no live program writes go.
  platform::FileReplacement::removeLeftoversIn(".");
  const bool opened = OpenProductData();
  // Something that is there but is no file at all (a FIFO, a device) is as
  // good as a corrupt file, not a missing one.
  if (!opened && m_products.productData.error() != platform::kNotRegularFile) {
    ShowStartupMessage(kFileMissing, kErrorCaption, ui::MB_ICONSTOP);
    return StartupOutcome::DataFileMissing;
  }
  m_products.inverseSubstitution = BuildInverseTable(SubstitutionTable());
  if (!opened || !ProductDataIntact()) {
    m_products.productData.close();
    ShowStartupMessage(kFileCorrupt, kErrorCaption, ui::MB_ICONSTOP);
    return StartupOutcome::DataFileCorrupt;
  }
  if (!LoadDeviceLibrary()) {
    ShowStartupMessage(kFileMissing, kErrorCaption, ui::MB_ICONSTOP);
    return StartupOutcome::LibraryMissing;
  }
  RunMainWindow();
  return StartupOutcome::WindowRan;
}

// The sibling programmer holds its own mutex while it runs; creating that
// mutex here only probes for it and lets it go at once.
bool CProgrammerApp::SiblingRunning() {
  platform::NamedMutex probe = platform::NamedMutex::create(kSiblingMutexName);
  return probe.status() == platform::NamedMutexStatus::alreadyExists;
}

// Only a mutex that another instance holds stops the start; one that cannot
// be made at all does not. The window's mutex comes first, so that a
// window starting while another one starts tells the program runs, not
// that the programmer is in use.
bool CProgrammerApp::TakeWindowMutex() {
  m_windowInstance = platform::NamedMutex::create(kWindowMutexName);
  return m_windowInstance.status() != platform::NamedMutexStatus::alreadyExists;
}

bool CProgrammerApp::TakeOwnMutex() {
  m_ownInstance = platform::NamedMutex::create(kOwnMutexName);
  return m_ownInstance.status() != platform::NamedMutexStatus::alreadyExists;
}

bool CProgrammerApp::OpenProductData() {
  m_products.productData = platform::File::open(kProductDataFileName, platform::FileAccess::read,
                                                platform::FileShare::read, platform::FileCreation::openExisting);
  return m_products.productData.isOpen();
}

bool CProgrammerApp::ProductDataIntact() {
  const std::optional<std::vector<std::uint8_t>> stored = ReadProductDataBytes(m_products.productData);
  return stored && CheckProductData(*stored, m_products.inverseSubstitution) == ProductDataCheck::Valid;
}

bool CProgrammerApp::LoadDeviceLibrary() {
  m_products.deviceLibraryName = m_options.deviceLibraryName;
  m_products.deviceLibrary = platform::loadLibrary(m_options.deviceLibraryName);
  if (m_products.deviceLibrary == nullptr) return false;
  const platform::LibraryHandle library = m_products.deviceLibrary;
  m_products.deviceSymbols = [library](const char* name) { return platform::findSymbol(library, name); };
  return true;
}

void CProgrammerApp::RunMainWindow() {
  CProgrammerDlg dialog(m_products);
  dialog.OpenAtStart(m_options.openAtStart);
  if (m_options.runWindow) {
    m_options.runWindow(dialog);
  } else {
    dialog.DoModal();
  }
}

}  // namespace brevix::app
