// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tarnbrook::testing {

class TempFolder {
  public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarnbrook-test.XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }

    // The folder's path, ending in "/".
    std::string Path() const { return path_.string() + "/"; }
    std::string PathOf(std::string_view rel) const { return Path() + std::string(rel); }

    // Writes a file (creating its folders) and returns its path.
    std::string Write(std::string_view rel, std::string_view content) const {
        const std::filesystem::path file = PathOf(rel);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
    std::string MakeFolder(std::string_view rel) const {
        std::filesystem::create_directories(PathOf(rel));
        return PathOf(rel);
    }

  private:
    std::filesystem::path path_;
};

}  // namespace tarnbrook::testing
