#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// The mounts the file-share auto-mount component made, kept in the agent home so that every job
// process sees them: <home>/Emulation/automounts, one line per mount, fields separated by tabs and
// written in the work-file name encoding (CCollectLineCodec): share (mount form), folder,
// file-system type, options, fix-mount option, backend ("recording" or "bind"). Changes are made
// under an exclusive lock (<home>/Emulation/automounts.lock) and written atomically (0600).
class CAutoMountTable
{
public:
    struct SMount
    {
        std::string share;
        std::string folder;
        std::string fsType;
        std::string options;
        int nFixMountOption = 0;
        bool bBind = false;
    };

    static std::string TableFile();

    // The recorded mounts, in the order they were made. A missing table is none; a line that
    // does not read is Win32 13 naming its line.
    static CZuError Read(std::vector<SMount>& vecMounts);
    // Runs the change on the table under the lock; the table is written back when the change
    // says so (bChanged), also when it returns an error (what it did stays recorded).
    static CZuError Update(const std::function<CZuError(std::vector<SMount>&, bool& bChanged)>& change);
};
