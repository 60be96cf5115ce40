/*
 * Appends each delivered line to a list in order of arrival, a null line as an empty string.
 */
#include "Scan/CSubclientConfCallback.h"

CSubclientConfCallback::CSubclientConfCallback()
{
}

CSubclientConfCallback::~CSubclientConfCallback()
{
}

int CSubclientConfCallback::putLine(const char* line)
{
    m_listLines.push_back(line ? line : "");
    return 0;
}
