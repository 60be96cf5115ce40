#include "Scan/Lorestack/CLorestackItem.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "Base/CLogWriter.h"

CLorestackItem::CLorestackItem(const CBagPtr& ptrBag, const ObjSrvDocument_t& document)
    : CItem(ptrBag, document.physicalPath, document.logicalPath), m_document(document), m_status(), m_bGood(false)
{
    const bool bFound = !document.physicalPath.empty() && ::lstat(document.physicalPath.c_str(), &m_status) == 0;
    const int nFoundError = errno;
    // A document's data is a regular file: a link is not followed (its length is no document's),
    // and a folder, FIFO or device holds no document.
    m_bGood = bFound && S_ISREG(m_status.st_mode);
    if (m_bGood)
        SetStatData(m_status);
    else
    {
        // What the scan failure of this document says.
        if (document.physicalPath.empty())
        {
            SetErrorCode(ENOENT);
            SetErrorText("the object server names no file for this document");
        }
        else if (!bFound)
        {
            // The document is the item; the file that failed it is named beside it.
            SetErrorCode(nFoundError);
            SetErrorText("the document's file " + document.physicalPath + ": " + strerror(nFoundError));
        }
        else if (S_ISLNK(m_status.st_mode))
        {
            SetErrorCode(ELOOP);
            SetErrorText("the document's file " + document.physicalPath + " is a symbolic link: links are not followed, name the file itself");
        }
        else if (S_ISDIR(m_status.st_mode))
        {
            SetErrorCode(EISDIR);
            SetErrorText("the document's file " + document.physicalPath + " is a folder");
        }
        else
        {
            SetErrorCode(EINVAL);
            SetErrorText("the document's file " + document.physicalPath + " is not a regular file");
        }
        m_status = {};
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
