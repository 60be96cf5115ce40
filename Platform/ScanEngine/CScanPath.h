#pragma once
#include <memory>
#include <string>

#include "Platform/ScanEngine/FVBase.h"

// One content path of a work unit: where the scan reads it (local path), how the job names it
// (source path) and the item information the job attached to it (may be empty).
class CScanPath
{
public:
    CScanPath(const std::string& strLocalPath, const std::string& strSourcePath, const FVBasePtr& ptrContext = FVBasePtr())
        : m_strLocalPath(strLocalPath), m_strSourcePath(strSourcePath), m_ptrContext(ptrContext) {}
    ~CScanPath() {}

    const std::string& GetLocalScanPath() const { return m_strLocalPath; }
    const std::string& GetSourceScanPath() const { return m_strSourcePath; }
    FVBasePtr GetContext() const { return m_ptrContext; }

private:
    std::string m_strLocalPath;
    std::string m_strSourcePath;
    FVBasePtr m_ptrContext;
};

typedef std::shared_ptr<CScanPath> CScanPathPtr;
