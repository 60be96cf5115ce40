/*
 * Writes true-up images through a dir-change index and compares a stored image with one still
 * being written. CreateImage binds a new index to the path and gives it, with a buffer over it, to
 * a writer; records pass through the buffer until Commit flushes it and closes the index. Compare
 * loads the index image into a fresh index, looks up the scan's open index by path and lets the
 * container walk both. A callback turns the container's events into sink calls and keeps the first
 * sink error, which Compare returns even when the walk itself reports success.
 */
#include "Platform/TrueUp/CTrueUpDirChangeImageStore.h"

#include <new>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexCompareCallback.h"
#include "Platform/TrueUp/CTrueUpDirChangeFormatter.h"
#include "Platform/TrueUp/CTrueUpDirChangeParser.h"

namespace
{
const char kCaller[] = "CTrueUpImageStore";

// Writes one image through an index of its own.
class CImageWriter : public CTrueUpImageStore::IWriter
{
public:
    CImageWriter(const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex,
                 std::unique_ptr<CPathCacheFlatFileIndexBuffer> ptrBuffer)
        : m_ptrIndex(ptrIndex), m_ptrBuffer(std::move(ptrBuffer))
    {
    }

    CZuError Add(const std::string& strPath, bool bFolder, const CTrueUpDirChangeItemDataImplPtr& ptrData) override
    {
        // Commit drops the buffer, so a null buffer means that the writer is used up; the index is
        // still held here and supplies the path for the message.
        if (!m_ptrBuffer)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "The true-up image [%s] is already committed",
                                           m_ptrIndex->GetCurrentBackingFilePath().c_str());
        return bFolder ? m_ptrBuffer->AddFolder(strPath, FXLOC, kCaller, ptrData)
                       : m_ptrBuffer->AddFile(strPath, FXLOC, kCaller, ptrData);
    }

    CZuError Commit() override
    {
        if (!m_ptrBuffer)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "The true-up image [%s] is already committed",
                                           m_ptrIndex->GetCurrentBackingFilePath().c_str());
        // The flush has to come before Close, because Close writes the image from what the index
        // holds and records still in the buffer would be missing from it.
        CZuError error = m_ptrBuffer->FlushBuffer();
        // The buffer goes even when the flush failed, so a failed Commit cannot be repeated: a
        // second call, or a later Add, gets the invalid-handle error. After a failed flush Close
        // is not called here.
        m_ptrBuffer.reset();
        if (!error.IsError())
            error = m_ptrIndex->Close();
        if (error.IsError())
            return error.Push(FXLOC, "Cannot write the true-up image [%s]", m_ptrIndex->GetCurrentBackingFilePath().c_str());
        return CZuError::Success();
    }

private:
    std::shared_ptr<CPathCacheFlatFileIndex> m_ptrIndex;
    // Owned by the writer alone and null once Commit has run, whatever its outcome. Declared after
    // the index, so an uncommitted buffer is destroyed before the writer lets go of its index.
    std::unique_ptr<CPathCacheFlatFileIndexBuffer> m_ptrBuffer;
};

// Hands the container's comparison events to the store's sink. The first error of the sink ends
// the walk (also one the container would take as "go on") and is the walk's result.
class CSinkCallback : public CPathCacheFlatFileIndexCompareCallback
{
public:
    // Both references are kept, not copied, so the sink and the abort check must outlive the
    // callback.
    CSinkCallback(CTrueUpImageStore::ICompareSink& sink, CAbortOperationCheck& abortCheck)
        : m_sink(sink), m_abortCheck(abortCheck)
    {
    }

    bool IsAborted() override { return m_abortCheck.IsAborted(); }

    CZuError OnInIndex1(const std::string& strPath, CPathCacheNode& node) override
    {
        return Forward([&] { return m_sink.OnlyInIndexImage(strPath, true, Data(node)); });
    }
    CZuError OnInIndex1RecurseIntoDeletedFolder(const std::string&, CPathCacheNode&, bool& bRecurse) override
    {
        // The folder's own report stands for all its contents, so the walk is told not to go down.
        // Returning the kept error lets an earlier sink failure stop the walk here as well.
        bRecurse = false;
        return m_sinkError;
    }
    CZuError OnInIndex1(const std::string& strPath, const std::string&, const std::string&, FVBasePtr ptrInfo) override
    {
        return Forward([&] { return m_sink.OnlyInIndexImage(strPath, false, Data(ptrInfo)); });
    }
    CZuError OnInIndex2(const std::string& strPath, CPathCacheNode& node) override
    {
        return Forward([&] { return m_sink.OnlyInScanImage(strPath, true, Data(node)); });
    }
    CZuError OnInIndex2(const std::string& strPath, const std::string&, const std::string&, FVBasePtr ptrInfo) override
    {
        return Forward([&] { return m_sink.OnlyInScanImage(strPath, false, Data(ptrInfo)); });
    }
    CZuError OnInBothIndexes(const std::string& strPath, CPathCacheNode& node1, CPathCacheNode& node2) override
    {
        // The node form of the event stands for folders, so both kind flags are true; the form
        // with item information below passes false for both. The two flags never differ in calls
        // from this callback.
        return Forward([&] { return m_sink.InBothImages(strPath, true, Data(node1), true, Data(node2)); });
    }
    CZuError OnInBothIndexes(const std::string& strPath, const std::string&, const std::string&, FVBasePtr ptrInfo1,
                             FVBasePtr ptrInfo2) override
    {
        return Forward([&] { return m_sink.InBothImages(strPath, false, Data(ptrInfo1), false, Data(ptrInfo2)); });
    }

    const CZuError& GetSinkError() const { return m_sinkError; }

private:
    // Gives an empty pointer when the value is missing or is not true-up data, so the sink must be
    // ready for a record without data.
    static CTrueUpDirChangeItemDataImplPtr Data(const FVBasePtr& ptrInfo)
    {
        return std::dynamic_pointer_cast<CTrueUpDirChangeItemDataImpl>(ptrInfo);
    }
    static CTrueUpDirChangeItemDataImplPtr Data(CPathCacheNode& node)
    {
        // A node may carry no data; the test avoids following a null pointer and hands the sink an
        // empty value instead.
        return node.GetData() ? Data(node.GetData()->m_ptrItemInfo) : CTrueUpDirChangeItemDataImplPtr();
    }

    // Calls the sink unless an earlier call failed, and answers the kept error. For example, if
    // the sink returns Win32 50 on the third event and the container goes on, the fourth event
    // gets the same error back without reaching the sink, and Compare returns it at the end.
    template <typename F>
    CZuError Forward(F call)
    {
        if (!m_sinkError.IsError())
            m_sinkError = call();
        return m_sinkError;
    }

    CTrueUpImageStore::ICompareSink& m_sink;
    CAbortOperationCheck& m_abortCheck;
    // Holds success until the first sink failure and is not overwritten after that.
    CZuError m_sinkError;
};
} // namespace

CTrueUpDirChangeImageStore::CTrueUpDirChangeImageStore() {}

CTrueUpDirChangeImageStore::~CTrueUpDirChangeImageStore() {}

CZuError CTrueUpDirChangeImageStore::CreateImage(const std::string& strPath, int64_t llJobId,
                                                 std::unique_ptr<IWriter>& ptrWriter)
{
    std::shared_ptr<CPathCacheFlatFileIndex> ptrIndex = MakeNoThrow<CPathCacheFlatFileIndex>();
    std::shared_ptr<CTrueUpDirChangeFormatter> ptrFormatter = MakeNoThrow<CTrueUpDirChangeFormatter>();
    if (!ptrIndex || !ptrFormatter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CZuError error = ptrIndex->SetCurrentBackingFile(strPath, nullptr);
    if (error.IsError())
        return error.Push(FXLOC);
    // The formatter and the job id are set before the writer exists, so they are in place for the
    // first record added.
    ptrIndex->SetItemInfoFormatter(ptrFormatter);
    ptrIndex->SetImageJobId(llJobId);
    // These two objects are made with plain new, so running out of memory arrives as an exception
    // and is turned into an error here. The caller's writer is replaced only when both exist; on
    // failure it stays as it was.
    try
    {
        std::unique_ptr<CPathCacheFlatFileIndexBuffer> ptrBuffer(new CPathCacheFlatFileIndexBuffer(ptrIndex));
        ptrWriter.reset(new CImageWriter(ptrIndex, std::move(ptrBuffer)));
    }
    catch (const std::bad_alloc&)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    }
    return CZuError::Success();
}

CZuError CTrueUpDirChangeImageStore::Compare(const std::string& strIndexImage, const std::string& strScanImage,
                                             ICompareSink& sink, CAbortOperationCheck& abortCheck)
{
    // The scan's image is looked up among the open indexes instead of being read from disk, so
    // this must run before the job closes that index. The shared pointer keeps the index alive
    // during the walk.
    std::shared_ptr<CPathCacheFlatFileIndex> ptrScan = CPathCacheFlatFileIndex::FindOpenIndex(strScanImage);
    if (!ptrScan)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No index of this process is writing the scan's image [%s]",
                                       strScanImage.c_str());
    std::shared_ptr<CPathCacheFlatFileIndex> ptrIndex = MakeNoThrow<CPathCacheFlatFileIndex>();
    std::shared_ptr<CTrueUpDirChangeParser> ptrParser = MakeNoThrow<CTrueUpDirChangeParser>();
    std::shared_ptr<CSinkCallback> ptrCallback = MakeNoThrow<CSinkCallback>(sink, abortCheck);
    if (!ptrIndex || !ptrParser || !ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The parser is installed before the image is named, so that the records read from it become
    // true-up values.
    ptrIndex->SetPreviousBackingFileParser(ptrParser);
    CZuError error = ptrIndex->SetPreviousBackingFile(strIndexImage, nullptr);
    if (error.IsError())
        return error.Push(FXLOC);
    // The order of the two indexes gives the events their meaning: the first is the index image,
    // the second the scan. Swapped, new items would be reported as gone and gone items as new.
    error = CPathCacheFlatFileIndex::Compare(ptrIndex, ptrScan, ptrCallback, 0, ptrParser, ptrParser);
    if (error.IsError())
        return error.Push(FXLOC);
    // An error the container takes as "go on" (Win32 50) still ends the comparison as a failure.
    return ptrCallback->GetSinkError();
}
