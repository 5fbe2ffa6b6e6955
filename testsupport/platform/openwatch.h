// Counts the opens of one entry of a host folder, as an inotify watch on the
// folder reports them: a test sees how often the code under test opened a
// file (a table read again) or scanned a subfolder (a listing taken afresh),
// without a hook in that code. The watch follows the entry by name, so a file
// or folder replaced by another of the same name is counted on.
#pragma once

#include <string>

namespace testsupport {

class OpenWatch {
public:
    enum class Kind { File, Folder };

    OpenWatch(const std::string& hostFolder, std::string name, Kind kind);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // False when the watch could not be set up (no inotify).
    bool watching() const { return m_watching; }

    // The opens of the entry since the last call.
    int take();

private:
    std::string m_name;
    Kind m_kind;
    int m_fd;
    bool m_watching = false;
};

} // namespace testsupport
