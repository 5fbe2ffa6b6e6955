// Writer of guidance configurations: the six files that AdvisorConfig reads,
// from tables given in the test, as 8-bit Windows-1252 text with ";" between
// fields and CR LF line ends. Texts are given as UTF-8. A file is written only
// when its table is set. The files go into a host folder or into a container.
//
// Defects for the readers' tests: a last line without its line end, LF-only
// line ends, TABs after every ";" and inside each value (the reader drops
// them), comment and empty lines before the first record, and an "EOF" line
// after the last record followed by a record that must not be read.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class SfsWriter;

class AdvisorConfigWriter {
public:
    // One line of a key-and-column file: the key and one value per column.
    struct Row {
        std::string key;
        std::vector<std::string> values;
    };
    using Table = std::vector<Row>;

    // One decision table: each row holds the values of the conditions and
    // then the result.
    struct Decision {
        std::string module;
        std::vector<std::string> conditions;
        std::vector<std::vector<std::string>> rows;
    };

    struct Defects {
        bool missingLastLineEnd = false;
        bool lfOnly = false;
        bool tabs = false;
        bool comments = false;
        bool eofLine = false;
    };

    std::optional<Table> general; // General.properties
    std::optional<Table> sentences; // SOA.csv
    std::optional<Table> spokenDistances; // SpokenDistances.csv
    std::optional<Table> routeNumbers; // RouteNumbers.csv
    std::optional<Table> distances; // SOD.csv
    std::optional<std::vector<Decision>> decisionTables; // DecisionTables.csv
    Defects defects;

    // File name to bytes.
    std::map<std::string, std::string> files() const;

    // Writes the files into a host folder (made when missing).
    bool writeFolder(const std::string& hostFolder) const;
    // Adds the files to a container writer, under `folder` ("" for the top).
    void addTo(SfsWriter& container, const std::string& folder = "") const;
    // Writes a container holding the files at its top.
    bool writeContainer(const std::string& hostPath) const;
};

} // namespace testsupport
