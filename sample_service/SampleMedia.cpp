#include "SampleMedia.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace orvane::sample::media {
namespace {

constexpr int kCoverSide = 140;
constexpr char kPngRgb = 2;
constexpr std::size_t kWavHeaderSize = 44;
constexpr std::uint32_t kSampleRate = 8000;

void PutBigEndian32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void PutBigEndian16(std::string& out, std::uint32_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void PutLittleEndian(std::array<unsigned char, kWavHeaderSize>& header, std::size_t at, std::uint32_t value,
                     int bytes) {
  for (int i = 0; i < bytes; ++i) header[at + static_cast<std::size_t>(i)] = (value >> (8 * i)) & 0xFF;
}

void AppendChunk(std::string& png, std::string_view type, const std::string& data) {
  PutBigEndian32(png, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type) + data;
  png += typed;
  const uLong crc =
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  PutBigEndian32(png, static_cast<std::uint32_t>(crc));
}

// A PNG of 8-bit samples in the given colour type (2: RGB) whose rows, each led by its filter
// byte, the caller has deflated.
std::string Png(std::uint32_t width, std::uint32_t height, char colourType, const std::string& deflatedRows) {
  std::string header;
  PutBigEndian32(header, width);
  PutBigEndian32(header, height);
  header += '\x08';
  header += colourType;
  header += std::string("\x00\x00\x00", 3);  // deflate, no filter set, no interlace
  std::string png("\x89PNG\r\n\x1A\n", 8);
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", deflatedRows);
  AppendChunk(png, "IEND", {});
  return png;
}

std::uint64_t SplitMix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

std::array<unsigned char, kWavHeaderSize> WavHeader(std::size_t size) {
  std::array<unsigned char, kWavHeaderSize> header{};
  const std::string_view tags[] = {"RIFF", "WAVE", "fmt ", "data"};
  const std::size_t places[] = {0, 8, 12, 36};
  for (std::size_t i = 0; i < 4; ++i) std::copy(tags[i].begin(), tags[i].end(), header.begin() + places[i]);
  const auto clamp32 = [](std::size_t v) { return static_cast<std::uint32_t>(std::min<std::size_t>(v, 0xFFFFFFFFu)); };
  PutLittleEndian(header, 4, clamp32(size >= 8 ? size - 8 : 0), 4);
  PutLittleEndian(header, 16, 16, 4);           // fmt chunk size
  PutLittleEndian(header, 20, 1, 2);            // PCM
  PutLittleEndian(header, 22, 1, 2);            // mono
  PutLittleEndian(header, 24, kSampleRate, 4);  // sample rate
  PutLittleEndian(header, 28, kSampleRate, 4);  // byte rate
  PutLittleEndian(header, 32, 1, 2);            // block align
  PutLittleEndian(header, 34, 8, 2);            // bits per sample
  PutLittleEndian(header, 40, clamp32(size >= kWavHeaderSize ? size - kWavHeaderSize : 0), 4);
  return header;
}

// An MP4 box: size, type, payload.
std::string Box(std::string_view type, const std::string& payload) {
  std::string box;
  PutBigEndian32(box, static_cast<std::uint32_t>(8 + payload.size()));
  box += type;
  return box + payload;
}

// A box that starts with a version byte and 24 bits of flags.
std::string FullBox(std::string_view type, std::uint32_t flags, const std::string& payload) {
  std::string head;
  PutBigEndian32(head, flags & 0xFFFFFF);
  return Box(type, head + payload);
}

std::string UnityMatrix() {
  std::string matrix;
  for (const std::uint32_t value : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) {
    PutBigEndian32(matrix, value);
  }
  return matrix;
}

// An MPEG-4 descriptor: tag, one length byte (every one here is short), payload.
std::string Descriptor(unsigned char tag, const std::string& payload) {
  return std::string(1, static_cast<char>(tag)) + static_cast<char>(payload.size()) + payload;
}

constexpr std::uint32_t kAacRate = 44100;
constexpr std::uint32_t kAacFrameSamples = 1024;
constexpr std::uint32_t kAacFrames = 16;
// One AAC-LC raw data block of silence for one channel: a single channel element (global gain
// 0xA0, long window, no scale factor bands) and the end element.
constexpr std::string_view kSilentAacFrame("\x01\x40\x20\x07", 4);

std::string Mp4Moov(std::uint32_t time, std::uint32_t mdatDataOffset) {
  const std::uint32_t duration = kAacFrames * kAacFrameSamples;

  std::string mvhd;
  for (const std::uint32_t value : {time, time, 1000u, duration * 1000 / kAacRate, 0x10000u}) {
    PutBigEndian32(mvhd, value);
  }
  PutBigEndian16(mvhd, 0x0100);  // full volume
  mvhd += std::string(10, '\0');
  mvhd += UnityMatrix();
  mvhd += std::string(24, '\0');
  PutBigEndian32(mvhd, 2);  // next track id

  std::string tkhd;
  for (const std::uint32_t value : {time, time, 1u, 0u, duration * 1000 / kAacRate, 0u, 0u}) {
    PutBigEndian32(tkhd, value);
  }
  PutBigEndian32(tkhd, 0);       // layer, alternate group
  PutBigEndian16(tkhd, 0x0100);  // volume
  PutBigEndian16(tkhd, 0);
  tkhd += UnityMatrix();
  PutBigEndian32(tkhd, 0);  // width
  PutBigEndian32(tkhd, 0);  // height

  std::string mdhd;
  for (const std::uint32_t value : {time, time, kAacRate, duration}) PutBigEndian32(mdhd, value);
  PutBigEndian16(mdhd, 0x55C4);  // language "und"
  PutBigEndian16(mdhd, 0);

  std::string hdlr(4, '\0');
  hdlr += "soun";
  hdlr += std::string(12, '\0');
  hdlr += std::string("SoundHandler\0", 13);

  // AudioSpecificConfig: AAC LC (2), 44.1 kHz (index 4), one channel.
  const std::string config("\x12\x08", 2);
  std::string decoderConfig("\x40\x15", 2);         // MPEG-4 audio, an audio stream
  decoderConfig += std::string("\x00\x02\x00", 3);  // buffer size
  PutBigEndian32(decoderConfig, 16000);             // maximum bit rate
  PutBigEndian32(decoderConfig, 2000);              // average bit rate
  decoderConfig += Descriptor(0x05, config);
  std::string es("\x00\x01\x00", 3);  // ES id 1, no flags
  es += Descriptor(0x04, decoderConfig) + Descriptor(0x06, std::string("\x02", 1));

  std::string mp4a(6, '\0');
  PutBigEndian16(mp4a, 1);  // data reference index
  mp4a += std::string(8, '\0');
  PutBigEndian16(mp4a, 1);   // channels
  PutBigEndian16(mp4a, 16);  // sample size
  PutBigEndian32(mp4a, 0);
  PutBigEndian32(mp4a, kAacRate << 16);
  mp4a += FullBox("esds", 0, Descriptor(0x03, es));

  std::string stsd, stts, stsc, stsz, stco;
  PutBigEndian32(stsd, 1);
  stsd += Box("mp4a", mp4a);
  for (const std::uint32_t value : {1u, kAacFrames, kAacFrameSamples}) PutBigEndian32(stts, value);
  for (const std::uint32_t value : {1u, 1u, kAacFrames, 1u}) PutBigEndian32(stsc, value);
  PutBigEndian32(stsz, 0);
  PutBigEndian32(stsz, kAacFrames);
  for (std::uint32_t i = 0; i < kAacFrames; ++i) {
    PutBigEndian32(stsz, static_cast<std::uint32_t>(kSilentAacFrame.size()));
  }
  PutBigEndian32(stco, 1);
  PutBigEndian32(stco, mdatDataOffset);
  const std::string stbl = Box("stbl", FullBox("stsd", 0, stsd) + FullBox("stts", 0, stts) + FullBox("stsc", 0, stsc) +
                                           FullBox("stsz", 0, stsz) + FullBox("stco", 0, stco));

  std::string dref;
  PutBigEndian32(dref, 1);
  dref += FullBox("url ", 1, {});  // the data is in this file
  const std::string minf =
      Box("minf", FullBox("smhd", 0, std::string(4, '\0')) + Box("dinf", FullBox("dref", 0, dref)) + stbl);
  const std::string mdia = Box("mdia", FullBox("mdhd", 0, mdhd) + FullBox("hdlr", 0, hdlr) + minf);
  return Box("moov", FullBox("mvhd", 0, mvhd) + Box("trak", FullBox("tkhd", 7, tkhd) + mdia));
}

}  // namespace

std::string Mp4Sample(std::string_view seed) {
  std::string brands = "M4A ";
  PutBigEndian32(brands, 0);
  brands += "M4A mp42isom";
  const std::string ftyp = Box("ftyp", brands);
  // Seconds since 1904, somewhere in 2020 to 2025.
  const auto time = static_cast<std::uint32_t>(3660000000u + Fnv1a(seed) % 190000000u);
  const std::size_t moovSize = Mp4Moov(time, 0).size();
  std::string mdat;
  for (std::uint32_t i = 0; i < kAacFrames; ++i) mdat += kSilentAacFrame;
  return ftyp + Mp4Moov(time, static_cast<std::uint32_t>(ftyp.size() + moovSize + 8)) + Box("mdat", mdat);
}

std::string Mp3Sample(std::string_view seed) {
  constexpr std::size_t kFrameSize = 144;  // 144 * 32000 bit/s / 32000 Hz
  constexpr int kFrames = 8;
  // MPEG-1 Layer III without CRC, 32 kbit/s, 32 kHz, no padding, mono.
  constexpr std::string_view kHeader("\xFF\xFB\x18\xC0", 4);
  constexpr std::size_t kSideInfo = 17;  // all zero: no main data, so the frame is silent
  const std::uint64_t hash = Fnv1a(seed);
  std::string mp3;
  for (int frame = 0; frame < kFrames; ++frame) {
    mp3 += kHeader;
    mp3 += std::string(kSideInfo, '\0');
    // Ancillary bytes, which decoders skip; below 0x80 they never look like a frame sync.
    for (std::size_t i = kHeader.size() + kSideInfo; i < kFrameSize; ++i) {
      mp3 += static_cast<char>(SplitMix(hash ^ (static_cast<std::uint64_t>(frame) << 32 | i)) & 0x7F);
    }
  }
  return mp3;
}

std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

std::string CoverPng(std::string_view seed) {
  const std::uint64_t hash = Fnv1a(seed);
  const int baseRed = static_cast<int>(hash & 0xFF), baseGreen = static_cast<int>((hash >> 8) & 0xFF),
            baseBlue = static_cast<int>((hash >> 16) & 0xFF);
  const int stripe = 8 + static_cast<int>((hash >> 24) % 24);

  std::string raw;
  raw.reserve(static_cast<std::size_t>(kCoverSide) * (kCoverSide * 3 + 1));
  for (int y = 0; y < kCoverSide; ++y) {
    raw += '\0';  // filter type: none
    for (int x = 0; x < kCoverSide; ++x) {
      const bool band = ((x + y) / stripe) % 2 == 0;
      raw += static_cast<char>((baseRed + x) & 0xFF);
      raw += static_cast<char>((baseGreen + y) & 0xFF);
      raw += static_cast<char>(band ? baseBlue : 255 - baseBlue);
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) {
    throw std::runtime_error("cover image could not be compressed");
  }
  packed.resize(packedSize);
  return Png(kCoverSide, kCoverSide, kPngRgb, packed);
}

std::string BlackPng(std::uint32_t width, std::uint32_t height) {
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("cannot compress");
  const std::string row(std::size_t{width} * 3 + 1, '\0');  // filter type none, then black pixels
  std::string packed;
  char buffer[1 << 16];
  for (std::uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof(buffer);
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      packed.append(buffer, sizeof(buffer) - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return Png(width, height, kPngRgb, packed);
}

std::string BlackBmp(std::uint32_t width, std::uint32_t height) {
  const auto little32 = [](std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
  };
  std::string pixels;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t left = width; left > 0;) {
      const std::uint32_t run = std::min<std::uint32_t>(left, 255);
      pixels += static_cast<char>(run);
      pixels += '\0';  // colour 0
      left -= run;
    }
    pixels += std::string("\0\0", 2);  // end of line
  }
  pixels += std::string("\0\1", 2);  // end of picture
  const std::string palette("\0\0\0\0", 4);
  std::string info;
  little32(info, 40);
  little32(info, width);
  little32(info, height);
  info += std::string("\1\0\x08\0", 4);  // one plane, 8 bits
  little32(info, 1);                     // RLE8
  little32(info, static_cast<std::uint32_t>(pixels.size()));
  little32(info, 2835);
  little32(info, 2835);
  little32(info, 1);  // colours used
  little32(info, 0);
  const auto offset = static_cast<std::uint32_t>(14 + info.size() + palette.size());
  std::string bmp = "BM";
  little32(bmp, offset + static_cast<std::uint32_t>(pixels.size()));
  little32(bmp, 0);
  little32(bmp, offset);
  return bmp + info + palette + pixels;
}

void FillWav(std::string_view seed, std::size_t size, std::size_t offset, char* out, std::size_t n) {
  const std::uint64_t hash = Fnv1a(seed);
  const std::size_t period = 8 + hash % 32;  // a tone between 250 and 1000 Hz
  std::size_t i = 0;
  if (offset < kWavHeaderSize) {
    const auto header = WavHeader(size);
    for (; i < n && offset + i < kWavHeaderSize; ++i) out[i] = static_cast<char>(header[offset + i]);
  }
  // One period of the tone, made once: a service answering many requests spends little on each.
  std::array<unsigned char, 40> tone{};
  const std::size_t half = period / 2;
  for (std::size_t phase = 0; phase < period; ++phase) {
    tone[phase] = static_cast<unsigned char>(96 + (phase < half ? phase : period - phase) * 64 / half);
  }
  std::size_t phase = (offset + i) % period;
  for (; i < n; ++i) {
    // Low noise keyed by the seed keeps two tracks with the same tone apart.
    out[i] = static_cast<char>(tone[phase] + (SplitMix(hash ^ (offset + i)) & 7));
    if (++phase == period) phase = 0;
  }
}

}  // namespace orvane::sample::media
