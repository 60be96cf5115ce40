#pragma once
#include "Base/CTimeStamp.h"
#include "Platform/ScanEngine/CItemInterface.h"

// The data-classification scanner's view of an item, attached under interface id 0 where that
// scanner runs: the time it last saw the item change.
class CDataClassificationItemInterface : public CItemInterface
{
public:
    enum
    {
        eInterfaceId = 0
    };

    explicit CDataClassificationItemInterface(const CTimeStamp& lastUpdate) : m_lastUpdate(lastUpdate) {}
    virtual CTimeStamp GetLastDcUpdateTime() const { return m_lastUpdate; }

private:
    CTimeStamp m_lastUpdate;
};
