// Helpers of the demo-device tests: folder snapshots and a scratch data folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace mkdevicetest {

struct FileState {
    std::string bytes;
    std::filesystem::file_time_type mtime;
};

// Every file below a host folder by its relative path, with content and mtime.
std::map<std::string, FileState> snapshot(const std::string& folder);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// A temporary host folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A copy of the source tree's data/device/ in a scratch folder, to change
// seeds and the manifest without touching the tree.
class ScratchData {
public:
    ScratchData();
    const std::string& path() const { return m_folder.path(); }
    std::string file(const std::string& relative) const { return path() + "/" + relative; }

private:
    ScratchFolder m_folder;
};

} // namespace mkdevicetest
