/*
 * Drives a multi-stream extent split in three steps and holds the state that links them. The
 * extent pass comes first, then the inherited plain split, which hands lines to ProcessExtents,
 * and last the node map file is written from what was noted. Two members carry the result between
 * steps: m_qualifiedResources tells which collect files had qualified lines, and m_extentParts
 * gathers the parts that received their extent lines. The line parser and the opening of the job's
 * extent table serve the extent pass, and the table is closed when the object is destroyed.
 */
#include "Scan/Unix/CUnixMultiStreamExtentSplitCollectFiles.h"

#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/WexFileExtentBackupInfo.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/Storage/CFileExtentTable.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/SXScannerConfigurationBagId.h"

// Construction, line parsing, the plain split's extent notes and the node map file. The extent
// pass itself: CUnixMultiStreamExtentSplitCollectFilesPass.cpp.

namespace
{
// Base 10 up to the first non-digit; text without digits gives 0.
uint64_t ParseDecimal(const char* text)
{
    // Stays 0 when the first character is no digit, so an empty field reads as 0; "4096|x" gives
    // 4096.
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + uint64_t(*text - '0');
    return value;
}

// A text shorter than the prefix compares unequal, so short lines need no length check beforehand.
bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }
}  // namespace

CUnixMultiStreamExtentSplitCollectFiles::CUnixMultiStreamExtentSplitCollectFiles(
    const std::shared_ptr<CPostProcessingOptions>& ptrOptions, const std::shared_ptr<CFileNameFactory>& ptrFactory,
    std::list<COutputResources>& outputResources, int nLastCollectNumber, const CBagPtr& ptrBag, int64_t llJobId)
    : CUnixSplitCollectFiles(ptrOptions, ptrFactory, outputResources, nLastCollectNumber),
      m_ptrBag(ptrBag),
      m_llJobId(llJobId)
{
}

CUnixMultiStreamExtentSplitCollectFiles::~CUnixMultiStreamExtentSplitCollectFiles()
{
    // The table exists only if OpenExtentTable was called. A destructor cannot return an error, so
    // a failed close is only logged.
    if (m_ptrExtentTable)
    {
        CZuError error = m_ptrExtentTable->CloseTable();
        if (error.IsError())
            LOG(-1, "Failed to close the extent table: %s", error.AsString().c_str());
    }
}

std::string CUnixMultiStreamExtentSplitCollectFiles::TableNameFor(int64_t llJobId)
{
    // The job id keeps the tables of different jobs apart in one folder: job 42 gets the default
    // name followed by "_scan_42". The cast makes the argument match %lld whatever type int64_t is
    // on the platform.
    return FXErrorUtil::Format("%s_scan_%lld", CFileExtentTable::GetDefaultTableName().c_str(), (long long)llJobId);
}

bool CUnixMultiStreamExtentSplitCollectFiles::IsEnabled() const
{
    // Starts as false, so a splitter without a bag behaves as the plain split.
    bool bEnabled = false;
    if (m_ptrBag)
        SXScannerConfigurationBagId::idMultiStreamExtentBackup.TryRead(*m_ptrBag, bEnabled);
    return bEnabled;
}

CZuError CUnixMultiStreamExtentSplitCollectFiles::Run()
{
    if (!IsEnabled())
    {
        CZuError error = CUnixSplitCollectFiles::Run();
        return error.IsError() ? error.Push(FXLOC) : error;
    }
    // Must precede the plain split, which has to read the rewritten extent lines, and
    // ProcessExtents ignores collect files that are not in m_qualifiedResources.
    CZuError error = Run2();
    if (error.IsError())
        return error.Push(FXLOC);
    error = CUnixSplitCollectFiles::Run();
    if (error.IsError())
        return error.Push(FXLOC);
    // Comes last because the parts holding extent lines, and the parts of a split container
    // collect file, are known only once the split has run.
    error = CreateNodeMapFile();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Takes the line apart from its right end, because the path at the left may itself contain colons
// or bars. The item is filled along the way, so its fields may already have changed when the
// answer is false.
bool CUnixMultiStreamExtentSplitCollectFiles::IsExtentQualifiedItem(const std::string& strLine,
                                                                    ExtentQualifiedItem& item)
{
    if (!StartsWith(strLine, CCollectLineCodec::kExtentQualified))
        return false;
    std::string text = strLine.substr(strlen(CCollectLineCodec::kExtentQualified));
    const size_t bar = text.rfind('|');
    // When the last bar opens an option field, the line carries no closing size and does not count
    // as qualified.
    if (bar == std::string::npos || CCollectLineCodec::IsOptionFieldAt(text, bar))
        return false;
    // This size goes only into the log line below; the item does not keep it.
    const uint64_t ullDataSize = ParseDecimal(text.c_str() + bar + 1);
    text.erase(bar);
    // The option fields are cut off before the numbers are read, so that a colon in one of their
    // values is not taken for a separator.
    const size_t fields = CCollectLineCodec::OptionFieldsStart(text, text.size());
    item.m_strOptionFields = text.substr(fields);
    text.erase(fields);
    uint64_t numbers[5];
    for (uint64_t& number : numbers)
    {
        // Each round takes the last number and shortens the text. "/a:b:1:2:3:10000:4096" yields
        // 4096, 10000, 3, 2, 1 and leaves "/a:b"; fewer than five colons means the line is not
        // qualified.
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos)
            return false;
        number = ParseDecimal(text.c_str() + colon + 1);
        text.erase(colon);
    }
    item.m_ullExtentSize = numbers[0];
    item.m_ullFileSize = numbers[1];
    item.m_ullThird = numbers[2];
    item.m_ullSecond = numbers[3];
    item.m_ullFirst = numbers[4];
    item.m_strText.swap(text);
    LOG(7, "Line [ %s%s:%llu:%llu:%llu|%llu ]", CCollectLineCodec::kExtentQualified, item.m_strText.c_str(),
        (unsigned long long)item.m_ullFirst, (unsigned long long)item.m_ullSecond,
        (unsigned long long)item.m_ullFileSize, (unsigned long long)ullDataSize);
    // A file without size or extents has no extent to read: the line stays as it is (splitting
    // it would never end with extent size 0).
    if (item.m_ullExtentSize == 0 || item.m_ullFileSize == 0)
    {
        LOG(2, "Extent qualified line without file size or extent size is kept as it is [%s]", strLine.c_str());
        return false;
    }
    return true;
}

CZuError CUnixMultiStreamExtentSplitCollectFiles::OpenExtentTable(const std::string& strFolder)
{
    if (m_ptrExtentTable)
        return CZuError::Success();
    try
    {
        m_ptrExtentTable = std::make_shared<CFileExtentTable>();
    }
    catch (const std::bad_alloc&)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    }
    const std::string strName = TableNameFor(m_llJobId);
    LOG(0, "Initializing %s/%s", strFolder.c_str(), strName.c_str());
    CZuError error = m_ptrExtentTable->Initialize(strFolder, false, strName);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CUnixMultiStreamExtentSplitCollectFiles::ProcessExtents(const std::string& strLine, int iParentCollectID,
                                                                 int iChildCollectID)
{
    if (!IsEnabled())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported);
    // Extent lines count only when their parent collect file had qualified lines in the extent
    // pass.
    if (m_qualifiedResources.find(iParentCollectID) == m_qualifiedResources.end())
        return CZuError::Success();
    // One extent line is enough to note a part, so later lines of that part skip the prefix tests.
    if (m_extentParts.count(iChildCollectID))
        return CZuError::Success();
    // An extent line, not a qualified line that was kept as it was.
    if (StartsWith(strLine, CCollectLineCodec::kExtent) && !StartsWith(strLine, CCollectLineCodec::kExtentQualified))
    {
        LOG(5, "Extent entry in collect iParentCollectID [%d], iChildCollectID [%d], line [%s]", iParentCollectID,
            iChildCollectID, strLine.c_str());
        m_extentParts.insert(iChildCollectID);
    }
    return CZuError::Success();
}

CZuError CUnixMultiStreamExtentSplitCollectFiles::CreateNodeMapFile()
{
    Wex::FileExtentBackupInfo message;
    // The set yields each part once and in ascending order, however many extent lines it received.
    for (const int32_t nPart : m_extentParts)
    {
        message.addlistint(Wex::FileExtentBackupInfo::kExtentCollectFiles, nPart);
        LOG(5, "Extent collect file [%d]", nPart);
    }
    int32_t nContainerCollect = 0;
    if (m_ptrBag)
        SXScannerConfigurationBagId::idContainerCollectId.TryRead(*m_ptrBag, nContainerCollect);
    // 0 stands for no container collect file, and then no container entry is written.
    if (nContainerCollect != 0)
    {
        message.addlistint(Wex::FileExtentBackupInfo::kContainerCollectFiles, nContainerCollect);
        LOG(7, " Added Container file entry ++++++ %d", nContainerCollect);
        // If the container collect file was itself split, its parts are listed after it: file 7
        // split into 12 and 13 gives 7, 12, 13.
        auto split = GetSplitMap().find(nContainerCollect);
        if (split != GetSplitMap().end())
        {
            for (const int nPart : split->second)
            {
                message.addlistint(Wex::FileExtentBackupInfo::kContainerCollectFiles, nPart);
                LOG(7, " Added Container file entry splitted entry  %d", nPart);
            }
        }
    }
    const std::string strPath = m_ptrFactory->FileExtentBackupInfoFile();
    // Cleared so that a failed write does not report an older error; if the failure sets no errno,
    // EIO is reported instead.
    errno = 0;
    if (message.dumpXmlToFile(strPath) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno ? errno : EIO, "Failed to open '%s': %s", strPath.c_str(),
                                       message.GetLastErrorText().c_str());
    return CZuError::Success();
}
