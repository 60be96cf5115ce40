#pragma once
#include <list>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CUserReadCheck.h"
#include "Scan/COutputResources.h"
#include "Scan/IProcessContentFile.h"

class CIncrFlatCollectFile;
class CFlatCollectFile;

// Re-adds the items of a committed job's commit file after the walk. Each entry is found on disk
// again (through the content mapper and the path enumerator) and handed to the output handler of
// its volume, unless the walk already put it into a collect file or it is outside this job's
// dir change; an entry of a deleted item that is still missing is copied to the deleted-items
// collect file.
//
// Line kinds (after the trailing "\r\n" is cut): "??d"/"??D" + encoded path (deleted entry; the
// path is decoded for the lookup, the whole line is what is copied); "??MA" (migration-assistant
// entry, written straight into the collect file of volume "/"); "%CONTAINERACL%" (ACL-only entry
// with "SC::IdentifyACLOnlyItem"); "%EXTENT%" (only with Hadoop layout or distributed mode; a run
// of extent lines of one file gives one item); "%CONTAINER%"; "#" (hard-link record, the sixth
// field is the path); "///device/"; anything else is an encoded path.
//
// A deleted entry whose item exists again is treated as a plain entry: no deleted line is written
// for an item that exists. A deleted entry that is missing when there is no deleted-items collect
// fails the run.
//
// Runs on the job's thread during cleanup, after the scan; takes no lock.
class CProcessCommitFiles : public IProcessContentFile
{
public:
    explicit CProcessCommitFiles(const std::list<COutputResources>& outputResources);
    ~CProcessCommitFiles() override;

    CZuError Run(std::shared_ptr<CScanJobCallback>& ptrCallback) override;
    CZuError ProcessLine(std::shared_ptr<CScanJobCallback>& ptrCallback, const std::string& strLine,
                         std::shared_ptr<COutputHandler>& ptrOutputHandler) override;
    virtual CZuError ProcessMigrationAssistantItem(std::shared_ptr<CItem>& ptrItem);

    // The collect-file id of the last item re-added by any commit-file processor of the process.
    static int GetPreviousCollectId();

private:
    // The text of a non-deleted entry with its markers and trailing fields taken off; false when
    // the entry is to be ignored (extent entries without Hadoop layout or distributed mode, and the
    // second and later extent lines of one file).
    bool ReduceEntry(std::string& strText, bool& bMigration, bool& bACLOnly);
    // Cuts the text at its last ":" n times (as far as it holds ":").
    static void CutTrailingFields(std::string& strText, int n);

    std::shared_ptr<CIncrFlatCollectFile> m_ptrDeletedItems;
    std::list<COutputResources> m_outputResources;
    std::shared_ptr<CFlatCollectFile> m_ptrMigrationAssistantCollect;
    bool m_bIdentifyACLOnly;
    bool m_bHadoopLayout;
    bool m_bDistributedFSMode;
    bool m_bFileServerIncremental;
    // An impersonated scan re-adds only files its user may read (taken by Run).
    CUserReadCheck m_userRead;
    std::string m_strLastExtentPath;
    // Why there is no deleted-items collect (given when a deleted entry needs one).
    CZuError m_deletedItemsError;
};

typedef std::shared_ptr<CProcessCommitFiles> CProcessCommitFilesPtr;
