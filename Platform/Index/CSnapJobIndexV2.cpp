/*
 * Turns the collect files of a catalog into the item list and metadata kept for a snapshot job.
 * KeepFromCatalog loads the job's fixture, chooses the full or the incremental collect files and
 * feeds them to one CItemListBuilder, which looks up each item in its snapshot and gathers text,
 * count and bytes. All input is read and checked in memory before the first write; then the item
 * list, the metadata and the filter file follow in that order. The caller's result is set last, so
 * a failed call leaves it unchanged.
 */
#include "Platform/Index/CSnapJobIndexV2.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <list>
#include <set>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CFileLineReader.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Index/CIndexToCollectFile.h"
#include "Platform/Index/CJobInfoMetadataFile.h"
#include "Platform/Index/CJobInfoMetadataFiles.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/Storage/CSnapJobFixture.h"

const char* const CSnapJobIndexV2::kFilterFile = "FilterTot.qdf";

namespace
{
// The catalog's collect files of one kind: "<base><digits>.qdf".
CZuError ListCollectFiles(const std::string& strFolder, const std::string& strBase, std::list<std::string>& files)
{
    std::list<std::string> found;
    CZuError error = FXFile::GetMatchingFiles(strFolder, strBase + "*.qdf", found);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot list [%s]", strFolder.c_str());
    for (const std::string& strPath : found)
    {
        const std::string strName = strPath.substr(strPath.rfind('/') + 1);
        // The 4 is the length of ".qdf". For base "CollectTot" and name "CollectTot12.qdf" this
        // takes 16 - 10 - 4 = 2 characters from position 10: "12".
        const std::string strNumber = strName.substr(strBase.size(), strName.size() - strBase.size() - 4);
        // The pattern's "*" also matches nothing or letters, so "CollectTot.qdf" and
        // "CollectTotOld.qdf" are dropped here.
        if (!strNumber.empty() && strNumber.find_first_not_of("0123456789") == std::string::npos)
            files.push_back(strPath);
    }
    return CZuError::Success();
}

// A path the item list holds as one line and that stays inside its snapshot.
bool IsPlainAbsolutePath(const std::string& strPath)
{
    // A line break inside a path would split one item into two lines of the list.
    if (strPath.empty() || strPath[0] != '/' || strPath.find_first_of("\n\r") != std::string::npos)
        return false;
    // The added slash lets the same search find a dot component at the end: "/a/.." becomes
    // "/a/../". A name such as "/a/..b" still passes.
    const std::string strSlashed = strPath + "/";
    return strSlashed.find("/./") == std::string::npos && strSlashed.find("/../") == std::string::npos;
}

// Gathers the item list over any number of collect files. It holds only a reference to the
// fixture, which must outlive it. After an error the builder must be given up: the refused path is
// already in m_seen, so adding it again would report success without listing it.
class CItemListBuilder
{
public:
    explicit CItemListBuilder(const CSnapJobFixture& fixture) : m_fixture(fixture) {}

    CZuError AddItem(const std::string& strPath, const std::string& strWhere)
    {
        // An item named again, in the same or another collect file, is listed, counted and
        // measured once.
        if (!m_seen.insert(strPath).second)
            return CZuError::Success();
        if (!IsPlainAbsolutePath(strPath))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "%s: the item [%s] cannot be listed in the index", strWhere.c_str(),
                                           strPath.c_str());
        const CSnapJobFixture::SVolume* pVolume = nullptr;
        // The longest matching source wins, because volumes can be nested. With "/" and "/data"
        // snapped, "/data/x" belongs to "/data"; the snapshot of "/" would not be the one to
        // search for it.
        for (const CSnapJobFixture::SVolume& volume : m_fixture.volumes)
            if (FXPath::IsAncestorOf(volume.strSource, strPath, true) &&
                (!pVolume || volume.strSource.size() > pVolume->strSource.size()))
                pVolume = &volume;
        if (!pVolume)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "%s: no snapped volume holds the item [%s]", strWhere.c_str(),
                                           strPath.c_str());
        std::string strInSnapshot = pVolume->strSnapshot;
        // Moves the path from the source to the snapshot: with source "/data" and snapshot
        // "/snap/1", "/data/x" keeps "/x" and becomes "/snap/1/x". An item that is the source
        // itself stays at the snapshot's root.
        if (strPath.size() > pVolume->strSource.size())
            FXPath::Append(strInSnapshot, strPath.substr(pVolume->strSource.size()));
        // Only the item itself is looked at without following a link: the folders above it must
        // lead to where they are named, inside the snapshot (a link among them would list, and
        // measure, a file of somewhere else).
        const std::string strParent = strInSnapshot.substr(0, strInSnapshot.find_last_of('/'));
        // realpath needs room for PATH_MAX bytes in a buffer it is given.
        char szSnapshot[PATH_MAX], szParent[PATH_MAX];
        // Both sides are resolved, so a link in the snapshot's own path does no harm to the
        // comparison. If "/snap/1/a" links to "/etc", the parent of "/snap/1/a/f" resolves to
        // "/etc" and the item is refused. The snapshot's root is exempt, since its parent lies
        // outside by nature.
        if (strInSnapshot.size() > pVolume->strSnapshot.size() &&
            (!::realpath(pVolume->strSnapshot.c_str(), szSnapshot) || !::realpath(strParent.c_str(), szParent) ||
             !FXPath::IsAncestorOf(szSnapshot, szParent, true)))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "%s: the item [%s] is not reached inside the snapshot [%s]",
                                           strWhere.c_str(), strPath.c_str(), pVolume->strSnapshot.c_str());
        struct stat status;
        if (::lstat(strInSnapshot.c_str(), &status) != 0)
            return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kInvalidData, FXErrorUtil::ErrorErrNo(FXLOC, errno),
                                                   "%s: the item [%s] is not in the snapshot [%s]", strWhere.c_str(),
                                                   strPath.c_str(), strInSnapshot.c_str());
        if (S_ISDIR(status.st_mode))
        {
            // The list's reader takes the text after a "|" as a file's size.
            if (strPath.find('|') != std::string::npos)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "%s: the folder [%s] has a \"|\" the index cannot list",
                                               strWhere.c_str(), strPath.c_str());
            // A folder's line carries no size; it counts as an item but adds no bytes.
            m_text += strPath + "\n";
        }
        else
        {
            // Everything that is not a folder gets a size, for example "/data/x|120". A link is
            // listed with the size of the link itself, because lstat did not follow it.
            m_text += strPath + "|" + std::to_string(status.st_size) + "\n";
            m_llBytes += status.st_size;
        }
        ++m_ullItems;
        return CZuError::Success();
    }

    CZuError AddCollectFile(const std::string& strFile)
    {
        CFileLineReader reader;
        CZuError error = reader.Open(strFile, FXFile::eReadCollectFile);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot read [%s]", strFile.c_str());
        std::string strLine, strStart, strPath;
        while (reader.Next(strLine))
        {
            CFileLineReader::CutLineBreak(strLine);
            if (strLine.empty())
                continue;
            const std::string strWhere = strFile + " line " + std::to_string(reader.LineNumber());
            bool bHasSize = false;
            uint64_t ullSize = 0;
            // Marker lines ("?F?" mount points, "?f?" ancestors, ...) name no item of the job.
            if (strLine[0] == '?')
                continue;
            // The size parsed from the line is not used: AddItem measures the item in the
            // snapshot, so list and total describe what was snapped. A line of another form stops
            // the whole run instead of leaving an item out unnoticed.
            if (strLine[0] != '*' || !CCollectLineCodec::ParseItemLine(strLine, strStart, strPath, bHasSize, ullSize))
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "%s is no collect line the index can take", strWhere.c_str());
            error = AddItem(strPath, strWhere);
            if (error.IsError())
                return error.Push(FXLOC);
        }
        // Next also ends the loop on a read error, so this must be asked afterwards; otherwise a
        // list cut short would pass for a complete one.
        if (reader.Failed())
            return FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo(), "Cannot read [%s]", strFile.c_str());
        return CZuError::Success();
    }

    const std::string& Text() const { return m_text; }
    uint64_t Items() const { return m_ullItems; }
    int64_t Bytes() const { return m_llBytes; }

private:
    const CSnapJobFixture& m_fixture;
    std::set<std::string> m_seen;
    std::string m_text;
    uint64_t m_ullItems = 0;
    int64_t m_llBytes = 0;
};
}  // namespace

CZuError CSnapJobIndexV2::KeepFromCatalog(int64_t llSnapJobId, const std::string& strResultsFolder, SKept& kept)
{
    CSnapJobFixture fixture;
    CZuError error = CSnapJobFixture::Load(llSnapJobId, fixture);
    if (error.IsError())
        return error.Push(FXLOC);
    SKept result;
    for (const CSnapJobFixture::SVolume& volume : fixture.volumes)
    {
        // The metadata's volume list is split at ":".
        if (volume.strSource.empty() || volume.strSource.find(':') != std::string::npos)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The snapped volume [%s] cannot be listed in the index",
                                           volume.strSource.c_str());
        result.volumes.push_back(volume.strSource);
    }

    std::list<std::string> incremental, full;
    error = ListCollectFiles(strResultsFolder, "CollectInc", incremental);
    if (error.IsError())
        return error.Push(FXLOC);
    error = ListCollectFiles(strResultsFolder, "CollectTot", full);
    if (error.IsError())
        return error.Push(FXLOC);
    // With both kinds present nothing tells which catalog is meant, so neither is preferred.
    if (!incremental.empty() && !full.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] holds collect files of a full and of an incremental catalog",
                                       strResultsFolder.c_str());
    const std::list<std::string>& collects = full.empty() ? incremental : full;
    if (collects.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "[%s] holds no collect file of a catalog", strResultsFolder.c_str());

    // One builder serves all the files, so duplicates are found across them and the totals cover
    // the whole catalog.
    CItemListBuilder items(fixture);
    for (const std::string& strFile : collects)
    {
        error = items.AddCollectFile(strFile);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    std::string strFilter;
    const std::string strFilterPath = strResultsFolder + "/" + kFilterFile;
    // Read before anything is written, so an unreadable filter file stops the call while the index
    // is still untouched. A missing one is allowed.
    error = FXFile::ReadWholeFile(strFilterPath, strFilter);
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return error.Push(FXLOC, "Cannot read [%s]", strFilterPath.c_str());
    // Other errors have returned above, so false means just that the file is missing; an empty
    // filter file counts as present.
    result.bFilterFile = !error.IsError();

    CJobInfoMetadataFile::Containers containers;
    // Loaded first so that containers and values already kept for this job go back into Save along
    // with the new ones.
    error = CJobInfoMetadataFile::Load(llSnapJobId, containers);
    if (error.IsError())
        return error.Push(FXLOC);
    // operator[] adds a null entry when the job has no unnamed container yet. The reference makes
    // the new bag land in the map, where Save finds it.
    CBagPtr& ptrBag = containers[""];
    if (!ptrBag)
        ptrBag = std::make_shared<CBag>();
    std::string strVolumes;
    // Sources "/" and "/data" give "/:/data". The separator depends on the text so far being
    // empty, which works because empty sources were refused above.
    for (const std::string& strVolume : result.volumes)
        strVolumes += (strVolumes.empty() ? "" : ":") + strVolume;
    ptrBag->Write("Sizeofbackup", items.Bytes());
    ptrBag->Write("volumes", strVolumes);

    // Checked whole; now written, each file whole.
    const std::string strItemList = CIndexToCollectFile::ItemListFile(llSnapJobId);
    error = CAgentHome::EnsureFolder(strItemList.substr(0, strItemList.rfind('/')));
    if (error.IsError())
        return error.Push(FXLOC);
    // The writes are separate steps: if a later one fails, the files written before it stay, and a
    // repeated call for the job writes them again.
    error = CAtomicFileWriter::WriteWholeFile(strItemList, items.Text(), 0640);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot write [%s]", strItemList.c_str());
    error = CJobInfoMetadataFile::Save(llSnapJobId, containers);
    if (error.IsError())
        return error.Push(FXLOC);
    if (result.bFilterFile)
    {
        error = CJobInfoMetadataFiles::Store(llSnapJobId, "", kFilterFile, strFilter);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    else
    {
        // An earlier catalog's filter file is not this one's.
        const std::string strStored = CJobInfoMetadataFiles::FolderFor(llSnapJobId, "") + "/" + kFilterFile;
        // The filter file may never have been stored, so its absence is no error. Any other
        // failure is one, since a later Fetch would still find the old filter.
        error = FXFile::RemoveFile(strStored);
        if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
            return error.Push(FXLOC, "Cannot remove the earlier [%s]", strStored.c_str());
    }
    result.ullItems = items.Items();
    result.llBytes = items.Bytes();
    kept = result;
    return CZuError::Success();
}
