/*
 * Runs a job's snapshot operations against plain folders and lets the job journal decide whether
 * each one succeeds. SetupSnapshotJob fixes the job id and the two output files, so it has to come
 * before CreateAndMountSnapshots, which makes the folders, fills the snapshot map and writes those
 * files. Operations on the manager go through ScriptedResult, which journals the call and turns a
 * scripted refusal into an error. The manager's fields are guarded by m_lock, while the
 * process-wide pointer has a lock of its own.
 */
#include "Platform/Nutanix/CNutanixAFSManagerBase.h"

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/JobManager/CJobJournal.h"

namespace
{
// Guards g_ptrInstance only. The fields of the manager it points to are under that manager's own
// m_lock.
std::mutex g_instanceLock;
std::shared_ptr<CNutanixAFSManagerBase> g_ptrInstance;

// Makes "/share/" and "/share" the same map key. A lone "/" stays, and empty text stays empty.
std::string WithoutTrailingDelimiters(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Writes the number of pairs first, then each key and value quoted, so two maps written one after
// the other can still be told apart. A map with the single pair a, b gives 1, quoted a, quoted b;
// an empty map gives just 0.
std::string QuotedMap(const std::map<std::string, std::string>& map)
{
    std::string fields = std::to_string(map.size());
    for (const auto& entry : map)
        fields += " " + CJobJournal::Quote(entry.first) + " " + CJobJournal::Quote(entry.second);
    return fields;
}
}  // namespace

// Job id 0 means no job has been set up, which makes ScriptedResult fall back to the process's
// current job.
CNutanixAFSManagerBase::CNutanixAFSManagerBase() : m_llJobId(0) {}

CNutanixAFSManagerBase::~CNutanixAFSManagerBase() {}

CZuError CNutanixAFSManagerBase::getInstance(std::shared_ptr<CNutanixAFSManagerBase>& ptrManager)
{
    ptrManager.reset();
    const int64_t jobId = CJobJournal::GetCurrentJobId();
    uint32_t number = 0;
    std::string text;
    // Without a current job nothing is journaled and nothing can refuse the call. A refusal that
    // carries no number is reported as 1, because Win32 error 0 means success.
    if (jobId > 0 && !CJobJournal::RecordCall(jobId, "NutanixGetInstance", "", &number, &text))
        return FXErrorUtil::ErrorWin32(FXLOC, number ? number : 1, "Nutanix file-server manager unavailable: %s",
                                       text.c_str());
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (!g_ptrInstance)
        g_ptrInstance = std::make_shared<CNutanixAFSManagerBase>();
    ptrManager = g_ptrInstance;
    return CZuError::Success();
}

void CNutanixAFSManagerBase::SetInstance(std::shared_ptr<CNutanixAFSManagerBase> ptrManager)
{
    // Holders of the previous manager keep it alive through their own shared pointers; only later
    // getInstance calls see the new one.
    std::lock_guard<std::mutex> guard(g_instanceLock);
    g_ptrInstance = ptrManager;
}

std::string CNutanixAFSManagerBase::SnapshotRoot(int64_t llJobId)
{
    return CAgentHome::TempDirectory() + "/NutanixSnapshots/" + std::to_string(llJobId);
}

// Journals one call and answers the script's verdict on it. It takes m_lock itself to read the job
// id, and std::mutex is not recursive, so a caller must not hold m_lock here. The lock is released
// again before the journal is called.
CZuError CNutanixAFSManagerBase::ScriptedResult(const FXCodeLocation& location, const std::string& strCall,
                                                const std::string& strFields)
{
    uint32_t number = 0;
    std::string text;
    int64_t jobId = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        jobId = m_llJobId > 0 ? m_llJobId : CJobJournal::GetCurrentJobId();
    }
    if (jobId > 0 && !CJobJournal::RecordCall(jobId, strCall, strFields, &number, &text))
        return FXErrorUtil::ErrorWin32(location, number ? number : 1, "%s failed: %s", strCall.c_str(), text.c_str());
    return CZuError::Success();
}

CZuError CNutanixAFSManagerBase::SetupSnapshotJob(const std::string& strResultsFolder, const std::string& strSnapInfoFile,
                                                  const std::string& strSnapMapFile, const std::string& strUser,
                                                  const std::string& strPassword, const std::string& strUrl,
                                                  int64_t llJobId, int64_t llPreviousJobId, int64_t llLastFullJobId,
                                                  int64_t llLastIncrJobId, int64_t llLastSynthFullJobId,
                                                  uint32_t uClientId, uint32_t uAppId,
                                                  ContentMapperAPIPtr ptrContentMapper)
{
    {
        // The new job's settings are in place before the journal is asked, since ScriptedResult
        // must already see the new job id. They therefore stay in place when the script refuses
        // the setup.
        std::lock_guard<std::mutex> guard(m_lock);
        m_llJobId = llJobId;
        m_strSnapInfoFile = strSnapInfoFile;
        m_strSnapMapFile = strSnapMapFile;
        m_mapSnapshots.clear();
    }
    // The content mapper is noted only as given (1) or not given (0); it is not kept.
    const std::string fields =
        CJobJournal::Quote(strResultsFolder) + " " + CJobJournal::Quote(strSnapInfoFile) + " " +
        CJobJournal::Quote(strSnapMapFile) + " " + CJobJournal::Quote(strUser) + " " +
        CJobJournal::Quote(strPassword.empty() ? "" : "*") + " " + CJobJournal::Quote(strUrl) + " " +
        std::to_string(llJobId) + " " + std::to_string(llPreviousJobId) + " " + std::to_string(llLastFullJobId) + " " +
        std::to_string(llLastIncrJobId) + " " + std::to_string(llLastSynthFullJobId) + " " +
        std::to_string(uClientId) + " " + std::to_string(uAppId) + " " + (ptrContentMapper ? "1" : "0");
    return ScriptedResult(FXLOC, "SetupSnapshotJob", fields);
}

CZuError CNutanixAFSManagerBase::CreateAndMountSnapshots(std::list<std::string> listMountPoints)
{
    // Journals the mount points as the caller gave them, before trimming and dropping of
    // duplicates, so this count can be higher than the number of snapshots made.
    std::string fields = std::to_string(listMountPoints.size());
    for (const std::string& mountPoint : listMountPoints)
        fields += " " + CJobJournal::Quote(mountPoint);
    CZuError error = ScriptedResult(FXLOC, "CreateAndMountSnapshots", fields);
    if (error.IsError())
        return error;

    // Taken only now because ScriptedResult above locks m_lock too. It is then held until both
    // files are written, so the map and the files describe the same set.
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string root = SnapshotRoot(m_llJobId);
    std::string info = std::to_string(m_llJobId) + "\n";
    std::string mapText;
    int index = 0;
    for (const std::string& mountPoint : listMountPoints)
    {
        const std::string key = WithoutTrailingDelimiters(mountPoint);
        // A mount point already in the map is passed over without using up a number. In the first
        // call after setup, "/a/", "/a", "/b" give /a folder 1 and /b folder 2.
        if (key.empty() || m_mapSnapshots.count(key))
            continue;
        const std::string snapshot = root + "/" + std::to_string(++index);
        error = CAgentHome::EnsureFolder(snapshot);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot mount the snapshot of [%s] at [%s]", key.c_str(), snapshot.c_str());
        // Entered only once the folder exists. When a later folder fails, the earlier entries
        // remain in the map and neither file is written.
        m_mapSnapshots[key] = snapshot;
        info += key + "\n";
        mapText += key + "\t" + snapshot + "\n";
    }
    // An empty file name means the file is not wanted. The information file goes first, so its
    // failure leaves the map file untouched.
    if (!m_strSnapInfoFile.empty())
    {
        error = CAtomicFileWriter::WriteWholeFile(m_strSnapInfoFile, info);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    if (!m_strSnapMapFile.empty())
    {
        error = CAtomicFileWriter::WriteWholeFile(m_strSnapMapFile, mapText);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

std::map<std::string, std::string> CNutanixAFSManagerBase::GetSnapshotMountMap()
{
    // Copied in a scope of its own, because ScriptedResult needs m_lock after it.
    std::map<std::string, std::string> snapshots;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        snapshots = m_mapSnapshots;
    }
    // The map itself has no failure: the call is journaled for the record only.
    FXErrorUtil::Ignore(ScriptedResult(FXLOC, "GetSnapshotMountMap", std::to_string(snapshots.size())), FXLOC,
                        "the map is answered whatever the journal says");
    return snapshots;
}

CZuError CNutanixAFSManagerBase::SetContentMaps(std::map<std::string, std::string> mapContent,
                                                std::map<std::string, std::string> mapSourceVolumes)
{
    // Asked before anything is stored, so a refused call leaves the maps of the last accepted one.
    CZuError error = ScriptedResult(FXLOC, "SetContentMaps", QuotedMap(mapContent) + " " + QuotedMap(mapSourceVolumes));
    if (error.IsError())
        return error;
    std::lock_guard<std::mutex> guard(m_lock);
    m_mapLastContent = mapContent;
    m_mapLastSourceVolumes = mapSourceVolumes;
    return CZuError::Success();
}

std::map<std::string, std::string> CNutanixAFSManagerBase::GetLastContentMap() const
{
    // Answers a copy made under the lock, which later SetContentMaps calls do not change.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_mapLastContent;
}

std::map<std::string, std::string> CNutanixAFSManagerBase::GetLastSourceVolumeMap() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_mapLastSourceVolumes;
}
