#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "Base/CZuError.h"

class WellKnownFolderImpl;

// The sync folders of a laptop subclient (id and path), expanded into absolute paths and saved
// for the next job. Not built yet: Process, ExpandSyncContent and SaveToFile answer the
// not-built error (subsystem 17); the lists stay empty.
class CSyncContent
{
public:
    explicit CSyncContent(const std::string& strApplicationId);
    virtual ~CSyncContent();

    virtual CZuError Process();
    virtual CZuError ExpandSyncContent(std::shared_ptr<WellKnownFolderImpl> ptrWellKnownFolder);
    virtual CZuError SaveToFile(uint64_t ullNumber, const std::string& strPath);
    std::map<uint64_t, std::list<std::string>> GetExpandedSyncFolderList() const { return m_mapExpanded; }
    const std::string& GetApplicationId() const { return m_strApplicationId; }

protected:
    std::string m_strApplicationId;
    std::map<uint64_t, std::list<std::string>> m_mapExpanded;
};
