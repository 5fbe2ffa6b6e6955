/*
 * Parses decision tables and answers junctions from them by text lookup. Parsing joins the
 * condition cells of each Value row into one key, and evaluation joins a junction's values in the
 * same condition order, so both joins must stay identical or no row matches. Module names are
 * matched by one shared search, which stops at the first hit.
 */
#include "guidance/decisiontables.h"

#include "foundation/widefromnarrow.h"
#include "platform/text/wtext.h"

#include <utility>

namespace {

// The module names compare as the device does, without regard to case.
const DecisionTable* findTable(const DecisionTableSet& set, std::u16string_view name)
{
    // The comparison needs zero-terminated text, which a view does not promise, hence the copy.
    const std::u16string wanted(name);
    for (const DecisionTable& table : set) {
        if (_wcsicmp(table.module().c_str(), wanted.c_str()) == 0) {
            return &table;
        }
    }
    return nullptr;
}

std::string_view field(const std::vector<std::string_view>& fields, std::size_t i)
{
    return i < fields.size() ? fields[i] : std::string_view();
}

} // namespace

bool DecisionTable::set(std::u16string module, std::vector<std::u16string> conditions,
    std::vector<std::u16string> keys, std::vector<std::u16string> results)
{
    m_module = std::move(module);
    m_conditions = std::move(conditions);
    m_keys = std::move(keys);
    m_results = std::move(results);
    m_rows.clear();
    // Keys and results pair by index; a surplus entry on either side makes no row.
    for (std::size_t i = 0; i < m_keys.size() && i < m_results.size(); ++i) {
        m_rows.emplace(m_keys[i], m_results[i]);
    }
    return !m_rows.empty();
}

std::u16string DecisionTable::lookup(std::u16string_view key) const
{
    // Unlike module names, keys match with regard to case. A row whose result is empty answers the
    // same as no row.
    const auto it = m_rows.find(std::u16string(key));
    return it == m_rows.end() ? std::u16string() : it->second;
}

std::u16string DecisionTable::evaluate(const DecisionTableSet& set, const PendingJunction& junction)
{
    const DecisionTable* table = findTable(set, junction.name);
    if (!table) {
        return {};
    }
    std::u16string key;
    for (const std::u16string& condition : table->m_conditions) {
        const auto it = junction.conditionValues.find(condition);
        if (it != junction.conditionValues.end()) {
            key += it->second;
        }
        // Added even when the value is missing, so later values keep their place: "Left", none,
        // "Main" gives "Left..Main".
        key += u'.';
    }
    // Only the final "." of the join is cut; one inside a value stays.
    if (!key.empty()) {
        key.pop_back();
    }
    return table->lookup(key);
}

int ParseDecisionTables(AdvisorCsvStream& stream, DecisionTableSet& set)
{
    std::string record = ReadAdvisorCsvRecord(stream);
    while (record != "EOF") {
        std::vector<std::string_view> fields = SplitAdvisorCsvFields(record);
        if (fields[0] != "Module") {
            record = ReadAdvisorCsvRecord(stream);
            continue;
        }
        // Converted before the next read, because the fields are views into the record that read
        // replaces.
        std::u16string module = WideFromNarrow(field(fields, 1));

        record = ReadAdvisorCsvRecord(stream);
        if (record == "EOF") {
            break;
        }
        fields = SplitAdvisorCsvFields(record);
        if (fields[0] != "Condition") {
            // The table is dropped; the record in its place may start the next.
            continue;
        }
        std::vector<std::u16string> conditions;
        for (std::size_t i = 1; i < fields.size() && !fields[i].empty(); ++i) {
            conditions.push_back(WideFromNarrow(fields[i]));
        }

        std::vector<std::u16string> keys;
        std::vector<std::u16string> results;
        // A prefix test: "Module2;X" also ends this table, but the outer loop wants exactly
        // "Module" in field 0 and skips it.
        for (record = ReadAdvisorCsvRecord(stream); record != "EOF" && record.rfind("Module", 0) != 0;
             record = ReadAdvisorCsvRecord(stream)) {
            const std::vector<std::string_view> row = SplitAdvisorCsvFields(record);
            if (row[0] != "Value") {
                continue;
            }
            std::string key;
            // With two conditions, "Value;Left;Main;r" gives the key "Left.Main" and takes its
            // result from field 3. With none, the key is empty and the result is field 1.
            for (std::size_t i = 1; i <= conditions.size(); ++i) {
                key.append(field(row, i));
                key.push_back('.');
            }
            if (!key.empty()) {
                key.pop_back();
            }
            keys.push_back(WideFromNarrow(key));
            results.push_back(WideFromNarrow(field(row, conditions.size() + 1)));
        }
        DecisionTable table;
        static_cast<void>(
            table.set(std::move(module), std::move(conditions), std::move(keys), std::move(results)));
        // Added even without rows; it then hides later tables of the same name from the search.
        set.push_back(std::move(table));
    }
    return 1;
}

std::vector<std::u16string> FindDecisionRules(const DecisionTableSet& set, std::u16string_view name)
{
    const DecisionTable* table = findTable(set, name);
    return table ? table->conditions() : std::vector<std::u16string>();
}
