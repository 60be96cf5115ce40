#pragma once
#include <cstdint>
#include <list>
#include <string>

#include "Platform/Config/CNMessageBase.h"
#include "Platform/Config/databrowse.h"

// What one browse asks beyond the initialised request. Of it the client uses the path: when it
// is not empty it replaces the request's browse paths for that browse.
struct IdxBrowseClientReq
{
    IdxBrowseClientReq() : m_nValue(0) {}

    std::string m_sPath;
    int32_t m_nValue;
    std::list<databrowse::Query> m_lstQueries;
    std::list<CNMessageBase> m_lstExtentRanges;  // databrowse::ExtentRange messages
    std::string m_sText;
};
