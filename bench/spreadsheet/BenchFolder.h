#pragma once
// A folder of a benchmark program's own under the temporary folder
// (stimresp-NAME-bench-PID), removed with everything in it when the object goes, so that
// runs leave nothing behind. Single-threaded, like the benchmarks that use it.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace stimresp::bench {

class BenchFolder {
public:
    explicit BenchFolder(const std::string& name)
        : m_path(std::filesystem::temp_directory_path() /
                 ("stimresp-" + name + "-bench-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(m_path);
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace stimresp::bench
