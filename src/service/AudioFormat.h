#pragma once
// The two audio qualities a track record offers and the two extensions a saved file is named with,
// each with its one spelling: "high"/"normal" (the album index, orvane-dl's --quality) and
// ".m4a"/".mp3" (file names; orvane-dl's --ext takes them without the dot).
#include <optional>
#include <string_view>

namespace orvane {

enum class AudioQuality { High, Normal };
enum class FileExtension { M4a, Mp3 };

constexpr std::string_view QualityName(AudioQuality quality) {
  return quality == AudioQuality::High ? "high" : "normal";
}
constexpr std::optional<AudioQuality> QualityNamed(std::string_view name) {
  if (name == "high") return AudioQuality::High;
  if (name == "normal") return AudioQuality::Normal;
  return std::nullopt;
}

constexpr std::string_view ExtensionText(FileExtension extension) {
  return extension == FileExtension::Mp3 ? ".mp3" : ".m4a";
}
// ".m4a" or ".mp3", with its dot.
constexpr std::optional<FileExtension> ExtensionNamed(std::string_view text) {
  if (text == ExtensionText(FileExtension::M4a)) return FileExtension::M4a;
  if (text == ExtensionText(FileExtension::Mp3)) return FileExtension::Mp3;
  return std::nullopt;
}

}  // namespace orvane
