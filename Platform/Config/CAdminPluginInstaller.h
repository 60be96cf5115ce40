#pragma once
#include <sys/types.h>

#include <string>

#include "Base/CZuError.h"
#include "Base/auto_handle.h"

class CAdminCommandLine;

// Puts a plug-in built with the agent (a library a job loads from the agent home, or the program
// such a library starts) into the agent home. The source is taken from the folder given or, by
// default, from the agent's library folders (CZuLibrary::GetLibraryFolders: the folder of the
// running program, then "../lib" beside it). The source must pass the loader's own check
// (CZuLibrary::OpenChecked: a regular file of root or the agent's account that nobody else can
// change, in folders nobody else can change), so nothing anyone else could have swapped is copied
// into the trusted home. The copy is read from the checked descriptor, written under a temporary
// name and renamed (never writable by group or others), and checked again where it lies.
class CAdminPluginInstaller
{
public:
    // A plug-in's source, found and checked (Find), open to be copied (Copy).
    struct Source
    {
        std::string name;  // the file's name, in the source folder and in the agent home
        mode_t mode = 0644;
        std::string path;  // the source file found
        auto_handle fd;    // open on it, checked
    };

    // Whether the --from of an install command names a folder: given, it is not empty (an empty
    // value is a mistake on the line, never taken for the library folders). False with the problem.
    static bool CheckFrom(const CAdminCommandLine& line, std::string& problem);
    // Installs "<source folder>/<name>" as "<agent home>/<name>" with this mode. fromFolder may be
    // empty (the library folders). installed and source name the two files on success.
    static CZuError Install(const std::string& name, const std::string& fromFolder, mode_t mode, std::string& source,
                            std::string& installed);
    // The two halves of Install, for a command that installs several plug-ins: it finds every
    // source before it copies any, so that a missing one installs nothing. Find touches nothing
    // in the agent home.
    static CZuError Find(const std::string& name, const std::string& fromFolder, mode_t mode, Source& source);
    static CZuError Copy(const Source& source, std::string& installed);
};
