#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/CScanJob.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/EScanJobType.h"

class CSubclientContent;

// The job class and the callback class that each job type is built with. Each job family's
// component enters its own types (CScanJobFamilies::Register, which the host calls once at start);
// the scan core knows none of the families' classes. Type 5 switches to the SQLite dir-change pair
// when the caller asks for it. A type without an entry gives an empty pointer (no log line here).
//
// Threads: entries are made before any job is created; lookups may run on any thread.
class CScanJobTypeTable
{
public:
    typedef CScanJobPtr (*JobMaker)();
    typedef CScanJobCallbackPtr (*CallbackMaker)();

    // Enters the classes of a type; a null maker leaves that half without a class. A type entered
    // again takes the new entry.
    static void Register(EScanJobType type, JobMaker jobMaker, CallbackMaker callbackMaker);
    // The pair of a type when the caller asks for the SQLite change store.
    static void RegisterSQLiteDirchange(EScanJobType type, JobMaker jobMaker, CallbackMaker callbackMaker);

    static CScanJobPtr CreateJob(EScanJobType type, bool bUseSQLiteDirchange);
    static CScanJobCallbackPtr CreateCallback(EScanJobType type, bool bUseSQLiteDirchange);

    // What job identification asks of the SnapDiff component, which enters it: whether a
    // snapshot job holds volumes SnapDiff cannot compare, and the subclient content whose scan
    // content tells a SnapDiff catalog (of the reference snapshot job when there is one). Without
    // an entry no snapshot catalog is identified as a SnapDiff catalog.
    struct SSnapDiffChecks
    {
        bool (*isFlexGroupVolume)(int64_t llSnapJobId, int64_t llJobId) = nullptr;
        std::unique_ptr<CSubclientContent> (*newContent)(const std::string& strAppId, int64_t llRefJobId) = nullptr;
    };
    static void RegisterSnapDiffChecks(const SSnapDiffChecks& checks);
    static SSnapDiffChecks GetSnapDiffChecks();

    // A maker of a class with a default constructor.
    template <class T>
    static CScanJobPtr MakeJob()
    {
        return std::make_shared<T>();
    }
    template <class T>
    static CScanJobCallbackPtr MakeCallback()
    {
        return std::make_shared<T>();
    }
};
