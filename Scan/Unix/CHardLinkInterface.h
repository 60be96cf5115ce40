#pragma once
#include <atomic>
#include <list>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Base/FXMutex.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/COutputResources.h"

class CUnixFileNameFactory;
class HardLinkManagerV2;

// The hard-link link of a volume's consumer chain: hands files with several links to the job's
// hard-link manager, which records each path in the volume's hard-link collect file (the
// collect number of this link) and in the hard-links table. The base passes every item on;
// CHardLinkInterfaceV1 and CHardLinkInterfaceV2 decide which items are recorded.
//
// The manager is one per job (ResetHardLinkManager starts a job with none) and is shared by the
// links of every volume: its creation and every recording run under s_mutexHardLinkTable, the
// only lock here. The scan threads call the links of all volumes at the same time.
class CHardLinkInterface : public CItemConsumerChain
{
public:
    // bPutAllFiles is handed to the manager when this link creates it.
    CHardLinkInterface(const std::string& strResultsFolder, const std::shared_ptr<CUnixFileNameFactory>& ptrFactory,
                       int nCollectNumber, const CItemConsumerPtr& ptrNext, bool bPutAllFiles);
    ~CHardLinkInterface() override;

    CZuError Process(const CItemPtr& ptrItem) override;
    // Records one item with the manager: its status from the walk (or lstat, a link not
    // followed), then the row and the record under the lock. errno error "stat() call failed for
    // '%s'" when the status cannot be had; Win32 1627 "Failed to insert a record into
    // HardLinkTable file." when the manager refuses it. The manager records nothing while the
    // process-wide hard-link switch is off: that is success where the file keeps its ordinary
    // collect line (RecordIsTheOnlyLine false), and Win32 1627 where the record is its only line.
    virtual CZuError registerWithHLTable(const CItemPtr& ptrItem);
    // Does nothing.
    virtual CZuError CloseHardLinkTable(std::list<COutputResources>& listResources);
    // Creates the job's manager when there is none (folder, collect base name and put-all flag of
    // this link). Success, or Win32 14 when memory runs out.
    virtual CZuError OpenHardLinkTable();

    int GetCollectNumber() const { return m_nCollectNumber; }

    // The job's manager; empty before the first link created it.
    static std::shared_ptr<HardLinkManagerV2> GetHardLinkManager();
    // Starts a job: the manager of an earlier job of the process is dropped (the next link
    // creates a fresh one) and the links look for their chain's end link again.
    static void ResetHardLinkManager();

    // The job's manager (guarded by s_mutexHardLinkTable; read it through GetHardLinkManager).
    static std::shared_ptr<HardLinkManagerV2> s_ptrHardLinkManager;
    static FXMutex s_mutexHardLinkTable;

protected:
    // Whether a recorded file has no line of its own in the volume's collect file, so that a path
    // the manager does not record is lost: false here (the file goes down the chain as well).
    virtual bool RecordIsTheOnlyLine() const { return false; }

    // Cleared once per job when a link finds no end link in its chain: from then on every file
    // takes the ordinary road.
    static std::atomic<bool> s_bReportOnce;

    std::string m_strResultsFolder;
    int m_nCollectNumber;
    std::shared_ptr<CUnixFileNameFactory> m_ptrFactory;
    bool m_bPutAllFiles;
};

typedef std::shared_ptr<CHardLinkInterface> CHardLinkInterfacePtr;
