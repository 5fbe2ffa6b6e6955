// The guidance configuration: one program-wide object that reads the advice
// generator's tables from text files (guidance/advisorcsv.h).
//
// The files lie in a folder, by default "\CONFIGFILES\", or in a container
// there ("\CONFIGFILES\ADVISOR.SFS"); each file is looked up as a plain file
// first, then inside the mounted container:
//   General.properties    general parameters, key;value
//   SOA.csv, SpokenDistances.csv, RouteNumbers.csv
//                         sentence texts, key;column 0;column 1;...: one
//                         column per language, together in one table (a key
//                         of an earlier file wins)
//   SOD.csv               announcement distances, one column per guidance kind
//   DecisionTables.csv    the decision tables (guidance/decisiontables.h)
//
// Tables and sharing: a load publishes one immutable snapshot, AdvisorTables,
// counted with interlocked counts. Whoever loads keeps the snapshot it was
// given for as long as it reads it (an advice generator, its sentence builder
// and its advice lists, on whatever thread); a later load publishes a new
// snapshot and never changes an old one. A reload after a change of language
// or guidance kind alone shares the general parameters and decision tables
// of the previous snapshot.
//
// The container is mounted on the configuration's own mount table, which
// holds its own claim: another client that unmounts the same container never
// takes it away.
//
// Locking: one lock (a CritSec, innermost apart from the container binding's
// lock, which it takes inside) guards the load state, the mount and the
// snapshot in force. A load runs entirely under it.
#pragma once

#include "foundation/critsec.h"
#include "foundation/refcntptr.h"
#include "guidance/advisorcsv.h"
#include "guidance/decisiontables.h"
#include "mapdata/storage/sfslibrary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The advice generator's options as the route server hands them on: the
// language column of the sentence files, the guidance kind (the column of
// "SOD.csv"), and the two flags that choose the configuration.
struct SpeechOptions {
    std::uint32_t mode = 0;
    std::uint32_t languageCode = 0;
    std::uint32_t guidanceKind = 0;
    bool beepFlag = false;
    bool footFlag = false;
    std::uint8_t spare[2] = {}; // not read
};
static_assert(sizeof(SpeechOptions) == 16);

using AdvisorTextMapPtr = zeb::RefCntPtr<const AdvisorTextMap, zeb::MTModel>;
using DecisionTableSetPtr = zeb::RefCntPtr<const DecisionTableSet, zeb::MTModel>;

// One loaded configuration, immutable once published.
class AdvisorTables {
public:
    AdvisorTables(AdvisorTextMapPtr general, AdvisorTextMapPtr sentences, AdvisorTextMapPtr distances,
        DecisionTableSetPtr decisionTables);

    const AdvisorTextMap& general() const;
    // "SOA.csv", "SpokenDistances.csv" and "RouteNumbers.csv" in one table.
    const AdvisorTextMap& sentences() const;
    const AdvisorTextMap& distances() const;
    // The decision tables; empty until "DecisionTables.csv" was read.
    const DecisionTableSet& decisionTables() const;
    // True once "DecisionTables.csv" was read (even when it held no table).
    bool hasDecisionTables() const { return bool(m_decisionTables); }

    // The shared parts, for callers that compare snapshots.
    const AdvisorTextMapPtr& generalPtr() const { return m_general; }
    const DecisionTableSetPtr& decisionTablesPtr() const { return m_decisionTables; }

private:
    AdvisorTextMapPtr m_general;
    AdvisorTextMapPtr m_sentences;
    AdvisorTextMapPtr m_distances;
    DecisionTableSetPtr m_decisionTables;
};

using AdvisorTablesPtr = zeb::RefCntPtr<const AdvisorTables, zeb::MTModel>;

class AdvisorConfig {
public:
    // Made on first use, never destroyed.
    static AdvisorConfig& instance();
    // For tests: closes the configuration (giving up its mount) and returns
    // it to its state at start.
    static void resetForTests();

    AdvisorConfig();
    AdvisorConfig(const AdvisorConfig&) = delete;
    AdvisorConfig& operator=(const AdvisorConfig&) = delete;

    // Loads or reloads as the advice generator needs it and answers the
    // snapshot in force:
    // 1. a change of the foot flag, or (without the foot flag) of the beep
    //    flag, closes the configuration: everything is read again;
    // 2. unless loaded, opens `path` and reads the general parameters and the
    //    decision tables; the configuration counts as loaded only when both
    //    files were read, so a load without them closes and tries again;
    // 3. after step 2, or when the language, the guidance kind or the foot
    //    flag changed, reads the sentence files and "SOD.csv" again.
    AdvisorTablesPtr load(std::u16string_view path, const SpeechOptions& options);

    // The snapshot in force (empty tables before the first load).
    AdvisorTablesPtr tables() const;

    // Sets folder and container from the path (upper-cased; "" and "\" give
    // "\CONFIGFILES\ADVISOR.SFS") and mounts the container unless this
    // configuration holds it already. A failed mount is not reported.
    void open(std::u16string_view path);
    // Gives up the mount, forgets the container and publishes empty tables.
    void close();

    // The file folder + name, as a plain file or else inside a mounted
    // container; null when neither opens.
    static std::unique_ptr<AdvisorCsvStream> openFile(std::u16string_view folder, std::u16string_view name);
    // Each answers 0 when its file did not open (the table then stays as it
    // was) and 1 otherwise; readSentenceTables empties the table and reads
    // what opens, and always answers 1.
    static int readGeneralProperties(AdvisorTextMap& general, std::u16string_view folder);
    static int readSentenceTables(AdvisorTextMap& sentences, std::u16string_view folder, int column);
    static int readDestinationTable(AdvisorTextMap& distances, std::u16string_view folder, int column);
    static int readDecisionTables(DecisionTableSet& set, std::u16string_view folder);

    // Why the last load found no configuration: the container (or, without
    // one, the file) that did not open, and whether it was there but could
    // not be read ("damaged") or was missing. An empty file after a load that
    // found its configuration. Each new fault is traced once when found.
    struct Fault {
        std::u16string file;
        bool damaged = false;
        bool operator==(const Fault&) const = default;
    };
    Fault fault() const;

    // The load state, for inspection.
    std::u16string folder() const;
    std::u16string container() const;
    bool loaded() const;
    std::int32_t lastColumn() const;
    std::int32_t lastKind() const;
    bool lastBeep() const;
    bool lastFoot() const;

private:
    bool holdsContainer() const;
    void resetState();
    // Records (and traces, when it is new) why no configuration was found.
    void noteFault(bool gotGeneral);

    mutable CritSec m_lock;
    std::u16string m_folder;
    std::u16string m_container;
    SfsMountTable m_mounts;
    AdvisorTablesPtr m_tables;
    bool m_loaded = false;
    Fault m_fault;
    std::int32_t m_lastColumn = -1;
    std::int32_t m_lastKind = -1;
    bool m_lastBeep = false;
    bool m_lastFoot = false;
};
