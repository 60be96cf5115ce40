#pragma once
#include <sys/stat.h>

#include "Platform/Loadable/Interface/ObjSrvQueries.h"
#include "Platform/ScanEngine/CItem.h"

// One document of the content repository as a scan item: its source name is the logical path,
// its local name the physical file that holds the content, whose status gives size and times.
// A document whose physical file cannot be examined is not good (size 0, times 0).
class CLorestackItem : public CItem
{
public:
    CLorestackItem(const CBagPtr& ptrBag, const ObjSrvDocument_t& document);
    ~CLorestackItem() override;

    bool IsFolder() const override { return false; }
    uint32_t GetAttributes() const override { return 0; }
    CTimeStamp GetCreationTime() const override;
    CTimeStamp GetLastWriteTime() const override;
    uint64_t GetFileSize() const override;
    CZuError initializeParentItem() override { return CZuError(); }
    bool IsGood() const { return m_bGood; }

    const std::string& getLogicalPath() const { return m_document.logicalPath; }
    const std::string& getPhysicalPath() const { return m_document.physicalPath; }
    const std::string& getDocVersionGUID() const { return m_document.versionGUID; }
    int32_t getFlags() const { return m_document.flags; }
    int32_t getBucket() const { return m_document.bucketNumber; }

private:
    ObjSrvDocument_t m_document;
    struct stat m_status;
    bool m_bGood;
};
