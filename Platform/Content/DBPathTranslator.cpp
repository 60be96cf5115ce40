/*
 * Reads the database file list of one snapshot job into a list of entities and turns failures into
 * plain status numbers. The job id given at construction selects the file, and the getters return
 * what the last successful query stored. The other constructor values do not affect the query.
 */
#include "Platform/Content/DBPathTranslator.h"

#include <sstream>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"

DBPathTranslator::DBPathTranslator(bool bFlag, uint32_t nRealmsetId, uint32_t nAppType, uint64_t ullSnapJobId,
                                   const std::string& strFirst, const std::string& strSecond, uint32_t nAppNumber)
    : m_bFlag(bFlag),
      m_nRealmsetId(nRealmsetId),
      m_nAppType(nAppType),
      m_ullSnapJobId(ullSnapJobId),
      m_strFirst(strFirst),
      m_strSecond(strSecond),
      m_nAppNumber(nAppNumber)
{
}

DBPathTranslator::~DBPathTranslator() {}

std::string DBPathTranslator::DatabaseFileList(uint64_t ullSnapJobId)
{
    // Job 42 gives "index/dbfiles_42.txt" under the server folder.
    return CAgentHome::ServerDirectory() + "/index/dbfiles_" + std::to_string(ullSnapJobId) + ".txt";
}

int DBPathTranslator::getArchiveFileIdsFromIndexForAJob()
{
    const std::string path = DatabaseFileList(m_ullSnapJobId);
    std::string text;
    CZuError error = FXFile::ReadWholeFile(path, text);
    if (error.IsError())
    {
        // Logged here because the caller gets only a number and the error's text would be lost.
        LOG(-1, "The index lists no database files of snap job %llu: %s", static_cast<unsigned long long>(m_ullSnapJobId),
            error.AsString().c_str());
        // Only a missing file counts as "not found"; another read failure, such as denied access,
        // is reported as invalid data.
        return FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound) ? FXWin32::kNotFound : FXWin32::kInvalidData;
    }
    std::list<DBFileSnapshotEntity> entities;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.empty())
            continue;
        if (line[0] != '/')
        {
            LOG(-1, "[%s] of [%s] is no absolute path", line.c_str(), path.c_str());
            return FXWin32::kInvalidData;
        }
        entities.push_back(DBFileSnapshotEntity{line});
    }
    // Reached only when each line has passed, so a bad line keeps the earlier list. An empty file
    // succeeds with an empty list.
    m_listSnapshotEntities.swap(entities);
    return 0;
}
