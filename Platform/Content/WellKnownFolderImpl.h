#pragma once
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// Resolver of well-known-folder monikers: a moniker path names a folder in each user profile
// being backed up. This platform knows one moniker, "%HOME%" (or "/%HOME%", exact case): the
// home folder "/home/<profile>" of each profile (profile names holding "/" or being "." or ".."
// are skipped).
class WellKnownFolderImpl
{
public:
    static const char* const kHomeMoniker;
    static const char* const kHomeRoot;

    WellKnownFolderImpl();
    virtual ~WellKnownFolderImpl();

    void SetListOfProfilesToBackup(const std::list<std::string>& profiles) { m_profiles = profiles; }
    const std::list<std::string>& GetListOfProfilesToBackup() const { return m_profiles; }
    // The users' moniker-to-path mapping, one string per profile:
    // "<profile>|<profile>/%HOME%|/home/<profile>|home" (profiles skipped as in the expansion).
    virtual bool GenerateUserMonikerToActualMapping(std::vector<std::string>& mapping);
    // The same mapping written to a file, one string per line (written whole, then renamed); a
    // write that fails answers its error.
    virtual CZuError GenerateUserMonikerToActualMapping(const std::string& path);

    // True when the path is a moniker this resolver accepts; the accepted monikers are kept
    // for the next expansion.
    virtual bool IsWellKnownFolderMoniker(const std::string& path);
    // The absolute paths of the accepted monikers, one per profile; true when they are to be used.
    // A moniker with a path below it ("%HOME%/.config") expands to that path in each home folder.
    virtual bool ExpandWellKnownFolders(std::vector<std::string>& paths);
    // Accepts the application-data folders of every profile ("%HOME%/.config" and
    // "%HOME%/.local/share") for the next expansion.
    virtual void AddAllAppDataContents();

protected:
    // A profile name that names a home folder (no "/", not "." or "..").
    static bool IsUsableProfile(const std::string& profile);

    std::list<std::string> m_profiles;
    std::vector<std::string> m_accepted;
};

typedef std::shared_ptr<WellKnownFolderImpl> WellKnownFolderImplPtr;
