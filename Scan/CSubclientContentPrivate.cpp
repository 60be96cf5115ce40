/*
 * Supplies the constructor, destructor and default review step of the abstract platform half.
 */
#include "Scan/CSubclientContentPrivate.h"

CSubclientContentPrivate::CSubclientContentPrivate(CSubclientContent* pContent) : m_pContent(pContent)
{
}

CSubclientContentPrivate::~CSubclientContentPrivate()
{
}

CZuError CSubclientContentPrivate::ReviewScanContent()
{
    return CZuError::Success();
}
