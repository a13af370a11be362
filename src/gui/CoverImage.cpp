#include "gui/CoverImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace orvane {
namespace {

constexpr int kMaxDecodeMib = 32;  // a 2896 x 2896 picture in 32 bits

}  // namespace

QImage CoverImage(std::string_view bytes, int side) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QImageReader::setAllocationLimit(kMaxDecodeMib);  // a limit of every reader, not of this one
  // A format that decodes straight to a smaller size (JPEG) never holds the whole picture.
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > side || size.height() > side) &&
      reader.supportsOption(QImageIOHandler::ScaledSize)) {
    reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
  }
  const QImage image = reader.read();
  if (image.isNull()) return image;
  return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace orvane
