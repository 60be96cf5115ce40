// CPathCacheFlatFileIndex: the comparison of two images, a streaming merge in path order.
#include <memory>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CFlatFileIndexParser.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexCompareCallback.h"
#include "Platform/ScanEngine/CPathCacheMergePipe.h"

namespace
{
const uint64_t kAbortCheckInterval = 1024;

bool IsGoOn(const CZuError& error)
{
    return !error.IsError() || FXErrorUtil::IsWin32(error, 50);
}
} // namespace

// One comparison: the two record streams, the callback and the records kept for index 2.
class CPathCacheImageComparison
{
public:
    CPathCacheImageComparison(const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex2,
                     const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback,
                     const std::shared_ptr<CFlatFileIndexParser>& ptrParser1,
                     const std::shared_ptr<CFlatFileIndexParser>& ptrParser2, const CPathCacheSortedFilePtr& ptrImage1,
                     const std::vector<CPathCacheSortedFilePtr>& runs2)
        : m_ptrIndex2(ptrIndex2), m_ptrCallback(ptrCallback), m_ptrParser1(ptrParser1), m_ptrParser2(ptrParser2),
          m_records1(std::vector<CPathCacheSortedFilePtr>{ptrImage1}), m_records2(runs2), m_bHave1(false), m_bHave2(false), m_ullKept(0),
          m_bAskFoldersInBoth(true), m_bAskItemsInBoth(true)
    {
    }

    CZuError Run();

private:
    CZuError Next1();
    CZuError Next2();
    // Leaves out index 1's records below the folder.
    CZuError SkipBelow(const std::string& strFolder);
    CZuError OnlyIn1(bool& bSkipSubtree);
    CZuError OnlyIn2();
    CZuError InBoth();
    CZuError Node(const std::shared_ptr<CFlatFileIndexParser>& ptrParser, const CPathCacheRecord& record,
                  CPathCacheNode& node);
    CZuError Keep(const CPathCacheRecord& record);
    CZuError FlushKept();

    std::shared_ptr<CPathCacheFlatFileIndex> m_ptrIndex2;
    std::shared_ptr<CPathCacheFlatFileIndexCompareCallback> m_ptrCallback;
    std::shared_ptr<CFlatFileIndexParser> m_ptrParser1;
    std::shared_ptr<CFlatFileIndexParser> m_ptrParser2;
    // Both images are read (the earlier one's lines decoded, the runs merged) on threads of
    // their own while this one compares.
    CPathCacheMergePipe m_records1;
    CPathCacheMergePipe m_records2;
    CPathCacheRecord m_record1;
    CPathCacheRecord m_record2;
    bool m_bHave1;
    bool m_bHave2;
    std::unique_ptr<CPathCacheFlatFileIndexBuffer> m_ptrKept;
    uint64_t m_ullKept;
    // A callback that offers no handling (Win32 50) of paths both images hold, of folders or of
    // other items, is not asked again, and their item information is not read for it.
    bool m_bAskFoldersInBoth;
    bool m_bAskItemsInBoth;
};

CZuError CPathCacheImageComparison::Next1()
{
    bool bEnd = false;
    CZuError error = m_records1.NextRecord(m_record1, bEnd);
    m_bHave1 = !error.IsError() && !bEnd;
    return error;
}

CZuError CPathCacheImageComparison::Next2()
{
    bool bEnd = false;
    CZuError error = m_records2.NextRecord(m_record2, bEnd);
    m_bHave2 = !error.IsError() && !bEnd;
    return error;
}

CZuError CPathCacheImageComparison::SkipBelow(const std::string& strFolder)
{
    CZuError error = Next1();
    while (!error.IsError() && m_bHave1 && CPathCacheRecord::IsBelow(m_record1.path, strFolder))
        error = Next1();
    return error;
}

CZuError CPathCacheImageComparison::Node(const std::shared_ptr<CFlatFileIndexParser>& ptrParser, const CPathCacheRecord& record,
                                CPathCacheNode& node)
{
    node.GetData() = std::make_shared<CPathCacheScanData>();
    FVBasePtr ptrInfo;
    CZuError error = CPathCacheFlatFileIndex::ParseInfo(ptrParser, record.info, ptrInfo);
    node.GetData()->m_ptrItemInfo = ptrInfo;
    return error;
}

CZuError CPathCacheImageComparison::Keep(const CPathCacheRecord& record)
{
    if (!m_ptrKept)
        m_ptrKept.reset(new CPathCacheFlatFileIndexBuffer(m_ptrIndex2));
    ++m_ullKept;
    LOG(5, "Keeping [%s] of the earlier image: it lies in a folder this scan could not read", record.path.c_str());
    return CPathCacheFlatFileIndex::AddRecordText(*m_ptrKept, record);
}

CZuError CPathCacheImageComparison::FlushKept()
{
    if (!m_ptrKept)
        return CZuError::Success();
    CZuError error = m_ptrKept->FlushBuffer();
    m_ptrKept.reset();
    if (m_ullKept)
        LOG(0, "Kept %llu records of the earlier image below folders this scan could not read",
            (unsigned long long)m_ullKept);
    return error;
}

CZuError CPathCacheImageComparison::OnlyIn1(bool& bSkipSubtree)
{
    bSkipSubtree = false;
    const CPathCacheRecord& record = m_record1;
    if (m_ptrIndex2->IsAtOrBelowFailedPath(record.path))
        return Keep(record);
    if (!record.IsFolder())
    {
        FVBasePtr ptrInfo;
        CZuError error = CPathCacheFlatFileIndex::ParseInfo(m_ptrParser1, record.info, ptrInfo);
        if (error.IsError())
            return error;
        return m_ptrCallback->OnInIndex1(record.path, std::string(), std::string(), ptrInfo);
    }
    // A folder whose contents the later image still records (left out by a filter, say) has not
    // gone: its entries are compared one by one.
    if (m_bHave2 && CPathCacheRecord::IsBelow(m_record2.path, record.path))
        return CZuError::Success();
    CPathCacheNode node;
    CZuError error = Node(m_ptrParser1, record, node);
    if (error.IsError())
        return error;
    error = m_ptrCallback->OnInIndex1(record.path, node);
    if (!IsGoOn(error))
        return error;
    bool bRecurse = false;
    error = m_ptrCallback->OnInIndex1RecurseIntoDeletedFolder(record.path, node, bRecurse);
    if (!IsGoOn(error))
        return error;
    bSkipSubtree = !(bRecurse && !error.IsError());
    return CZuError::Success();
}

CZuError CPathCacheImageComparison::OnlyIn2()
{
    const CPathCacheRecord& record = m_record2;
    if (record.IsFolder())
    {
        CPathCacheNode node;
        CZuError error = Node(m_ptrParser2, record, node);
        if (error.IsError())
            return error;
        return m_ptrCallback->OnInIndex2(record.path, node);
    }
    FVBasePtr ptrInfo;
    CZuError error = CPathCacheFlatFileIndex::ParseInfo(m_ptrParser2, record.info, ptrInfo);
    if (error.IsError())
        return error;
    return m_ptrCallback->OnInIndex2(record.path, std::string(), std::string(), ptrInfo);
}

CZuError CPathCacheImageComparison::InBoth()
{
    if (m_record1.IsFolder())
    {
        if (!m_bAskFoldersInBoth)
            return CZuError::Success();
        CPathCacheNode node1;
        CPathCacheNode node2;
        CZuError error = Node(m_ptrParser1, m_record1, node1);
        if (!error.IsError())
            error = Node(m_ptrParser2, m_record2, node2);
        if (error.IsError())
            return error;
        error = m_ptrCallback->OnInBothIndexes(m_record1.path, node1, node2);
        if (FXErrorUtil::IsWin32(error, 50))
            m_bAskFoldersInBoth = false;
        return error;
    }
    if (!m_bAskItemsInBoth)
        return CZuError::Success();
    FVBasePtr ptrInfo1;
    FVBasePtr ptrInfo2;
    CZuError error = CPathCacheFlatFileIndex::ParseInfo(m_ptrParser1, m_record1.info, ptrInfo1);
    if (!error.IsError())
        error = CPathCacheFlatFileIndex::ParseInfo(m_ptrParser2, m_record2.info, ptrInfo2);
    if (error.IsError())
        return error;
    error = m_ptrCallback->OnInBothIndexes(m_record1.path, std::string(), std::string(), ptrInfo1, ptrInfo2);
    if (FXErrorUtil::IsWin32(error, 50))
        m_bAskItemsInBoth = false;
    return error;
}

CZuError CPathCacheImageComparison::Run()
{
    CZuError error = Next1();
    if (!error.IsError())
        error = Next2();
    uint64_t ullSteps = 0;
    while (!error.IsError() && (m_bHave1 || m_bHave2))
    {
        if (++ullSteps % kAbortCheckInterval == 0 && m_ptrCallback->IsAborted())
        {
            error = FXErrorUtil::ErrorWin32(FXLOC, 995, "The dir-change comparison was stopped");
            break;
        }
        int cmp = !m_bHave1 ? 1 : (!m_bHave2 ? -1 : CPathCacheRecord::ComparePaths(m_record1.path, m_record2.path));
        // A path whose kind changed: the earlier entry is gone, the later one is new.
        if (cmp == 0 && m_record1.kind != m_record2.kind)
            cmp = -1;
        if (cmp < 0)
        {
            bool bSkip = false;
            error = OnlyIn1(bSkip);
            if (!IsGoOn(error))
                break;
            const std::string strFolder = m_record1.path;
            error = bSkip ? SkipBelow(strFolder) : Next1();
        }
        else if (cmp > 0)
        {
            error = OnlyIn2();
            if (!IsGoOn(error))
                break;
            error = Next2();
        }
        else
        {
            error = InBoth();
            if (!IsGoOn(error))
                break;
            error = Next1();
            if (!error.IsError())
                error = Next2();
        }
    }
    CZuError flushed = FlushKept();
    if (!error.IsError())
        error = flushed;
    return error;
}

CZuError CPathCacheFlatFileIndex::AddRecordText(CPathCacheFlatFileIndexBuffer& buffer, const CPathCacheRecord& record)
{
    return buffer.AddText(record.kind, record.path, record.info);
}

CZuError CPathCacheFlatFileIndex::Compare(const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback,
                                          uint32_t uFlags)
{
    // The index is owned by a shared pointer wherever it is compared; the alias keeps it alive
    // without taking ownership.
    std::shared_ptr<CPathCacheFlatFileIndex> self(std::shared_ptr<CPathCacheFlatFileIndex>(), this);
    return Compare(self, self, ptrCallback, uFlags);
}

CZuError CPathCacheFlatFileIndex::Compare(const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex1,
                                          const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex2,
                                          const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback,
                                          uint32_t uFlags)
{
    return Compare(ptrIndex1, ptrIndex2, ptrCallback, uFlags, nullptr, nullptr);
}

CZuError CPathCacheFlatFileIndex::Compare(const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex1,
                                          const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex2,
                                          const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback,
                                          uint32_t /*uFlags*/, const std::shared_ptr<CFlatFileIndexParser>& ptrParser1,
                                          const std::shared_ptr<CFlatFileIndexParser>& ptrParser2)
{
    if (!ptrIndex1 || !ptrIndex2 || !ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "A comparison needs two indexes and a callback");
    CPathCacheSortedFilePtr ptrImage1 = ptrIndex1->GetPreviousImage();
    if (!ptrImage1)
        return FXErrorUtil::ErrorWin32(FXLOC, 1168, "No earlier dir-change image to compare [%s] with",
                                       ptrIndex2->GetCurrentBackingFilePath().c_str());
    if (ptrIndex2->IsClosed())
        return FXErrorUtil::ErrorWin32(FXLOC, 6, "The dir-change index of [%s] is closed",
                                       ptrIndex2->GetCurrentBackingFilePath().c_str());
    CZuError error = ptrIndex2->FlushBuffers();
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(3, "Comparing dir-change image [%s] with [%s]", ptrIndex1->GetPreviousBackingFilePath().c_str(),
        ptrIndex2->GetCurrentBackingFilePath().c_str());
    CPathCacheImageComparison comparison(ptrIndex2, ptrCallback, ptrParser1 ? ptrParser1 : ptrIndex1->GetPreviousParser(),
                                         ptrParser2 ? ptrParser2 : ptrIndex2->GetCurrentParser(), ptrImage1,
                                         ptrIndex2->SnapshotRuns());
    error = comparison.Run();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
