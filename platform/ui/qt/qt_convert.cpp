#include "platform/ui/qt/qt_convert.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QMutex>

#include <algorithm>

#include "platform/ui/image_registry.h"
#include "platform/ui/qt/text_faces.h"

namespace brevix::ui::qt {

namespace {

// The largest pixel size, up to `height`, whose characters are at most
// `width` wide: a fixed-pitch face keeps the character cell it was given,
// so a row of hex text fits the column drawn for it.
int fittingPixelSize(const QString& face, int height, int width) {
  static QMutex mutex;
  static QHash<QString, int> known;
  const QString key = face + QLatin1Char('/') + QString::number(height) + QLatin1Char('x') + QString::number(width);
  QMutexLocker lock(&mutex);
  auto it = known.find(key);
  if (it != known.end()) return *it;
  int size = height;
  for (; size > height / 2; --size) {
    QFont probe(face);
    probe.setPixelSize(size);
    if (QFontMetrics(probe).horizontalAdvance(QLatin1Char('0')) <= width) break;
  }
  known.insert(key, size);
  return size;
}

}  // namespace

QFont toQFont(const Font& font) {
  QFont f;
  if (font.fixedPitch) {
    f.setFamily(fixedFace());
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
  } else if (const QStringList families = textFamilies(font.face); !families.isEmpty()) {
    f.setFamilies(families);
  }
  if (font.pixelHeight > 0 && font.fixedPitch && font.pixelWidth > 0) {
    f.setPixelSize(fittingPixelSize(f.family(), font.pixelHeight, font.pixelWidth));
  } else if (font.pixelHeight > 0) {
    f.setPixelSize(font.pixelHeight);
  } else if (font.pointSize > 0) {
    f.setPixelSize((font.pointSize * 96 + 36) / 72);
  }
  f.setBold(font.bold);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

namespace {

QImage decode(const ImageSource& source) {
  QImage image;
  if (!source.path.empty()) {
    image.load(toQString(source.path));
  } else if (!source.data.empty()) {
    image.loadFromData(source.data.data(), static_cast<int>(source.data.size()));
  } else if (!source.pixels.empty()) {
    image = QImage(source.width, source.height, QImage::Format_ARGB32);
    for (int y = 0; y < source.height; ++y) {
      const std::uint32_t* row = source.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(source.width);
      std::copy(row, row + source.width, reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
    }
  }
  return image;
}

}  // namespace

QPixmap imagePixmap(int id) {
  // Images, not pixmaps, outlive the application object safely.
  struct Decoded {
    std::uint64_t version;
    QImage image;
  };
  static QMutex mutex;
  static QHash<int, Decoded> cache;
  const std::uint64_t version = id == 0 ? 0 : imageVersion(id);
  if (version == 0) return {};
  QMutexLocker lock(&mutex);
  auto it = cache.find(id);
  if (it != cache.end() && it->version == version) return QPixmap::fromImage(it->image);
  const std::optional<ImageSource> source = imageSource(id);
  if (!source) return {};
  QImage image = decode(*source);
  cache.insert(id, Decoded{source->version, image});
  return QPixmap::fromImage(image);
}

QPixmap imagePixmap(int id, Color transparent) {
  QPixmap pixmap = imagePixmap(id);
  if (pixmap.isNull()) return pixmap;
  pixmap.setMask(pixmap.createMaskFromColor(toQColor(transparent), Qt::MaskInColor));
  return pixmap;
}

}  // namespace brevix::ui::qt
