#pragma once
#include <memory>
#include <string>

#include "Platform/ScanEngine/CItem.h"

// The minimal item that stands for a bare path: only the path and whether it is a folder. Used
// to look queued paths up and to report paths that could not be scanned. Its item bag is made on
// first request like every item's.
class DummyItem : public CItem
{
public:
    DummyItem(const std::string& strPath, bool bFolder);
    ~DummyItem() override;

    bool IsFolder() const override { return m_bFolder; }
    const std::string& GetSourceFullyQualifiedItemName() const override { return m_strPath; }
    const std::string& GetFullyQualifiedItemName() const override { return m_strPath; }

private:
    bool m_bFolder;
    std::string m_strPath;
};
