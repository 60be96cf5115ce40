/*
 * Builds an item from two names and a folder flag, giving the base a default-constructed bag
 * pointer.
 */
#include "Scan/Brindle/DummyCItemBrindle.h"

DummyCItemBrindle::DummyCItemBrindle(const std::string& strLocalName, const std::string& strSourceName, bool bFolder)
    : CItem(CBagPtr(), strLocalName, strSourceName), m_strLocalName(strLocalName), m_strSourceName(strSourceName), m_bFolder(bFolder)
{
}

DummyCItemBrindle::~DummyCItemBrindle() {}
