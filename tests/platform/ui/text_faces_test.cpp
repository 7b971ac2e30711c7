// The faces that draw the windows' text: Latin letters and digits from a
// sans face that tells l from 1 and O from 0, Chinese from a CJK face, on a
// system with the sans face and on one without it. The systems are made
// with fontconfig: a child process sees only a folder of chosen fonts.
// Saves faces-button.png and faces-dialog.png, a button and a message box
// with "l1O0" in them.
#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QMessageBox>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/prompter.h"
#include "platform/ui/qt/qt_convert.h"
#include "platform/ui/qt/qt_host.h"
#include "platform/ui/qt/qt_session.h"
#include "platform/ui/qt/text_faces.h"
#include "platform/ui/qt/window_view.h"
#include "platform/ui/window_host.h"
#include "platform/ui/window_model.h"
#include "tests/platform/ui/offscreen_qt.h"

namespace brevix::ui {
namespace {

namespace fs = std::filesystem;

// As Debian's fonts-dejavu-core and fonts-arphic-uming install them.
const char* const kSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kSongFile = "/usr/share/fonts/truetype/arphic/uming.ttc";
const char* const kDialogFace = "宋体";
constexpr int kButton = 2;
constexpr int kLabel = 3;
constexpr int kCheck = 4;

// The faces that draw `text` in `font`, sorted.
std::string FacesDrawing(const QFont& font, const QString& text) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  std::set<std::string> names;
  for (const QGlyphRun& run : layout.glyphRuns()) names.insert(run.rawFont().familyName().toStdString());
  std::string faces;
  for (const std::string& name : names) faces += (faces.empty() ? "" : ",") + name;
  return faces;
}

// --- the choice from the faces installed --------------------------------------------------

struct ChoiceCase {
  const char* name;
  std::vector<const char*> installed;
  const char* face;
  std::vector<const char*> families;
};

class ChooseTextFamiliesTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseTextFamiliesTest, SansForLatinThenTheCjkFace) {
  const ChoiceCase& c = GetParam();
  QStringList installed;
  for (const char* face : c.installed) installed << QString::fromUtf8(face);
  QStringList expected;
  for (const char* face : c.families) expected << QString::fromUtf8(face);
  EXPECT_EQ(qt::chooseTextFamilies(installed, QString::fromUtf8(c.face)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, ChooseTextFamiliesTest,
    ::testing::Values(
        ChoiceCase{"debian", {"DejaVu Sans Mono", "DejaVu Sans", "AR PL UMing CN", "WenQuanYi Micro Hei"}, kDialogFace,
                   {"DejaVu Sans", "AR PL UMing CN"}},
        ChoiceCase{"noto_only", {"Noto Sans", "WenQuanYi Micro Hei"}, kDialogFace, {"Noto Sans", "WenQuanYi Micro Hei"}},
        ChoiceCase{"dejavu_before_noto", {"Noto Sans", "DejaVu Sans", "AR PL UMing TW"}, "", {"DejaVu Sans", "AR PL UMing TW"}},
        ChoiceCase{"song_installed", {"dejavu sans", "SimSun", "AR PL UMing CN"}, "simsun", {"dejavu sans", "SimSun"}},
        ChoiceCase{"named_face_installed", {"DejaVu Sans", "宋体", "AR PL UMing CN"}, kDialogFace, {"DejaVu Sans", "宋体"}},
        ChoiceCase{"without_sans", {"DejaVu Sans Mono", "AR PL UMing CN"}, kDialogFace, {"AR PL UMing CN"}},
        ChoiceCase{"without_cjk", {"DejaVu Sans", "Liberation Serif"}, kDialogFace, {"DejaVu Sans"}},
        ChoiceCase{"nothing_known", {"Liberation Serif"}, kDialogFace, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a system of chosen fonts, in a child process ----------------------------------------

// The child: what the window's dialog font draws, one "key=faces" a line.
TEST(DISABLED_FontProbe, PrintsTheFacesThatDrawText) {
  static int argc = 1;
  static char name[] = "ui_qt_tests";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const QFont font = qt::toQFont(Font{kDialogFace, 10});
  std::cout << "families=" << qt::textFamilies(kDialogFace).join(",").toStdString() << "\n"
            << "latin=" << FacesDrawing(font, QStringLiteral("l1O0 Cancel")) << "\n"
            << "cjk=" << FacesDrawing(font, QStringLiteral("当前数据")) << "\n"
            << "application=" << FacesDrawing(QApplication::font(), QStringLiteral("l1O0")) << std::endl;
}

class FontSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kSansFile) || !fs::exists(kSongFile)) GTEST_SKIP() << "fonts-dejavu-core or fonts-arphic-uming missing";
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/brevix-faces-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // Runs the probe on a system that has only these font files.
  std::map<std::string, std::string> Probe(const std::vector<const char*>& files) {
    const fs::path fonts = dir_ / "fonts";
    fs::create_directories(fonts);
    for (const char* file : files) fs::create_symlink(file, fonts / fs::path(file).filename());
    const fs::path config = dir_ / "fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                          << "  <dir>" << fonts.string() << "</dir>\n  <cachedir>" << (dir_ / "cache").string()
                          << "</cachedir>\n</fontconfig>\n";
    // Qt's runtime folder too goes in this test's folder.
    const fs::path runtime = dir_ / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const std::string command = "XDG_RUNTIME_DIR='" + runtime.string() + "' FONTCONFIG_FILE='" + config.string() +
                                "' QT_QPA_PLATFORM=offscreen '" +
                                fs::read_symlink("/proc/self/exe").string() +
                                "' --gtest_also_run_disabled_tests --gtest_filter=DISABLED_FontProbe.* 2>&1";
    std::map<std::string, std::string> found;
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return found;
    std::string output;
    char line[512];
    while (fgets(line, sizeof line, child) != nullptr) {
      output += line;
      std::string text(line);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      const auto equals = text.find('=');
      if (equals != std::string::npos && text.find(' ') > equals) found[text.substr(0, equals)] = text.substr(equals + 1);
    }
    EXPECT_EQ(pclose(child), 0) << output;
    return found;
  }

  fs::path dir_;
};

TEST_F(FontSystemTest, WithTheSansFaceLatinComesFromItAndChineseFromTheSongFace) {
  std::map<std::string, std::string> faces = Probe({kSansFile, kSongFile});
  EXPECT_EQ(faces["families"], "DejaVu Sans,AR PL UMing CN");
  EXPECT_EQ(faces["latin"], "DejaVu Sans");
  EXPECT_EQ(faces["cjk"], "AR PL UMing CN");
  EXPECT_EQ(faces["application"], "DejaVu Sans");
}

TEST_F(FontSystemTest, WithoutTheSansFaceTheSongFaceDrawsEverything) {
  std::map<std::string, std::string> faces = Probe({kSongFile});
  EXPECT_EQ(faces["families"], "AR PL UMing CN");
  EXPECT_EQ(faces["latin"], "AR PL UMing CN");
  EXPECT_EQ(faces["cjk"], "AR PL UMing CN");
}

// --- on the screen ----------------------------------------------------------------------------

class TextFacesGuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    settings.emplace();
    session = new qt::QtSession(argc, argv);
  }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
    settings.reset();
  }
  static inline std::optional<test::OffscreenQtSettings> settings;
  static bool Installed(const char* face) { return qt::chooseTextFamilies(QFontDatabase::families(), "").contains(face); }

  static inline int argc = 1;
  static inline char arg0[] = "ui_qt_tests";
  static inline char* argv[] = {arg0, nullptr};
  static inline qt::QtSession* session = nullptr;
};

TEST_F(TextFacesGuiTest, AButtonAndABoxDrawLatinInTheSansFace) {
  if (!Installed("DejaVu Sans")) GTEST_SKIP() << "DejaVu Sans is not installed";
  WindowModel model;
  {
    BatchUpdate batch(model);
    model.setCaption("l1O0");
    model.setClientSize(300, 110);
    model.setFont(Font{kDialogFace, 12});
    Control button;
    button.id = kButton;
    button.kind = ControlKind::Button;
    button.text = "Cancel l1O0";
    button.rect = {10, 10, 130, 28};
    model.addControl(button);
    Control check;
    check.id = kCheck;
    check.kind = ControlKind::CheckBox;
    check.text = "fill from the end";
    check.rect = {150, 12, 150, 24};
    model.addControl(check);
    Control label;
    label.id = kLabel;
    label.kind = ControlKind::StaticText;
    label.text = "Ctrl+O 0O1l 文件填充结束";
    label.rect = {10, 50, 280, 24};
    model.addControl(label);
  }
  ASSERT_TRUE(windowHost().showWindow(model));
  qt::WindowView* view = static_cast<qt::QtHost&>(windowHost()).viewOf(model);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
  QCoreApplication::processEvents();
  QWidget* button = view->controlWidget(kButton);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(FacesDrawing(button->font(), QStringLiteral("Cancel l1O0")), "DejaVu Sans");
  const QFont labelFont = view->controlWidget(kLabel)->font();
  EXPECT_EQ(FacesDrawing(labelFont, QStringLiteral("Ctrl+O 0O1l")), "DejaVu Sans");
  if (Installed("AR PL UMing CN")) {
    EXPECT_EQ(FacesDrawing(labelFont, QStringLiteral("文件填充结束")), "AR PL UMing CN");
  }
  const fs::path shots = fs::current_path();
  EXPECT_TRUE(view->grab().save(QString::fromStdString((shots / "faces-button.png").string()), "PNG"));

  // A box of the prompter, as the windows ask their questions.
  std::string boxFaces;
  QTimer::singleShot(0, qApp, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      boxFaces = FacesDrawing(box->font(), QStringLiteral("l1O0"));
      EXPECT_TRUE(box->grab().save(QString::fromStdString((shots / "faces-dialog.png").string()), "PNG"));
      box->reject();
    }
  });
  MessageBoxRequest request;
  request.text = "fi11 or fill? Cance1 or Cancel? Ctrl+0 or Ctrl+O?  l1O0  当前数据尚未保存";
  request.caption = "l1O0";
  request.style = MB_YESNOCANCEL | MB_ICONQUESTION;
  prompter().messageBox(request);
  EXPECT_EQ(boxFaces, "DejaVu Sans");
  std::cout << "screenshots: " << (shots / "faces-button.png").string() << ", "
            << (shots / "faces-dialog.png").string() << std::endl;
  windowHost().closeWindow(model);
}

}  // namespace
}  // namespace brevix::ui
