#pragma once
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/Mount/QdMntTab.h"

class KJHSMLowLevel;

// The HSM library's context of one job: the driver mode the job runs with and one low-level
// object per mounted file system, made on first use and owned here. The job, its callback and
// the evaluators share it; scan threads call it at the same time.
//
// Driver modes: 6 is the archive-and-delete job's (no archiver driver: volumes need not be
// watched when the driver is not loaded), 2 the archiving job's (the driver is used: a volume's
// file system must carry extended attributes before it is watched).
//
// Test hook of the stand-in: the agent settings "sForceOpenFiles" and "sForceClosedFiles" of the
// section "HSM" (blank-separated fnmatch patterns of full paths, read when the context is made)
// force the open state a file reports: 1 for the first, 0 for the second.
class KJHSMLowLevelCtx
{
public:
    static constexpr int kDriverNotLoaded = 6;
    static constexpr int kDriverWithXattrCheck = 2;
    static constexpr const char* kSettingsSection = "HSM";

    explicit KJHSMLowLevelCtx(int useDriver);
    ~KJHSMLowLevelCtx();
    KJHSMLowLevelCtx(const KJHSMLowLevelCtx&) = delete;
    KJHSMLowLevelCtx& operator=(const KJHSMLowLevelCtx&) = delete;

    int getuseDriver() const { return m_useDriver; }
    std::string AsString() const;
    // The low-level object of the file system that holds the absolute path (the longest mount
    // point at or above it, emulated volumes included). The path need not exist. A relative path,
    // a path no mount holds and a mount table that cannot be read are errors (the table's with its
    // cause); pLowLevel is then null.
    CZuError GetByFileName(const std::string& path, KJHSMLowLevel*& pLowLevel);
    // The same without the cause: null on any error (logged, but for a relative path).
    KJHSMLowLevel* getByFileName(const std::string& path);

    // The forced open state of a path: 1, 0, or -1 when none is forced.
    int ForcedOpenState(const std::string& path) const;

private:
    int m_useDriver;
    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<KJHSMLowLevel>> m_objects;
    std::list<QdMntTab::Entry> m_mounts;
    bool m_bMountsRead;
    std::vector<std::string> m_forcedOpen;
    std::vector<std::string> m_forcedClosed;
};

typedef std::shared_ptr<KJHSMLowLevelCtx> KJHSMLowLevelCtxPtr;
