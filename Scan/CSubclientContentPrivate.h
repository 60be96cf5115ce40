/*
 * Declares the interface through which a content object hands configured entries to
 * platform-specific code. The Load methods fetch groups of entries, the Parse methods take one
 * entry at a time, and ProcessFilterContent takes a whole named group. Results come back as
 * CZuError, and a derived class reaches its content object through GetSubclientContent.
 */
#pragma once
#include <list>
#include <memory>
#include <string>
#include <utility>

#include "Base/CZuError.h"

class CSubclientContent;
class CSystemFilterEnumerator;
class CReviewClientContentNodeCallbackBase;

// One named group of configured entries, exactly as delivered ("SCDIRNAMES", "PRUNEDIRS", ...).
typedef std::pair<std::string, std::list<std::string>> PAIR_FILTER_CONTENT_LIST;

// The platform half of the subclient content: turns configured entries into paths of the
// configuration's lists. Bound to its owning content object for life.
class CSubclientContentPrivate
{
public:
    explicit CSubclientContentPrivate(CSubclientContent* pContent);
    // Virtual, so that deleting a derived object through a pointer to this class runs the derived
    // destructor too.
    virtual ~CSubclientContentPrivate();

    virtual CZuError Initialize() = 0;
    virtual CZuError LoadContent_ExpandSymbolicLink() = 0;
    virtual CZuError LoadSubClientConfiguration() = 0;
    virtual CZuError LoadSpecialContentFilters() = 0;
    virtual CZuError LoadSpecialContentFilterExceptions() = 0;
    virtual CZuError LoadSystemFilters(std::shared_ptr<CSystemFilterEnumerator> ptrEnumerator) = 0;
    virtual CZuError LoadAndParseBlackListScanContent() = 0;
    virtual CZuError ParseScanContent(const std::string& entry) = 0;
    virtual CZuError ParseScanContentExceptions(const std::string& entry) = 0;
    virtual CZuError ParseNewContent(const std::string& entry) = 0;
    virtual CZuError ParseFilters(const std::string& entry) = 0;
    virtual CZuError ParseFilterExceptions(const std::string& entry) = 0;
    virtual CZuError ParseSystemFilters(const std::string& entry) = 0;
    virtual CZuError ParseSystemFilterExceptions(const std::string& entry) = 0;
    virtual CZuError GetContentPreprocessor() = 0;
    virtual CZuError ProcessFilterContent(const PAIR_FILTER_CONTENT_LIST& group) = 0;
    virtual void ClearFilterContentList() = 0;
    virtual CZuError SaveSubclientStatus(const std::string& strFilePath) = 0;
    virtual CZuError PostProcess_DefaultSC() = 0;
    // Has a default that reports success without examining anything; a platform with nothing to
    // review need not override it.
    virtual CZuError ReviewScanContent();

    CSubclientContent* GetSubclientContent() const { return m_pContent; }
    std::shared_ptr<CReviewClientContentNodeCallbackBase> GetReviewClientContentCallback() const
    {
        return m_ptrReviewClientContentCallback;
    }

protected:
    // Starts out empty and is not set in this class, so the getter returns a null pointer until a
    // derived class assigns it.
    std::shared_ptr<CReviewClientContentNodeCallbackBase> m_ptrReviewClientContentCallback;

private:
    CSubclientContentPrivate(const CSubclientContentPrivate&) = delete;
    CSubclientContentPrivate& operator=(const CSubclientContentPrivate&) = delete;

    // A plain pointer that is never deleted here: the content object must outlive any use of it
    // through this one.
    CSubclientContent* m_pContent;
};

typedef std::shared_ptr<CSubclientContentPrivate> CSubclientContentPrivatePtr;
