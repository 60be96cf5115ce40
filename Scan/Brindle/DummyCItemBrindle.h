#pragma once
#include <string>

#include "Platform/ScanEngine/CItem.h"

// A file named by a line of the backup-only index results, while it is checked against the dir
// change: its local name, its source name (the line) and whether it is a folder. No bag, no status.
class DummyCItemBrindle : public CItem
{
public:
    DummyCItemBrindle(const std::string& strLocalName, const std::string& strSourceName, bool bFolder);
    ~DummyCItemBrindle() override;

    bool IsFolder() const override { return m_bFolder; }
    const std::string& GetLocalFullyQualifiedItemName() const override { return m_strLocalName; }
    const std::string& GetSourceFullyQualifiedItemName() const override { return m_strSourceName; }

private:
    std::string m_strLocalName;
    std::string m_strSourceName;
    bool m_bFolder;
};
