#include "Scan/DummyItem.h"

DummyItem::DummyItem(const std::string& strPath, bool bFolder)
    : CItem(CBagPtr(), strPath), m_bFolder(bFolder), m_strPath(strPath)
{
}

DummyItem::~DummyItem() {}
