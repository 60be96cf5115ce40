#include "Scan/Unix/DummyMountItem.h"

DummyMountItem::DummyMountItem(const std::string& strPath, bool bFolder) : DummyItem(strPath, bFolder) {}

DummyMountItem::~DummyMountItem() {}
