#pragma once
#include <memory>
#include <string>

// How one collect entry is written: the options a collect consumer decides per item. The start
// characters belong to the kinds that derive from it; the options are carried to the collect
// file, whose line form decides which of them it can record (an ordinary line records none).
class CCollectLineFormatter
{
public:
    CCollectLineFormatter() : m_bContentPush(false), m_bMigrationAssistantPath(false), m_bHideInBrowse(false) {}
    virtual ~CCollectLineFormatter();

    // The three start characters of the line.
    virtual std::string GetStartCharacters() const = 0;

    void SetContentPush(bool bValue) { m_bContentPush = bValue; }
    bool IsContentPush() const { return m_bContentPush; }
    void SetSourceVolumePath(const std::string& strPath) { m_strSourceVolumePath = strPath; }
    const std::string& GetSourceVolumePath() const { return m_strSourceVolumePath; }
    void SetMigrationAssistantPath(bool bValue) { m_bMigrationAssistantPath = bValue; }
    bool IsMigrationAssistantPath() const { return m_bMigrationAssistantPath; }
    void SetHideInBrowse(bool bValue) { m_bHideInBrowse = bValue; }
    bool IsHideInBrowse() const { return m_bHideInBrowse; }
    void SetBackupAtPath(const std::string& strPath) { m_strBackupAtPath = strPath; }
    const std::string& GetBackupAtPath() const { return m_strBackupAtPath; }

private:
    bool m_bContentPush;
    std::string m_strSourceVolumePath;
    bool m_bMigrationAssistantPath;
    bool m_bHideInBrowse;
    std::string m_strBackupAtPath;
};

typedef std::shared_ptr<CCollectLineFormatter> CCollectLineFormatterPtr;
