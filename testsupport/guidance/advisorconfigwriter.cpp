/*
 * Builds the bytes of the configuration files in memory and hands them to a host folder or a
 * container. files() is the common source: keyFile and decisionFile turn the tables into records,
 * and a FileBuilder encodes the fields, joins them and ends the lines, applying the defects on the
 * way. The writing methods differ in where the bytes go.
 */
#include "testsupport/guidance/advisorconfigwriter.h"

#include "platform/text/codepage.h"
#include "testsupport/platform/sfswriter.h"

#include <filesystem>
#include <fstream>

namespace testsupport {

namespace {

std::string ansi(const std::string& utf8) { return platform::toNarrow(platform::fromUtf8(utf8), 1252); }

class FileBuilder {
public:
    explicit FileBuilder(const AdvisorConfigWriter::Defects& defects)
        : m_defects(defects)
    {
        // Written in the constructor, so that these lines stand before whatever record comes
        // first.
        if (m_defects.comments) {
            line("# written by the test");
            line("");
            line(";a comment line too");
        }
    }

    void record(const std::vector<std::string>& fields)
    {
        std::string text;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) {
                text += m_defects.tabs ? ";\t" : ";";
            }
            std::string field = ansi(fields[i]);
            // The TAB goes in after the first byte: "abc" becomes "a", TAB, "bc". A value of one
            // byte or none has no inside and stays as it is. The field is already Windows-1252
            // here, one byte per character, so the TAB cannot split a character.
            if (m_defects.tabs && field.size() > 1) {
                field.insert(1, "\t");
            }
            text += field;
        }
        line(text);
    }

    std::string finish()
    {
        if (m_defects.eofLine) {
            line("EOF");
            line("AfterEof;never read;never read");
        }
        // Takes off just what line() added last, one byte for LF or two for CR LF. With eofLine
        // set as well, it is the line after "EOF" that loses its end.
        if (m_defects.missingLastLineEnd && !m_bytes.empty()) {
            m_bytes.resize(m_bytes.size() - (m_defects.lfOnly ? 1 : 2));
        }
        return m_bytes;
    }

private:
    void line(const std::string& text)
    {
        m_bytes += text;
        m_bytes += m_defects.lfOnly ? "\n" : "\r\n";
    }

    // Held by reference, so the defects must outlive the builder.
    const AdvisorConfigWriter::Defects& m_defects;
    std::string m_bytes;
};

std::string keyFile(const AdvisorConfigWriter::Table& table, const AdvisorConfigWriter::Defects& defects)
{
    FileBuilder file(defects);
    for (const AdvisorConfigWriter::Row& row : table) {
        std::vector<std::string> fields { row.key };
        fields.insert(fields.end(), row.values.begin(), row.values.end());
        file.record(fields);
    }
    return file.finish();
}

std::string decisionFile(
    const std::vector<AdvisorConfigWriter::Decision>& tables, const AdvisorConfigWriter::Defects& defects)
{
    FileBuilder file(defects);
    for (const AdvisorConfigWriter::Decision& table : tables) {
        file.record({ "Module", table.module });
        std::vector<std::string> conditions { "Condition" };
        conditions.insert(conditions.end(), table.conditions.begin(), table.conditions.end());
        file.record(conditions);
        // A row with the values a and b and the result c becomes "Value;a;b;c". Its length is not
        // compared with the number of conditions.
        for (const std::vector<std::string>& row : table.rows) {
            std::vector<std::string> fields { "Value" };
            fields.insert(fields.end(), row.begin(), row.end());
            file.record(fields);
        }
    }
    return file.finish();
}

} // namespace

std::map<std::string, std::string> AdvisorConfigWriter::files() const
{
    std::map<std::string, std::string> out;
    const std::pair<const char*, const std::optional<Table>*> keyed[] = {
        { "General.properties", &general },
        { "SOA.csv", &sentences },
        { "SpokenDistances.csv", &spokenDistances },
        { "RouteNumbers.csv", &routeNumbers },
        { "SOD.csv", &distances },
    };
    for (const auto& [name, table] : keyed) {
        // This asks whether the table is set, not whether it has rows: an empty table still gives
        // a file, of zero bytes when no defect adds lines.
        if (*table) {
            out[name] = keyFile(**table, defects);
        }
    }
    if (decisionTables) {
        out["DecisionTables.csv"] = decisionFile(*decisionTables, defects);
    }
    return out;
}

bool AdvisorConfigWriter::writeFolder(const std::string& hostFolder) const
{
    std::error_code error;
    std::filesystem::create_directories(hostFolder, error);
    if (error) {
        return false;
    }
    for (const auto& [name, bytes] : files()) {
        std::ofstream out(std::filesystem::path(hostFolder) / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Flushing pushes the buffered bytes out, and the stream's state then also tells of an
        // earlier failure to open or write.
        if (!out.flush()) {
            return false;
        }
    }
    return true;
}

void AdvisorConfigWriter::addTo(SfsWriter& container, const std::string& folder) const
{
    for (const auto& [name, bytes] : files()) {
        container.add(folder.empty() ? name : folder + "/" + name, bytes);
    }
}

bool AdvisorConfigWriter::writeContainer(const std::string& hostPath) const
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path(), error);
    SfsWriter container;
    addTo(container);
    return container.write(hostPath);
}

} // namespace testsupport
