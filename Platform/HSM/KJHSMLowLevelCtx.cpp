/*
 * Maps an absolute path to the low-level object of the file system that holds it, and answers
 * forced open states from patterns read once at construction. A lookup searches the cached mount
 * list, reads the mount table when that yields nothing, then creates the mount point's object on
 * first use. The context keeps ownership, so a pointer it hands out is valid only while the
 * context lives.
 */
#include "Platform/HSM/KJHSMLowLevelCtx.h"

#include <fnmatch.h>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/FXString.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/HSM/KJHSMLowLevel.h"

namespace
{
// A setting that cannot be had gives an empty list, which forces nothing. Blanks separate the
// patterns, so no pattern can contain one.
std::vector<std::string> ReadPatterns(const char* name)
{
    QDPlatformInfo settings;
    std::string text;
    if (!settings.getString(KJHSMLowLevelCtx::kSettingsSection, name, text))
        return std::vector<std::string>();
    return FXString::Split(text, " ", FXString::kSplitSkipEmpty);
}

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& path)
{
    for (const std::string& pattern : patterns)
        if (fnmatch(pattern.c_str(), path.c_str(), 0) == 0)
            return true;
    return false;
}
}  // namespace

KJHSMLowLevelCtx::KJHSMLowLevelCtx(int useDriver)
    : m_useDriver(useDriver),
      m_bMountsRead(false),
      m_forcedOpen(ReadPatterns("sForceOpenFiles")),
      m_forcedClosed(ReadPatterns("sForceClosedFiles"))
{
}

KJHSMLowLevelCtx::~KJHSMLowLevelCtx() {}

std::string KJHSMLowLevelCtx::AsString() const
{
    return FXErrorUtil::Format("KJHSMLowLevelCtx(useDriver=%d)", m_useDriver);
}

CZuError KJHSMLowLevelCtx::GetByFileName(const std::string& path, KJHSMLowLevel*& pLowLevel)
{
    pLowLevel = nullptr;
    if (path.empty() || path[0] != '/')
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] is no absolute path", path.c_str());
    // Held to the end: entry points into m_mounts, and a swap by another thread would leave it
    // dangling.
    std::lock_guard<std::mutex> guard(m_mutex);
    const QdMntTab::Entry* entry = m_bMountsRead ? QdMntTab::find(m_mounts, path) : nullptr;
    if (!entry)
    {
        // Read (again: a file system may have been mounted since) and look once more.
        std::list<QdMntTab::Entry> mounts;
        CZuError error = QdMntTab().getAll(mounts);
        if (error.IsError())
            return error.Push(FXLOC, "The file system of [%s] is not known: the mount table cannot be read", path.c_str());
        // Swapped in only after a successful read, so a failed one keeps the former list.
        m_mounts.swap(mounts);
        m_bMountsRead = true;
        entry = QdMntTab::find(m_mounts, path);
        if (!entry)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No mounted file system holds [%s]", path.c_str());
    }
    std::unique_ptr<KJHSMLowLevel>& object = m_objects[entry->mountPoint];
    if (!object)
        object.reset(new KJHSMLowLevel(entry->mountPoint, *this));
    pLowLevel = object.get();
    return CZuError::Success();
}

KJHSMLowLevel* KJHSMLowLevelCtx::getByFileName(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return nullptr;
    KJHSMLowLevel* pLowLevel = nullptr;
    CZuError error = GetByFileName(path, pLowLevel);
    if (error.IsError())
        LOG(-1, "%s", error.AsString().c_str());
    return pLowLevel;
}

int KJHSMLowLevelCtx::ForcedOpenState(const std::string& path) const
{
    // Open patterns are tried first, so a path that matches both lists reports 1.
    if (MatchesAny(m_forcedOpen, path))
        return 1;
    if (MatchesAny(m_forcedClosed, path))
        return 0;
    return -1;
}
