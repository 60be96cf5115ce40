#pragma once
#include <cstdint>
#include <string>

#include "Platform/Config/ApplBackupContent.h"
#include "Platform/Config/BackupContent.h"

// The configuration of one subclient (fixture subclients/<realmset>_<app>.json).
//
// Lists of the fixture: "content", "contentExceptions", "filters", "filterExceptions",
// "fileIncludes", "fileFilters", "systemFilters", "systemFilterExceptions".
// Options: object "options", one text value per option (see
// docs/platform/02-platform-services.md).
class SubclientConf : public ApplBackupContent
{
public:
    // Filter kinds of getFilters2 and content kinds of updateContent.
    enum
    {
        eContentKind = 1,          // updateContent: content
        eFilterExceptionKind = 2,  // getFilters2: filter exceptions ("filterExceptions")
        eFilterKind = 3,           // getFilters2 filters ("filters"); updateContent: filters
        eFileIncludeKind = 4,      // getFilters2: file-name includes ("fileIncludes")
        eFileFilterKind = 5        // getFilters2: file-name filters ("fileFilters")
    };

    // Not bound to a subclient until filled (ApplicationId::getDefaultSubClient).
    SubclientConf();
    // The subclient whose "id" is this id (the application number when the fixture gives none).
    explicit SubclientConf(uint64_t subclientId);
    explicit SubclientConf(CServerFixtures::RecordPtr record);
    ~SubclientConf() override;

    bool IsLoaded() const;
    // Binds this object to another subclient's record.
    void Assign(CServerFixtures::RecordPtr record);

    // Numeric subclient id (0 when not loaded).
    uint64_t getSubclientId() const;
    uint32_t getRealmsetId() const;
    uint32_t getAppNumber() const;

    // Time stamps deciding a file's change: "unixMtime" (default true), "unixCtime" (default false).
    int getUnixMtimeFlag(bool& flag) const;
    int getUnixCtimeFlag(bool& flag) const;
    // "useDCforBackup" (data classification), default false.
    int isUseDCforBackup(bool& flag) const;

    // One filter kind (2 to 5) into content; other kinds answer 87.
    int getFilters2(unsigned kind, BackupContent& content, void* context = nullptr, bool a = true, bool b = true,
                    bool c = false, bool d = true) const;
    // Adds the entries of the first list and removes those of the second from the content (kind 1)
    // or the filters (kind 3), and stores the fixture. Other kinds answer 87.
    int updateContent(int kind, const BackupContent& add, const BackupContent& remove, bool flag = false,
                      void* context = nullptr, void* reserved = nullptr);
    // System filters and their exceptions.
    int getSystemFilters(BackupContent& filters, BackupContent& exceptions) const;

    // Archiving: stub pruning (0 off, 1 mtime, 2 atime, 3 migration time) and native-snapshot use.
    int getStubPruningOptions(int& option) const;
    int getBrindlePrserveAccessTime(bool& flag) const;

protected:
    // Rewrites the bound fixture file with an edited record.
    int StoreRecord(const CServerFixtures::Record& record);
};
