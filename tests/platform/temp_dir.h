/*
 * Each TempDir gets a uniquely named folder under the system temporary folder from mkdtemp;
 * copying is deleted so the folder is removed exactly once. Paths are built by appending to the
 * folder path, which ends in '/'. ReadFileBytes and WriteFileBytes read and replace whole files in
 * binary mode.
 */
#pragma once
// A private folder for one test, removed with everything in it at the end.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qcplat-XXXXXX").string();
        // If mkdtemp fails, path_ stays empty, so paths built with / are bare names and nothing is
        // removed.
        if (mkdtemp(tmpl.data()))
            path_ = tmpl + "/";
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, with its trailing '/'.
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}
