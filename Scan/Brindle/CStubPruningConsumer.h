#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Scan/Brindle/CArchiveStubPruningRecord.h"
#include "Scan/Brindle/CStubEvaluator.h"
#include "Scan/Brindle/PrunedAF.h"

class ArMgrClientAPI;
class RealmsetMapper;

// The stub pruner of an archiving volume. Process takes a stub and deletes it when its archive
// copy is gone (the subclient honours the archiver's retention) or when its age by the pruning
// option (1 modification, 2 access, 3 migration time) reaches the stub retention; each deleted
// stub is on record before it is removed and gets a line "Stub '<path>' pruned, reason
// [<reason>]" in "PrunedStubList_<job id>.qdf" after (CArchiveStubPruningRecord, shared by the
// pruners of the job; the path escaped as in collect files). A record that cannot be written
// stops every pruner of the job, and the job fails with the cause. Success means the stub is
// gone; any error that it stays. Stubs of other subclients are pruned (by age only) when the
// agent setting "AdditionalStubPruning:<realmset id>:<own app id>" lists their app id.
//
// A file that carries stub data it no longer matches (KJHSMStubIdentity: written to since it
// became a stub, or a copy or move of a stub to another inode) holds data of its own: it is no
// stub, whatever its age; it is logged ("Stub '<path>' kept: <why>") and counted as kept, never
// deleted. A stub under a recall's temporary name (".skerro-recall-<inode>", CHsmRecallFile) is
// what a recall stopped right after its exchange left beside the recalled file: it is kept for the
// next recall, which finishes that recall.
//
// Deleting is careful: just before the removal the file at the stub's path is opened (in its
// parent folder, reached from "/" without following a link) and must still be the same regular
// file, a stub unchanged since it became one, with the same references, and no stubbing or recall
// run may hold its lock (a stub recalled, written to or replaced meanwhile stays). Its intent is
// written, a write lease taken (refused while any process has the stub open) and, with the lease
// held and the stub unchanged, it is removed as the delete job removes files
// (CArchiveLeasedRemoval, eStub: kept when a process is about to open it, else moved aside, kept
// when the move took another file saved over its name, which gets the name back untouched, else
// unlinked); its seal is forgotten. An archive file counts as gone only on a positive answer of the archive
// manager: a realmset number it cannot map, or an empty answer, keeps the stub.
//
// Threads: the scan threads of the volume call Process at once; one lock guards the archive-file
// cache (one archive-manager query per archive file), the allowed set and the counts; the
// record's lock is held over each removal (intent, removal, list line).
class CStubPruningConsumer : public CItemConsumer
{
public:
    // ptrRecord: the job's record of pruned stubs (open; without one nothing is pruned).
    CStubPruningConsumer(int64_t llJobId, const std::string& strAppGUID, uint64_t ullAppId,
                         const CArchiveStubPruningRecordPtr& ptrRecord, const CStubEvaluatorPtr& ptrStubEvaluator,
                         const CBagPtr& ptrBag);
    ~CStubPruningConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

    // Whether the archive file is gone (cached); Win32 1627 when the archive manager cannot tell.
    CZuError IsAFilePruned(uint64_t ullRef1, uint64_t ullRef2, uint64_t ullRef3, bool& bPruned);
    // Whether this job may prune the stub of another subclient; always success.
    CZuError ShouldPruneOtherSCStubs(const CItemPtr& ptrItem, const CStubObject& stub, bool& bAllowed);
    // Whether a file the scan did not mark offline is a stub all the same: with pruning on, every
    // regular file is tested, on every volume, whatever the archive evaluator decided. A file that
    // no longer matches its stub data is not (and is counted as kept).
    bool IsStub(const CItemPtr& ptrItem);

    uint64_t GetPrunedCount() const;
    // Files kept because they no longer match their stub data.
    uint64_t GetKeptCount() const;
    const std::string& GetPrunedStubListFile() const { return m_strPrunedStubList; }

private:
    // Removes the stub at its path once it is still the stub identified, on record with the
    // reason; the error keeps it.
    CZuError RemoveStub(const CItemPtr& ptrItem, const CStubObject& identified, const std::string& strReason);
    // Logs and counts a file kept because it no longer matches its stub data; the error to answer.
    CZuError KeptAsNoStub(const std::string& strPath, const std::string& strWhy);

    std::map<PrunedAF, bool> m_mapPrunedAF;
    CStubEvaluatorPtr m_ptrStubEvaluator;
    std::shared_ptr<RealmsetMapper> m_ptrRealmsetMapper;
    std::shared_ptr<ArMgrClientAPI> m_ptrArMgrClient;
    std::string m_strAppGUID;
    uint64_t m_ullAppId;
    CBagPtr m_ptrBag;
    uint64_t m_ullPrunedCount = 0;
    uint64_t m_ullKeptCount = 0;
    std::string m_strPrunedStubList;
    CArchiveStubPruningRecordPtr m_ptrRecord;
    std::set<std::string> m_setAllowedAppIds;
    bool m_bAllowedLoaded = false;
    mutable std::mutex m_lock;
};

typedef std::shared_ptr<CStubPruningConsumer> CStubPruningConsumerPtr;
