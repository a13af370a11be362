#pragma once
// The album cover as the details window shows it, read from the bytes the service sent.
#include <QImage>

#include <string_view>

namespace orvane {

// The picture scaled to fit a `side` x `side` square; a null image for bytes that hold no picture,
// or one that would take more than 32 MiB to decode whole (a small file can describe a huge
// picture); JPEG and PNG pictures are decoded straight to the smaller size.
QImage CoverImage(std::string_view bytes, int side);

}  // namespace orvane
