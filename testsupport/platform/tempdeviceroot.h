// A fresh, empty device root for one test, removed again afterwards.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

class TempDeviceRoot {
public:
    // Creates a new host folder and makes it the device root.
    TempDeviceRoot();
    // Restores the previous device root and removes the folder with all it holds.
    ~TempDeviceRoot();
    TempDeviceRoot(const TempDeviceRoot&) = delete;
    TempDeviceRoot& operator=(const TempDeviceRoot&) = delete;

    // The host folder of the device root.
    const std::string& path() const { return m_path; }

    // The host path of a device path (as the platform maps it; "" when the
    // path is invalid or leaves the root).
    std::string hostPath(std::u16string_view devicePath) const;

    // Creates a folder and the folders above it; existing ones are matched
    // without regard to case, new ones are spelled as given.
    bool makeDir(std::u16string_view devicePath) const;

    // Writes a file (creating its folders as makeDir does), replacing any
    // content it had.
    bool writeFile(std::u16string_view devicePath, std::string_view bytes) const;

    // The bytes of a file, or nothing when it cannot be read.
    std::optional<std::string> readFile(std::u16string_view devicePath) const;

private:
    std::string m_path;
    std::string m_previous;
};

// A fresh host folder outside any device root (what a link that leaves the
// root leads to), removed with all it holds however the test ends.
class TempHostDir {
public:
    TempHostDir();
    ~TempHostDir();
    TempHostDir(const TempHostDir&) = delete;
    TempHostDir& operator=(const TempHostDir&) = delete;

    // The folder's host path; "" when it could not be made.
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A symbolic link in a device root that is turned, round after round, to a
// file outside the root (refused) and then to one inside it (mended), both
// holding the same bytes: what a reader must tell anew each time the link
// is broken again.
class TurnedLink {
public:
    // The link `name` at the top of the root; the files are written here.
    TurnedLink(const TempDeviceRoot& root, const std::string& name, std::string_view bytes);
    TurnedLink(const TurnedLink&) = delete;
    TurnedLink& operator=(const TurnedLink&) = delete;

    // Turns the link outside, then inside, `rounds` times, calling
    // `read(inside)` after each turn. False when a file or the link could not
    // be made (the reads after that are not called).
    bool turn(int rounds, const std::function<void(bool inside)>& read);

private:
    TempHostDir m_outside;
    std::string m_link;
    std::string m_insideFile;
    std::string m_outsideFile;
    bool m_written = false;
};

} // namespace testsupport
