#include "Scan/Lorestack/CLorestackItem.h"

#include <cerrno>

#include "Base/CLogWriter.h"

CLorestackItem::CLorestackItem(const CBagPtr& ptrBag, const ObjSrvDocument_t& document)
    : CItem(ptrBag, document.physicalPath, document.logicalPath), m_document(document), m_status(), m_bGood(false)
{
    m_bGood = !document.physicalPath.empty() && ::lstat(document.physicalPath.c_str(), &m_status) == 0;
    if (m_bGood)
        SetStatData(m_status);
    else
    {
        // What the scan failure of this document says.
        SetErrorCode(document.physicalPath.empty() ? ENOENT : errno);
        if (document.physicalPath.empty())
            SetErrorText("the object server names no file for this document");
    }
    LOG(3, "  physicalPath:%s:  BucketNumber :%d\n", document.physicalPath.c_str(), document.bucketNumber);
}

CLorestackItem::~CLorestackItem() {}

CTimeStamp CLorestackItem::GetCreationTime() const
{
    return CTimeStamp::FromUnixTime(m_bGood ? int64_t(m_status.st_ctime) : 0);
}

CTimeStamp CLorestackItem::GetLastWriteTime() const
{
    return CTimeStamp::FromUnixTime(m_bGood ? int64_t(m_status.st_mtime) : 0);
}

uint64_t CLorestackItem::GetFileSize() const { return m_bGood ? uint64_t(m_status.st_size) : 0; }
