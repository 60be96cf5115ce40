/*
 * Gathers the collect files of a scan in one list and writes them out as XML grouped by key.
 * Entries come in under the mutex with their path as given, are then numbered and made relative in
 * place, and only after that can the record be saved. A derived kind joins in through virtual
 * steps: it can extend the numbering and add its own members to the root message before it is
 * written.
 */
#include "Platform/IndexServer/CCollectFilesInfo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CNMessageBase.h"

CCollectFilesInfo::CCollectFilesInfo() : m_bNumbered(false) {}

CCollectFilesInfo::~CCollectFilesInfo() {}

CZuError CCollectFilesInfo::AddCollectEntry(const std::string& strKey, const FileScan::Collect& collect, int nFlag)
{
    std::string strFile;
    if (collect.getstring(1, strFile) != CNMessageBase::eOk || strFile.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Collect entry of [%s] names no collect file", strKey.c_str());
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.push_back(SCollectEntry{strKey, nFlag, strFile, 0});
    return CZuError::Success();
}

size_t CCollectFilesInfo::GetCollectEntryCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.size();
}

// Accepts base, digits and suffix with nothing else between them: for base "/jr/CollectTot" the
// file "/jr/CollectTot12.qdf" gives number 12 and the relative path "CollectTot12.qdf". The length
// test comes first so that the lengths subtracted later cannot underflow.
bool CCollectFilesInfo::ParseCollectFile(const std::string& strBasePath, const std::string& strFile, int32_t& nNumber,
                                         std::string& strRelative)
{
    const std::string suffix = ".qdf";
    if (strFile.size() <= strBasePath.size() + suffix.size() || strFile.compare(0, strBasePath.size(), strBasePath) != 0 ||
        strFile.compare(strFile.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string digits = strFile.substr(strBasePath.size(), strFile.size() - strBasePath.size() - suffix.size());
    // Nine digits at most keep the value, and the value plus one, inside int32_t.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    nNumber = int32_t(strtol(digits.c_str(), nullptr, 10));
    const size_t slash = strBasePath.rfind('/');
    strRelative = strFile.substr(slash == std::string::npos ? 0 : slash + 1);
    return true;
}

// Paths are rewritten in place, so this runs once, after the last entry is added. With nStart 5
// and files 5 and 7 it leaves nStart at 8; with no entries nStart stays as it is. On an error
// nStart is not changed and m_bNumbered is not set.
CZuError CCollectFilesInfo::NumberCollectFiles(const std::string& strBasePath, int32_t& nStart)
{
    std::lock_guard<std::mutex> guard(m_lock);
    int32_t nNext = nStart;
    for (SCollectEntry& entry : m_entries)
    {
        int32_t nNumber = 0;
        std::string strRelative;
        if (!ParseCollectFile(strBasePath, entry.file, nNumber, strRelative) || nNumber < nStart)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Collect file [%s] is not numbered from [%s] starting at %d",
                                           entry.file.c_str(), strBasePath.c_str(), nStart);
        entry.number = nNumber;
        entry.file = strRelative;
        if (nNumber >= nNext)
            nNext = nNumber + 1;
    }
    nStart = nNext;
    m_strBasePath = strBasePath;
    m_bNumbered = true;
    return CZuError::Success();
}

CZuError CCollectFilesInfo::AddKindMembers(CNMessageBase& /*root*/)
{
    return CZuError::Success();
}

CZuError CCollectFilesInfo::SerializeAndSave(const std::string& strPath)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bNumbered)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Collect files are not numbered yet");
    CNMessageBase root(39, 16, "FileScan_CollectFilesInfo");
    for (const SCollectEntry& entry : m_entries)
    {
        // Looks for a role already made for this key, so that entries of one key share one element
        // even when they were added apart; the flag of the first one stands.
        CNMessageBasePtr ptrRole;
        for (const CNMessageBasePtr& ptrExisting : root.getlistobject("role"))
        {
            std::string name;
            if (ptrExisting->getstring("name", name) == CNMessageBase::eOk && name == entry.key)
                ptrRole = ptrExisting;
        }
        if (!ptrRole)
        {
            ptrRole = root.addlistobject("role");
            ptrRole->setstring("name", entry.key);
            ptrRole->setint64("flag", entry.flag);
        }
        CNMessageBasePtr ptrCollect = ptrRole->addlistobject("collect");
        ptrCollect->setstring("collectFile", entry.file);
        ptrCollect->setint64("number", entry.number);
    }
    CZuError error = AddKindMembers(root);
    if (error.IsError())
        return error.Push(FXLOC);
    if (root.dumpXmlToFile(strPath) != CNMessageBase::eOk)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kWriteFault, "Cannot write [%s]: %s", strPath.c_str(), root.GetLastErrorText().c_str());
    return CZuError::Success();
}
