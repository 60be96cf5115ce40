#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CItemEvaluator.h"
#include "Platform/ScanEngine/CUnixFlatCollectFile.h"

class CAtomicFileWriter;
class CStubPruningConsumer;
class CFlatCollectFileWithAncestors;

// The head of an archiving volume's chain: the volume's collect file, and the router that sends
// each item to the parts that need it. A stub goes first to the pruner (success: it was deleted,
// nothing else happens; with a real pruner every regular file is tested for a stub); a file the backup-type evaluator selects goes to the collect file; a
// stubbing candidate (an online regular file the archive evaluator selects) that is not backed up
// in this job goes to the StubCollect consumer (in POC, backup-only and ad-hoc jobs also when it
// is); every handled item then reaches the ancestor writer and the dir change. In backup-only mode
// only candidates, stubs and folders are recorded. The archiving callbacks find it in a chain with
// getItemConsumerInstanceOf (it is a collect file).
//
// The scan threads of the volume share it: it keeps no per-item state; the collect file, the
// consumers and the evaluators answer for their own.
class CArchiveItemConsumer : public CUnixFlatCollectFile
{
public:
    // A head without parts (tests that only need a collect file of this class).
    CArchiveItemConsumer() {}
    CArchiveItemConsumer(int64_t llJobId, const std::string& strFileName, const std::string& strMode, bool bBackupOnly,
                         const CItemEvaluatorPtr& ptrPreFilter, const CItemConsumerPtr& ptrDirChange,
                         const CItemEvaluatorPtr& ptrArchiveEvaluator, const CItemConsumerPtr& ptrStubCollect,
                         const CItemEvaluatorPtr& ptrBackupEvaluator, const CItemEvaluatorPtr& ptrRestubEvaluator,
                         const std::shared_ptr<CFlatCollectFileWithAncestors>& ptrAncestors,
                         const CItemConsumerPtr& ptrPruner, const CBagPtr& ptrBag);
    ~CArchiveItemConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

    // Closes the volume's StubCollect file and appends its lines (each with a line feed) to the
    // job's consolidated file. The volume file stays until the caller has committed the
    // consolidated one (RemoveStubCollectFile), so a failed merge never loses candidates.
    CZuError CompactStubCollectFile(CAtomicFileWriter& consolidated);
    // Removes the volume's StubCollect file once its lines are safely in the consolidated file.
    void RemoveStubCollectFile();
    // An item the backup-only index look-up reported: collected, marked selected, and handed to
    // the dir change.
    CZuError ProcessBackupOnlyArchiveIndexingResult(const CItemPtr& ptrItem);

    CItemConsumerPtr GetArchiveConsumer() const { return m_ptrStubCollect; }
    // Lines written to the volume's StubCollect file.
    uint64_t GetStubbingCandidateCount() const;
    const CItemConsumerPtr& GetPruner() const { return m_ptrPruner; }
    const CItemEvaluatorPtr& GetArchiveEvaluator() const { return m_ptrArchiveEvaluator; }
    const CItemEvaluatorPtr& GetRestubEvaluator() const { return m_ptrRestubEvaluator; }
    const CItemConsumerPtr& GetDirChange() const { return m_ptrDirChange; }

private:
    // Writes the item's collect line, marks it selected whatever the write gave; the write's result.
    CZuError Collect(const CItemPtr& ptrItem);

    bool m_bBackupOnly = false;
    CItemEvaluatorPtr m_ptrPreFilter;
    CItemConsumerPtr m_ptrDirChange;
    CItemEvaluatorPtr m_ptrArchiveEvaluator;
    CItemConsumerPtr m_ptrStubCollect;
    CItemEvaluatorPtr m_ptrBackupEvaluator;
    CItemEvaluatorPtr m_ptrRestubEvaluator;
    std::shared_ptr<CFlatCollectFileWithAncestors> m_ptrAncestors;
    CItemConsumerPtr m_ptrPruner;
    // The pruner when stubs are pruned in this job (it also tells stubs the scan did not mark).
    std::shared_ptr<CStubPruningConsumer> m_ptrStubPruner;
    bool m_bPOC = false;
    CBagPtr m_ptrBag;
    bool m_bAdHoc = false;
};

typedef std::shared_ptr<CArchiveItemConsumer> CArchiveItemConsumerPtr;
