#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/Index/CIndexToCollectFileWriterFactory.h"

class CFlatCollectFile;

// Writes the items a snapshot job indexed into collect files, one output group per snapped
// volume. Stand-in: the index's item list of a snapshot job is the file
// "<server folder>/index/items_<snap job id>.txt", one item per line: "<source path>" for a
// folder, "<source path>|<size>" for a file (read line by line through the safe-open path).
// Each item goes to the group whose volume is the longest one holding it, as a collect line
// ("*??", the encoded path, "|<size>" for files). Items only "/" holds are left out when the
// root volume was not snapped. A line that is not an absolute path (with a decimal size) fails
// the run with Win32 13 naming the line; a snapshot job without an item list has no items.
//
// The groups are given by the caller (volume and collect writer, in the order of the job's
// output groups), since the scan's own group records are not the index library's types.
class CIndexToCollectFile
{
public:
    CIndexToCollectFile();
    ~CIndexToCollectFile();

    static std::string ItemListFile(int64_t llSnapJobId);

    void AddGroup(const std::string& strVolume, const std::shared_ptr<CFlatCollectFile>& ptrCollect);

    void setFromAndToTime(int64_t llFrom, int64_t llTo) { m_llFrom = llFrom; m_llTo = llTo; }
    void setJobId(int64_t llJobId) { m_llJobId = llJobId; }
    void setInstanceId(uint64_t ullId) { m_ullInstanceId = ullId; }
    void setClientId(uint64_t ullId) { m_ullClientId = ullId; }
    void setSubclientId(uint64_t ullId) { m_ullSubclientId = ullId; }
    void setRealmsetId(uint64_t ullId) { m_ullRealmsetId = ullId; }
    void setBackupsetId(uint64_t ullId) { m_ullBackupsetId = ullId; }
    void setApplicationId(uint64_t ullAppType) { m_ullAppType = ullAppType; }
    void setRootVolumeSnapped(bool bSnapped) { m_bRootVolumeSnapped = bSnapped; }
    void setSnapshotJobId(int64_t llSnapJobId) { m_llSnapJobId = llSnapJobId; }
    void setWriterFactoryObject(const CIndexToCollectFileWriterFactoryPtr& ptrFactory) { m_ptrWriterFactory = ptrFactory; }

    CZuError Run();

    // Items written by the last Run.
    uint64_t GetItemCount() const { return m_ullItems; }

private:
    struct SGroup
    {
        std::string strVolume;
        std::shared_ptr<CFlatCollectFile> ptrCollect;
    };
    std::vector<SGroup> m_groups;
    int64_t m_llFrom;
    int64_t m_llTo;
    int64_t m_llJobId;
    uint64_t m_ullInstanceId;
    uint64_t m_ullClientId;
    uint64_t m_ullSubclientId;
    uint64_t m_ullRealmsetId;
    uint64_t m_ullBackupsetId;
    uint64_t m_ullAppType;
    bool m_bRootVolumeSnapped;
    int64_t m_llSnapJobId;
    CIndexToCollectFileWriterFactoryPtr m_ptrWriterFactory;
    uint64_t m_ullItems;
};
