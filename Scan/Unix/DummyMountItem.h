#pragma once
#include <string>

#include "Scan/DummyItem.h"

// The placeholder item of a path that never reached the walk (a content entry that could not be
// expanded, a share that could not be mounted): carries the path, whether it is a folder, and,
// in its item bag, the failure code the scan-failure consumer records.
class DummyMountItem : public DummyItem
{
public:
    DummyMountItem(const std::string& strPath, bool bFolder);
    ~DummyMountItem() override;
};
