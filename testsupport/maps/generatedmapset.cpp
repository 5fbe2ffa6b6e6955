/*
 * Generates a map set from a text description into a temporary folder, once per town and process,
 * and copies it into a test's device root on request. The constructor writes a plain and a
 * container form side by side; the destructor deletes both. After a failure m_ok stays false, the
 * reason is in m_error and copyInto() refuses.
 */
#include "testsupport/maps/generatedmapset.h"

#include "testsupport/platform/sourcedir.h"
#include "tools/mapgen/generator.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;

std::string GeneratedMapSet::descriptionPath() { return sourceDir() + "/testsupport/maps/unit-town.txt"; }

const GeneratedMapSet& GeneratedMapSet::unitTown()
{
    // Built at the first call and shared by later ones, so only tests that use this town pay for
    // it.
    static const GeneratedMapSet set("unit-town");
    return set;
}

const GeneratedMapSet& GeneratedMapSet::guidanceTown()
{
    static const GeneratedMapSet set("guidance-town");
    return set;
}

const GeneratedMapSet& GeneratedMapSet::displayTown()
{
    static const GeneratedMapSet set("display-town");
    return set;
}

GeneratedMapSet::GeneratedMapSet(const std::string& name)
{
    const std::u16string wide(name.begin(), name.end()); // ASCII
    m_levelList = u"\\maps\\" + wide + u".lvl";
    m_profile = u"\\kwa\\" + wide + u".rd";
    const std::string description = sourceDir() + "/testsupport/maps/" + name + ".txt";
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "trekko-mapset-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so afterwards the string holds the real folder
    // name.
    if (error || !::mkdtemp(pattern.data())) {
        m_error = "cannot create a temporary folder";
        return;
    }
    // Set only once the folder exists, since the destructor deletes whatever m_base names. A set
    // that fails later is still removed.
    m_base = pattern;
    for (const Form form : { Form::Plain, Form::Container }) {
        mapgen::Options options;
        options.sfs = form == Form::Container;
        const mapgen::Result result = mapgen::generateFromFile(description, folder(form), options);
        if (!result.ok) {
            m_error = result.error;
            return;
        }
        m_summary = result.summary;
    }
    m_ok = true;
}

GeneratedMapSet::~GeneratedMapSet()
{
    if (!m_base.empty()) {
        std::error_code error;
        fs::remove_all(m_base, error);
    }
}

std::string GeneratedMapSet::folder(Form form) const
{
    return m_base + (form == Form::Plain ? "/plain" : "/sfs");
}

bool GeneratedMapSet::copyInto(const TempDeviceRoot& root, Form form) const
{
    if (!m_ok)
        return false;
    std::error_code error;
    fs::copy(
        folder(form), root.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    return !error;
}

} // namespace testsupport
