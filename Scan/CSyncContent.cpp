/*
 * Fetches the sync folders of one subclient, resolves them to absolute paths and writes them to a
 * work file. Process fills the folder list that the other two steps read, so it has to run first;
 * with an empty list the expansion does nothing and the file gets its header line alone. Expansion
 * fills a separate map by folder id and leaves the list as it was, which is why the file holds the
 * paths as received and not the expanded ones.
 */
#include "Scan/CSyncContent.h"

#include <algorithm>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/App_SyncManager.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Content/WellKnownFolderImpl.h"

namespace
{
// "a|b|c" split at every separator, empty parts kept.
std::vector<std::string> SplitKeepingEmpty(const std::string& text, char separator)
{
    // The result has at least one part. "a||b" gives "a", "" and "b"; "a|" gives "a" and ""; an
    // empty text gives one empty part. Callers rely on this to check the exact number of fields.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        // After a trailing separator start equals the text's length, which substr accepts: the
        // last part is then empty.
        start = end + 1;
    }
}
} // namespace

CSyncContent::CSyncContent(const std::string& strApplicationId) : m_strApplicationId(strApplicationId) {}

CSyncContent::~CSyncContent() {}

CZuError CSyncContent::Process()
{
    std::unique_ptr<ApplicationId> ptrAppId(new (std::nothrow) ApplicationId(m_strApplicationId));
    if (!ptrAppId)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate memory for ApplicationId object");
    Subclient* pSubclient = ptrAppId->getSubclient();
    if (!pSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting sub-client");
    const uint64_t ullAppId = pSubclient->getSubclientId();

    std::vector<uint64_t> ids;
    std::vector<std::string> paths;
    // A sync file that is there but not loaded is no "none": the job fails saying why.
    CZuError problem;
    // Two answers come back: problem tells of a sync file that could not be loaded and fails the
    // job, while a non-zero status alone is treated below as no folders.
    const int status = App_SyncManager::getSyncContent(ullAppId, ids, paths, &problem);
    if (problem.IsError())
        return problem.Push(FXLOC, "The sync folders of the subclient cannot be read");
    if (status != 0 || ids.empty())
    {
        LOG(0, "No Sync-Content defined for AppId[%lu]", (unsigned long)ullAppId);
        return CZuError::Success();
    }
    size_t count = ids.size();
    if (paths.size() != ids.size())
    {
        // A path belongs to the id at its index: only the pairs both lists hold are taken.
        LOG(-1, "Sync-Content service answered [%zu] ids and [%zu] paths for AppId[%lu]; using the first [%zu]",
            ids.size(), paths.size(), (unsigned long)ullAppId, std::min(ids.size(), paths.size()));
        // With 5 ids and 3 paths, count is 3 and the last two ids are dropped; with no paths at
        // all nothing is added and the answer is still success.
        count = std::min(ids.size(), paths.size());
    }
    for (size_t i = 0; i < count; ++i)
    {
        LOG(0, "Received Sync FolderID=[%lu], Path=[%s]", (unsigned long)ids[i], paths[i].c_str());
        // The list is not cleared beforehand, so a second call would add the same folders again.
        m_listFolders.push_back(CSyncFolder(paths[i], ids[i]));
    }
    LOG(0, "Total [%ld] Sync-Content received", (long)m_listFolders.size());
    return CZuError::Success();
}

CZuError CSyncContent::ExpandSyncContent(std::shared_ptr<WellKnownFolderImpl> ptrWellKnownFolder)
{
    if (m_listFolders.empty())
        return CZuError::Success();
    std::vector<std::string> mapping;
    if (ptrWellKnownFolder)
    {
        // An incomplete mapping is still used: the entries that did arrive are expanded.
        if (!ptrWellKnownFolder->GenerateUserMonikerToActualMapping(mapping))
            LOG(2, "The user moniker mapping is incomplete");
    }
    else
        LOG(0, "No moniker paths in sync content");

    // Maps a moniker, with its leading slash, to the paths of all users that have it, in the order
    // of the mapping.
    std::map<std::string, std::list<std::string>> monikers;
    for (const std::string& text : mapping)
    {
        // An entry needs exactly four fields, of which the second (the moniker) and the third (the
        // absolute path) are used. "A|B/C|/D|E" gives key "/C" with path "/D". A malformed entry
        // is logged and skipped, and the rest still count.
        std::vector<std::string> fields = SplitKeepingEmpty(text, '|');
        if (fields.size() != 4)
        {
            LOG(-1, "Invalid Moniker->AbsPath mapping string [%s]", text.c_str());
            continue;
        }
        // Exactly one slash is allowed: "B/C" and "/C" both give the key "/C", while "C" and
        // "/B/C" are rejected.
        std::vector<std::string> parts = SplitKeepingEmpty(fields[1], '/');
        if (parts.size() != 2)
        {
            LOG(-1, "Invalid Moniker->AbsPath mapping string [%s]", fields[1].c_str());
            continue;
        }
        const std::string key = "/" + parts[1];
        auto found = monikers.find(key);
        if (found != monikers.end())
        {
            found->second.push_back(fields[2]);
            LOG(2, "Appending %s->%s", key.c_str(), fields[2].c_str());
        }
        else
        {
            monikers[key].push_back(fields[2]);
            LOG(2, "New Entry %s->%s", key.c_str(), fields[2].c_str());
        }
    }

    for (const CSyncFolder& folder : m_listFolders)
    {
        // The whole path must equal the key. With a key "/C", the folder "/C" is expanded but
        // "/C/x" is taken as absolute and kept.
        auto found = monikers.find(folder.GetPath());
        if (found != monikers.end())
        {
            // Assignment, not appending: if two folders share an id, the later one replaces the
            // paths of the earlier.
            m_mapExpanded[folder.GetId()] = found->second;
            for (const std::string& path : found->second)
                LOG(2, "Expanding moniker SyncContent=(%s, %lu) to AbsPath=[%s]", folder.GetPath().c_str(),
                    (unsigned long)folder.GetId(), path.c_str());
        }
        else
        {
            m_mapExpanded[folder.GetId()] = std::list<std::string>(1, folder.GetPath());
            LOG(2, "Absolute SyncContent=(%s, %lu)", folder.GetPath().c_str(), (unsigned long)folder.GetId());
        }
    }
    return CZuError::Success();
}

CZuError CSyncContent::SaveToFile(uint64_t ullNumber, const std::string& strPath)
{
    CAtomicFileWriter writer(strPath);
    CZuError error = writer.Open();
    if (error.IsError())
        return error.Push(FXLOC, "open(%s)", strPath.c_str());
    // The header line is written even when there are no folders.
    std::string text = "#" + std::to_string(ullNumber) + "\n";
    size_t written = 0;
    for (const CSyncFolder& folder : m_listFolders)
    {
        // The file has one path per line, so "/a\n/b" would read back as two folders.
        if (folder.GetPath().find_first_of("\r\n") != std::string::npos)
        {
            LOG(-1, "Sync-Content path [%s] (id %lu) holds a line break; it is left out of [%s]", folder.GetPath().c_str(),
                (unsigned long)folder.GetId(), strPath.c_str());
            continue;
        }
        text += folder.GetPath() + "\n";
        ++written;
    }
    // Commit runs only after a successful write, and a failure of either is reported the same way.
    error = writer.Write(text);
    if (!error.IsError())
        error = writer.Commit();
    if (error.IsError())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "write(%s) failed, error=[%s]", strPath.c_str(),
                                       error.AsString(eErrorOutputText).c_str());
    if (!m_listFolders.empty())
        LOG(0, "[%lu] SyncContents successfully written to [%s]", (unsigned long)written, strPath.c_str());
    return CZuError::Success();
}
