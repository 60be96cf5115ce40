/*
 * Decides whether a file counts toward the space to free. Take looks it up by device and inode;
 * only for a known identity does SameEntry compare paths, to tell a second route to one entry from
 * another hard link. The table and the remaining count change under one lock.
 */
#include "Scan/Brindle/CArchiveQuotaLedger.h"

namespace
{
// The folder part and the last name of a path.
void Split(const std::string& strPath, std::string& strFolder, std::string& strName)
{
    const size_t nSlash = strPath.rfind('/');
    // "/a/b" gives "/a" and "b", "/a" gives "/" and "a", a bare "a" gives "." and "a".
    strFolder = nSlash == std::string::npos ? std::string(".") : (nSlash == 0 ? std::string("/") : strPath.substr(0, nSlash));
    strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}
}  // namespace

bool CArchiveQuotaLedger::SameEntry(const std::string& strFirst, const std::string& strSecond)
{
    if (strFirst == strSecond)
        return true;
    std::string strFirstFolder, strFirstName, strSecondFolder, strSecondName;
    Split(strFirst, strFirstFolder, strFirstName);
    Split(strSecond, strSecondFolder, strSecondName);
    if (strFirstName != strSecondName)
        return false;
    struct stat first;
    struct stat second;
    if (stat(strFirstFolder.c_str(), &first) != 0 || stat(strSecondFolder.c_str(), &second) != 0)
        return true;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

CArchiveQuotaLedger::ETake CArchiveQuotaLedger::Take(const struct stat* pStatus, const std::string& strPath, int64_t llShare)
{
    if (llShare < 0)
        llShare = 0;
    std::lock_guard<std::mutex> guard(m_lock);
    const int64_t llRemaining = m_llRemaining.load();
    // Comes before the look-up, so a further name of a charged file is also turned down once the
    // quota is met.
    if (llRemaining < 1)
        return eMet;
    if (pStatus)
    {
        // operator[] adds an empty list for an identity not met before, so an empty list marks the
        // first charge.
        std::vector<std::string>& paths = m_taken[SKey{uint64_t(pStatus->st_dev), uint64_t(pStatus->st_ino)}];
        if (!paths.empty())
        {
            for (const std::string& strTaken : paths)
                if (SameEntry(strTaken, strPath))
                    return eReachedAgain;
            paths.push_back(strPath);
            return eOtherName;
        }
        paths.push_back(strPath);
    }
    // The last share may overshoot: 10 remaining and a share of 30 leave -20, and the next Take
    // answers eMet.
    m_llRemaining.store(llRemaining - llShare);
    return eTaken;
}

bool CArchiveQuotaLedger::WasTaken(const struct stat* pStatus)
{
    if (!pStatus)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_taken.count(SKey{uint64_t(pStatus->st_dev), uint64_t(pStatus->st_ino)}) != 0;
}
