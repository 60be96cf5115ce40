#pragma once
#include <memory>
#include <string>

class CItem;

// How one collect entry is written: the options a collect consumer decides per item. The start
// characters belong to the kinds that derive from it; AppendOptionFields gives the option fields
// of the line (CCollectLineCodec), between the path and the size.
//
// A line carries content push as "|<ContentPush>1" and a migration-assistant path as
// "|<MigrationAssistant>1" (such a line is hidden from browsing: the field says both). The source
// volume path and the backup-at path are kept for the consumers that ask for them but are not
// written: a collect file belongs to one source volume already, and no line form carries either.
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

    // Appends the option fields of this formatter's line to strFields.
    void AppendOptionFields(std::string& strFields) const;

    // The per-item marks every collect writer honours, from the item's bag: content push ("ContentPush"
    // true, and the item not selected for access, whose content the scan already handles) and
    // migration-assistant path ("MigrationAssistant" true).
    static void ReadItemMarks(const CItem& item, bool& bContentPush, bool& bMigrationAssistant);
    // The option fields of those marks (what AppendOptionFields writes for them).
    static void AppendMarkFields(bool bContentPush, bool bMigrationAssistant, std::string& strFields);

private:
    bool m_bContentPush;
    std::string m_strSourceVolumePath;
    bool m_bMigrationAssistantPath;
    bool m_bHideInBrowse;
    std::string m_strBackupAtPath;
};

typedef std::shared_ptr<CCollectLineFormatter> CCollectLineFormatterPtr;
