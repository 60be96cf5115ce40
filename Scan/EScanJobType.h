#pragma once
#include <cstdint>
#include <string>

#include "Base/CDisplayEnumBase.h"

// The kind of scan a phase runs. The numbers are shared with the host and never change; 0 means
// that no job type was chosen. A plain copyable value.
class EScanJobType : public CDisplayEnumBase
{
public:
    enum ENUM : uint32_t
    {
        eNone = 0,
        eClientOnDemand = 1,
        eKeyhubDisasterRecovery = 2,
        eFileSystemSnapCatalogFallback = 3,
        eFileSystem = 5,
        eOnDemand = 8,
        eBackupSetJob = 10,
        eSnapBackup = 11,
        eSnapCatalog = 12,
        eLorestack = 15,
        eProxyClient = 16,
        eDedupDatabase = 17,
        eReplicationPair = 18,
        eFileSyncClient = 21,
        eSnapDeferredCatalog = 30,
        eFileAnalytics = 32,
        eSolrCloud = 33,
        eVMContentIndexing = 34,
        eVMCatalog = 35,
        eSnapCatalogBlockLevel = 36,
        eSnapBackupBlockLevel = 37,
        eFileArchiving = 42,
        eSnapDiffCatalog = 44,
        eArchivingRequest = 45,
        eArchivingRequestSynthFull = 46,
        eArchivingSynthFull = 47,
        eSnapBackupWithScan = 48,
        eIndexV1Admitted = 50,
        eBlockLevelOfflineCatalog = 51,
        eSnapCatalogDirectIndex = 52,
        eSolr = 53,
        eSnapBackupWithScanDB = 54,
        eFileArchivingDelete = 55,
        eFirstUnknown = 56
    };

    EScanJobType() : m_value(eNone) {}
    EScanJobType(ENUM value) : m_value(value) {}
    EScanJobType(const EScanJobType& other) : m_value(other.m_value) {}
    ~EScanJobType() {}

    EScanJobType& operator=(const EScanJobType& other)
    {
        m_value = other.m_value;
        return *this;
    }
    EScanJobType& operator=(ENUM value)
    {
        m_value = value;
        return *this;
    }

    operator ENUM() const { return m_value; }
    bool IsSelected(ENUM value) const { return m_value == value; }

    // The text of the stored value.
    std::string AsString() const { return AsString(uint32_t(m_value)); }

    // The text of any value: a short name for the known values, "None" for 0 and "Unknown(<n>)"
    // for every number without a meaning.
    static std::string AsString(uint32_t value);

    // Builds a value from a raw number (numbers without a meaning are kept as they are).
    static EScanJobType FromNumber(uint32_t value) { return EScanJobType(ENUM(value)); }

private:
    ENUM m_value;
};
