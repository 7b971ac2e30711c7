#include "platform/ui/qt/text_faces.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>

namespace brevix::ui::qt {

namespace {

// Faces with Chinese glyphs, the Song/Ming style of the dialogs first.
const char* const kCjkFaces[] = {"SimSun", "NSimSun", "AR PL UMing CN", "AR PL UMing TW", "AR PL New Sung",
                                 "Noto Serif CJK SC", "Noto Sans CJK SC", "WenQuanYi Zen Hei",
                                 "WenQuanYi Micro Hei"};

// Fixed-pitch faces for hex text, best first: a monospaced CJK face keeps
// the half-width Latin digits in line with any Chinese text.
const char* const kFixedFaces[] = {"WenQuanYi Micro Hei Mono", "Noto Sans Mono CJK SC", "DejaVu Sans Mono",
                                   "Liberation Mono"};

// The installed spelling of a face, or "" when it is not installed.
QString findFace(const QStringList& installed, const QString& face) {
  if (face.isEmpty()) return {};
  for (const QString& known : installed) {
    if (known.compare(face, Qt::CaseInsensitive) == 0) return known;
  }
  return {};
}

template <std::size_t N>
QString firstFace(const QStringList& installed, const char* const (&faces)[N]) {
  for (const char* face : faces) {
    const QString found = findFace(installed, QString::fromLatin1(face));
    if (!found.isEmpty()) return found;
  }
  return {};
}

}  // namespace

QStringList chooseTextFamilies(const QStringList& installed, const QString& face) {
  QStringList families;
  const QString latin = firstFace(installed, kLatinFaces);
  if (!latin.isEmpty()) families << latin;
  QString cjk = findFace(installed, face);
  if (cjk.isEmpty()) cjk = firstFace(installed, kCjkFaces);
  if (!cjk.isEmpty() && !families.contains(cjk)) families << cjk;
  return families;
}

QStringList textFamilies(const std::string& face) {
  static QMutex mutex;
  static QHash<QString, QStringList> known;
  const QString wanted = QString::fromStdString(face);
  QMutexLocker lock(&mutex);
  auto it = known.find(wanted);
  if (it != known.end()) return *it;
  const QStringList families = chooseTextFamilies(QFontDatabase::families(), wanted);
  known.insert(wanted, families);
  return families;
}

QString fixedFace() {
  static const QString chosen = [] {
    const QString found = firstFace(QFontDatabase::families(), kFixedFaces);
    return found.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont).family() : found;
  }();
  return chosen;
}

}  // namespace brevix::ui::qt
