#pragma once
#include <list>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CWorkUnit.h"

// The work units that lie on one physical medium. The stand-in makes one per work unit, so the
// number of physical-media units is the number of work units that can run side by side.
class CPhysicalMediaWorkUnit
{
public:
    explicit CPhysicalMediaWorkUnit(const std::string& strId = std::string()) : m_strPhysicalMediaId(strId) {}
    ~CPhysicalMediaWorkUnit() {}

    const std::string& GetPhysicalMediaId() const { return m_strPhysicalMediaId; }
    void SetPhysicalMediaId(const std::string& strId) { m_strPhysicalMediaId = strId; }
    void AddVolumeWorkUnit(const CWorkUnitPtr& ptrUnit) { m_listVolumeWorkUnits.push_back(ptrUnit); }
    const std::list<CWorkUnitPtr>& GetVolumeWorkUnits() const { return m_listVolumeWorkUnits; }

private:
    std::string m_strPhysicalMediaId;
    std::list<CWorkUnitPtr> m_listVolumeWorkUnits;
};

typedef std::shared_ptr<CPhysicalMediaWorkUnit> CPhysicalMediaWorkUnitPtr;
