#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "Platform/Content/DBFileSnapshotEntity.h"
#include "Platform/Content/DBProperty.h"
#include "Platform/Index/GetArchFileListForJobRetCC_t.h"

// The snapshot database's path translator: what it is built for, and the lists that its
// archive-file query fills. Stand-in of the index behind the query: the snapshot job's database
// files are the lines of "<server folder>/index/dbfiles_<snap job id>.txt", one absolute path
// each (read through the safe-open path; empty lines skipped). Built with, in
// this order, a flag, the first number of the application id ("<realmset>:<application>"), the
// application type, the snapshot job's id, two texts and the second number of the application id;
// the lists and the map start empty.
class DBPathTranslator
{
public:
    DBPathTranslator(bool bFlag, uint32_t nRealmsetId, uint32_t nAppType, uint64_t ullSnapJobId,
                     const std::string& strFirst, const std::string& strSecond, uint32_t nAppNumber);
    ~DBPathTranslator();

    static std::string DatabaseFileList(uint64_t ullSnapJobId);

    // Fills the database files of the snapshot job from its index: 0 on success; 1168 when the
    // index has no list for the job; 13 when a line is not an absolute path (nothing filled).
    int getArchiveFileIdsFromIndexForAJob();

    const std::list<DBFileSnapshotEntity>& GetSnapshotEntities() const { return m_listSnapshotEntities; }
    const std::map<std::string, std::list<DBProperty>>& GetProperties() const { return m_mapProperties; }
    const std::list<GetArchFileListForJobRetCC_t>& GetArchiveFiles() const { return m_listArchiveFiles; }

    bool GetFlag() const { return m_bFlag; }
    uint32_t GetRealmsetId() const { return m_nRealmsetId; }
    uint32_t GetAppType() const { return m_nAppType; }
    uint64_t GetSnapJobId() const { return m_ullSnapJobId; }
    const std::string& GetFirstText() const { return m_strFirst; }
    const std::string& GetSecondText() const { return m_strSecond; }
    uint32_t GetAppNumber() const { return m_nAppNumber; }

private:
    std::list<DBFileSnapshotEntity> m_listSnapshotEntities;
    std::map<std::string, std::list<DBProperty>> m_mapProperties;
    bool m_bFlag;
    uint32_t m_nRealmsetId;
    uint32_t m_nAppType;
    uint64_t m_ullSnapJobId;
    std::string m_strFirst;
    std::string m_strSecond;
    uint32_t m_nAppNumber;
    std::list<GetArchFileListForJobRetCC_t> m_listArchiveFiles;
};
