#pragma once
#include <sys/types.h>

#include <string>

#include "Base/CZuError.h"

// An impersonated scan collects only what its user may read. Its walk runs with the user's
// effective ids, but a file that shows in a folder the user may list and pass is not therefore
// one the user may read, and the backup phase after the scan reads as root: a file root keeps to
// itself would go into the user's backup, from which the user could restore it. So each regular
// file of such a scan is checked as the user before it is handed on, with faccessat2(R_OK,
// AT_EACCESS), which the kernel answers from the calling thread's file-system ids, groups
// (supplementary ones too), access lists and capabilities in effect, as it would answer the
// user's own open (where the kernel lacks faccessat2 the file is opened and closed). A refused
// file is a scan failure (EACCES) that names the user (RefusalText).
//
// The check answers as the user only while no capability that passes over permissions is in
// effect: CheckThread tells whether a walk thread is in that state. A scan that is not
// impersonated does nothing here (IsActive false), and pays nothing per entry.
class CUserReadCheck
{
public:
    // Takes the process's identity once: active while it runs impersonated (effective id a user,
    // root the saved id).
    CUserReadCheck();

    bool IsActive() const { return m_bActive; }
    // "not readable by user <name> (uid <n>)": what a refused file's failure line says (no ":",
    // "#" or line break in it; bytes of the name other than letters, digits and "._-$@" are
    // written as "%XX").
    const std::string& RefusalText() const { return m_text; }

    // Whether the calling thread answers as the user: its file-system user id is the user's and
    // neither CAP_DAC_OVERRIDE nor CAP_DAC_READ_SEARCH is in its effective set. Otherwise every
    // file would pass the check: an error that names what the thread holds.
    CZuError CheckThread() const;

    // 0 when the user may read the entry `name` of the open folder (a link there is not
    // followed), else the errno (EACCES, or ENOENT for an entry gone meanwhile). On a thread
    // that CheckThread passed.
    int Check(int folder, const char* name) const;
    // The same for an absolute path, from any thread of the scan: a thread in a CRootFileAccess
    // scope (file-system ids root's) takes the user's file-system ids for the check alone.
    int CheckPath(const std::string& path) const;

private:
    bool m_bActive;
    uid_t m_uid;
    gid_t m_gid;
    std::string m_text;
};
