#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Platform/Index/CIndexToCollectFileWriterFactory.h"
#include "Scan/CScanJobCallback.h"

// The callback of a snapshot backup copy (job type 11). A backup copy scans nothing: there is no
// output handler and no scan engine. The index rebuilder leaves here the numbers a scan would
// have counted (streams, next collect-file number, collect-file count, items), which the phase
// report and the next-phase arguments give to the backup phase; hard links are always off for
// the copy (" -hloff"). The job's thread alone uses it.
class CScanJobSnapBackupCallback : public CScanJobCallback
{
public:
    CScanJobSnapBackupCallback();
    ~CScanJobSnapBackupCallback() override;

    std::string AsString() const override;
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override;
    CZuError GetPostProcessingOptionsInstance(std::shared_ptr<CPostProcessingOptions>& ptrOptions) override;
    CZuError GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions) override;
    using CScanJobCallback::GetFileNameFactory;
    // The Unix work-file names of that level and folder; made again only when either changes.
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int uBackupLevel, const std::string& strResultsPath) override;
    // A Unix collect splitter over the output groups, numbering after the output-group counter.
    std::shared_ptr<ISplitCollectFiles> GetSplitCollectFileInterface() override;
    // The rebuilder's numbers; data size and deleted items 0; the folder count is left as given.
    CZuError GetScanStats(int& nResources, int& nCollectFiles, long long& llItems, unsigned long long& ullDataSize,
                          unsigned long long& ullFolders, long long& llDeletedItems) override;
    CZuError GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action) override;
    int GetNumStreams() override;
    // A new writer factory of the index-to-collect conversion for the client.
    virtual CIndexToCollectFileWriterFactoryPtr GetSnapCollectWriterFactoryObject(uint64_t ullClientId);
    // A block-level copy (type 37) takes the block-level metadata files of the snapshot job
    // instead of rebuilding an index.
    virtual bool IsBlockLevelCopy() const { return false; }

    void SetNextCollectFileNumber(int nNumber) { m_nNextCollectFileNumber = nNumber; }
    void SetTotalCountOfCollectFiles(int nCount) { m_nCountOfCollectFiles = nCount; }
    void SetNumberOfItemsToBackup(long long llItems) { m_llItemsToBackup = llItems; }
    void SetNumStreams(int nStreams) { m_nNumStreams = nStreams; }
    int GetNextCollectFileNumber() const { return m_nNextCollectFileNumber; }
    int GetTotalCountOfCollectFiles() const { return m_nCountOfCollectFiles; }
    long long GetNumberOfItemsToBackup() const { return m_llItemsToBackup; }

private:
    int m_nNextCollectFileNumber;
    int m_nCountOfCollectFiles;
    long long m_llItemsToBackup;
    int m_nNumStreams;
    uint32_t m_uFactoryLevel;
    std::string m_strFactoryFolder;
};

typedef std::shared_ptr<CScanJobSnapBackupCallback> CScanJobSnapBackupCallbackPtr;
