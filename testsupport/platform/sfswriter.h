// Writer of SFS containers: ZIP archives of stored entries with "/" separators
// and UTF-8 names, in sorted name order with fixed timestamps, so that the same
// input always gives the same bytes. An empty input gives a valid empty
// container.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace testsupport {

class SfsWriter {
public:
    // Adds an entry (or replaces the one of that name). The name is UTF-8;
    // "\" separators are written as "/".
    void add(std::string_view name, std::string_view bytes);

    // Adds every regular file below a host folder, recursively, named by its
    // path relative to the folder. Symbolic links are not followed. False when
    // the folder or one of its files cannot be read.
    bool addFolder(const std::string& hostFolder);

    std::size_t size() const { return m_entries.size(); }

    // The container's bytes. False when the entries do not fit a plain ZIP
    // archive (an entry or the whole of 4 GiB or more, more than 65535 entries).
    bool build(std::string& out) const;

    // Writes the container to a host path through a temporary file in the same
    // folder and a rename; a failure leaves an existing file as it was.
    bool write(const std::string& hostPath) const;

private:
    std::map<std::string, std::string> m_entries;
};

} // namespace testsupport
