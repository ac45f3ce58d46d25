// A folder under the system's temporary folder, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

namespace venlark_test {

class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix = "venlark-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::wstring wide() const;
    // Writes `content` as raw bytes to `relative`, making folders as needed.
    void write(const std::string& relative, const std::string& content) const;

  private:
    std::filesystem::path path_;
};

}  // namespace venlark_test
