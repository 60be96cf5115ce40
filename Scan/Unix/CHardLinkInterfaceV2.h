#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "Scan/Unix/CHardLinkInterface.h"

class CDirChangeCollectItemConsumer;

// The hard-link link of jobs with the version-2 index. A file (not a folder) with two or more
// links and a local path of at most 1023 bytes leaves the ordinary road: this link asks the
// chain's end link (the CDirChangeCollectItemConsumer below it) for its evaluators and writers;
// a file the backup-type evaluator selects is marked selected and recorded with the manager
// instead of being written to the volume's collect file (the merge after the scan puts it into
// the collect set, beside the other paths of its file); every file the dir-change evaluator
// accepts goes to the dir-change writer. Nothing of that road goes further down the chain.
// Every other item goes down the chain, unless post-processing already qualified it.
//
// Safe for concurrent Process calls: the end link is looked up once under this link's lock.
class CHardLinkInterfaceV2 : public CHardLinkInterface
{
public:
    // Turns the process-wide hard-link switch on and creates the job's manager (results ignored).
    CHardLinkInterfaceV2(const std::string& strResultsFolder, const std::shared_ptr<CUnixFileNameFactory>& ptrFactory,
                         int nCollectNumber, const CItemConsumerPtr& ptrNext);
    ~CHardLinkInterfaceV2() override;

    CZuError Process(const CItemPtr& ptrItem) override;
    CZuError CloseHardLinkTable(std::list<COutputResources>& listResources) override;

    // The longest local path (bytes) that takes the hard-link road.
    static constexpr size_t kMaxHardLinkPath = 1023;

protected:
    // A recorded file leaves the ordinary road: its record is its only line.
    bool RecordIsTheOnlyLine() const override { return true; }

private:
    // The end link of the chain below, looked up on the first hard-link file; empty when there
    // is none (one error line per job then, and the ordinary road for everything).
    std::shared_ptr<CDirChangeCollectItemConsumer> FindDirChangeCollectConsumer();

    std::mutex m_lookupLock;
    std::shared_ptr<CDirChangeCollectItemConsumer> m_ptrDirChangeCollect;
};
