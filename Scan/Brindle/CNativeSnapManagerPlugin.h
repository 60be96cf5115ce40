#pragma once
#include <memory>

#include "Platform/Loadable/Interface/NativeSnapManager.h"
#include "Scan/Brindle/CBrindleNativeSnapManager.h"

// The snapshot manager the scans use, over a manager of the plug-in library
// "BrindleNativeSnapManager" (owned): every operation is the plug-in's, its errors turned into
// CZuError.
class CNativeSnapManagerPlugin final : public CBrindleNativeSnapManager
{
public:
    explicit CNativeSnapManagerPlugin(INativeSnapManager* pManager) : m_ptrManager(pManager) {}

    CZuError CreateSnapshots(const std::list<std::string>& listPaths) override;
    CZuError UnmountSnapshots() override;
    std::map<std::string, std::string> GetSnapshotMap() override { return m_ptrManager->GetSnapshotMap(); }
    bool IsDCFreeze(const std::string& strPath) override { return m_ptrManager->IsDCFreeze(strPath); }
    CZuError Initialize(bool bDataClassification, const std::string& strSnapInfoFile, const std::string& strSnapMapInfoFile,
                        const std::string& strMountFolder) override;
    std::string GetLastErrorMessage() override { return m_ptrManager->GetLastErrorMessage(); }

private:
    std::unique_ptr<INativeSnapManager> m_ptrManager;
};
