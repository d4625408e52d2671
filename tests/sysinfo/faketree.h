// A throw-away folder that stands for "/" in tests of the system file readers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class FakeRoot {
  public:
    FakeRoot() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvex-sysinfo-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        root_ = tmpl;
    }
    ~FakeRoot() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    FakeRoot(const FakeRoot&) = delete;
    FakeRoot& operator=(const FakeRoot&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& absolute) const { return root_ + absolute; }

    // Writes content (taken byte for byte) to the absolute path below the root.
    void Write(const std::string& absolute, const std::string& content) const {
        std::filesystem::path p(path(absolute));
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    }
    void Remove(const std::string& absolute) const { std::filesystem::remove(path(absolute)); }

  private:
    std::string root_;
};
