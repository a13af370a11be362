#pragma once
// What the windows are made with: the service they talk to, where downloads go and how they run.
// orvane-album makes one at start-up; the main window hands it to the windows it opens, each window
// keeps its own copy, and each worker gets a copy of what it needs when it starts.
#include <filesystem>

#include "download/DownloadAlbum.h"
#include "http/Retry.h"
#include "service/ServiceHosts.h"

namespace orvane {

// Downloads go beside the program, or into the user's music folder when the program is installed or
// its folder takes no files (see ProgramDownloadFolder).
struct DownloadFolders {
  std::filesystem::path program;
  std::filesystem::path music;
};

struct DownloadTuning {
  int parallel = kParallelTransfers;
  http::RetryPolicy retry;
};

struct WindowConfig {
  ServiceConfig service;
  DownloadFolders folders;
  DownloadTuning tuning;
};

}  // namespace orvane
