#pragma once
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItem.h"

// The per-volume change-time database that decides whether a file whose change time moved goes
// into the backup. This stand-in has no store: opening a database fails with "not supported";
// without an open database every such file is selected.
class CATimePreserver
{
public:
    CATimePreserver() {}
    virtual ~CATimePreserver();

    virtual CZuError OpenSourceVolumeCTimeDB(const std::string& strVolume);
    virtual bool IsSelected(const CItemPtr& ptrItem);
    // Applies the change times that metadata files of earlier restores recorded; without a store
    // there are none to apply: "not supported".
    virtual CZuError FindAndApplyCTimeMetaFiles();
};

typedef std::shared_ptr<CATimePreserver> CATimePreserverPtr;
