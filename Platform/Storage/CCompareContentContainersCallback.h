#pragma once
#include <memory>
#include <string>

#include "Base/CAbortOperationCheck.h"
#include "Base/CZuError.h"

namespace KJ
{
// What a comparison of two content containers reports its findings to and asks whether to stop.
// Index 1 is the previous store, Index 2 the current one. The comparison calls the forms with
// the descend flag: set it to have the folder's files reported too. A file's fourth string and a
// new folder's second string are their metadata documents. This base hears everything and does nothing.
class CCompareContentContainersCallback : public CAbortOperationCheck
{
public:
    CCompareContentContainersCallback() {}
    ~CCompareContentContainersCallback() override;

    virtual CZuError OnFolderInIndex1(const std::string& strPath, const std::string& str2);
    virtual CZuError OnFolderInIndex1(const std::string& strPath, const std::string& str2, bool& bDescend);
    virtual CZuError OnFileInIndex1(const std::string& strPath, const std::string& str2, const std::string& str3,
                                    const std::string& str4);
    virtual CZuError OnFolderInIndex2(const std::string& strPath, const std::string& str2);
    virtual CZuError OnFolderInIndex2(const std::string& strPath, const std::string& str2, bool& bDescend);
    virtual CZuError OnFileInIndex2(const std::string& strPath, const std::string& str2, const std::string& str3,
                                    const std::string& strMetadata);
    virtual CZuError OnFolderInBothIndexes(const std::string& str1, const std::string& str2, const std::string& str3);
    virtual CZuError OnFolderInBothIndexes(const std::string& str1, const std::string& str2, const std::string& str3,
                                           bool& bFlag);
    virtual CZuError OnFileInBothIndexes(const std::string& str1, const std::string& str2, const std::string& str3,
                                         const std::string& str4, const std::string& str5);
};

typedef std::shared_ptr<CCompareContentContainersCallback> CCompareContentContainersCallbackPtr;
} // namespace KJ
