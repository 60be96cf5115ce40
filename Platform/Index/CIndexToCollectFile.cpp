/*
 * Converts the item list of a snapshot job into collect lines, spread over the collect files of
 * the snapped volumes. The caller adds the groups and sets the snapshot job id and the root volume
 * flag first; Run then reads the list once, picks a group for each item and writes through that
 * group's collect file. The other ids and times are stored but play no part in Run.
 */
#include "Platform/Index/CIndexToCollectFile.h"

#include <cerrno>

#include "Base/CAgentHome.h"
#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CArguments.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

CIndexToCollectFile::CIndexToCollectFile()
    : m_llFrom(0), m_llTo(0), m_llJobId(0), m_ullInstanceId(0), m_ullClientId(0), m_ullSubclientId(0), m_ullRealmsetId(0),
      m_ullBackupsetId(0), m_ullAppType(0), m_bRootVolumeSnapped(false), m_llSnapJobId(0), m_ullItems(0)
{
}

CIndexToCollectFile::~CIndexToCollectFile() {}

std::string CIndexToCollectFile::ItemListFile(int64_t llSnapJobId)
{
    return CAgentHome::ServerDirectory() + "/index/items_" + std::to_string(llSnapJobId) + ".txt";
}

void CIndexToCollectFile::AddGroup(const std::string& strVolume, const std::shared_ptr<CFlatCollectFile>& ptrCollect)
{
    m_groups.push_back(SGroup{strVolume, ptrCollect});
}

CZuError CIndexToCollectFile::Run()
{
    m_ullItems = 0;
    const std::string path = ItemListFile(m_llSnapJobId);
    CFileLineReader reader;
    CZuError error = reader.Open(path, FXFile::eReadCollectFile);
    // No item list is an index that knows nothing of the snap job, not a job without items (a
    // job whose snapshots hold nothing has an empty list): a copy taken from it would hand on
    // nothing and call that a backup.
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return error.Push(FXLOC, "The index has no item list of snap job %lld", static_cast<long long>(m_llSnapJobId))
            .Advise(EAdvice::eSnapCatalogNotKept, {std::to_string(m_llSnapJobId)});
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read the item list [%s]", path.c_str());

    std::string line;
    while (reader.Next(line))
    {
        CFileLineReader::CutLineBreak(line);
        if (line.empty())
            continue;
        const uint64_t lineNumber = reader.LineNumber();
        // The last bar separates the size, so a file path may hold bars itself: "/data/a|b|120" is
        // the path "/data/a|b" with size 120. A line without a bar is a folder and keeps size 0.
        const size_t bar = line.rfind('|');
        const std::string itemPath = bar == std::string::npos ? line : line.substr(0, bar);
        uint64_t ullSize = 0;
        // A bar makes the size mandatory, so "/data/a|" is malformed too. The run stops here, but
        // lines written for earlier items stay in their collect files.
        if (itemPath.empty() || itemPath[0] != '/' ||
            (bar != std::string::npos && !CArguments::ParseWholeNumber(line.substr(bar + 1), uint64_t(INT64_MAX), ullSize)))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Line %llu of the item list [%s] is malformed",
                                           static_cast<unsigned long long>(lineNumber), path.c_str());

        const SGroup* pBest = nullptr;
        // The longest volume wins because mount points nest: with groups "/", "/data" and
        // "/data/db", the item "/data/db/x" belongs to "/data/db". Of two groups with equally long
        // matching volumes, the one added first is kept.
        for (const SGroup& group : m_groups)
            if (FXPath::IsAncestorOf(group.strVolume, itemPath, true) &&
                (!pBest || group.strVolume.size() > pBest->strVolume.size()))
                pBest = &group;
        // "/" is the best match just when no deeper volume holds the item, so the flag affects
        // those items alone. Skipped items are logged, not counted, and do not fail the run.
        if (!pBest || !pBest->ptrCollect || (pBest->strVolume == "/" && !m_bRootVolumeSnapped))
        {
            LOG(2, "No snapped volume holds [%s]", itemPath.c_str());
            continue;
        }
        std::string collectLine = "*??" + escapeFileName(itemPath);
        if (bar != std::string::npos)
            collectLine += "|" + std::to_string(ullSize);
        error = pBest->ptrCollect->RawWriteItem(collectLine, ullSize);
        if (error.IsError())
            return error.Push(FXLOC);
        ++m_ullItems;
    }
    if (reader.Failed())
        return FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo(), "Cannot read the item list [%s]", path.c_str());
    return CZuError::Success();
}
