/*
 * Copies the subclient's "content" list into a BackupContent, running the query first so that a
 * failure leaves the caller's content as it was.
 */
#include "Platform/Config/ApplBackupContent.h"

ApplBackupContent::ApplBackupContent(CServerFixtures::RecordPtr record, const std::string& prefix)
    : CConfigEntity(record, prefix)
{
}

ApplBackupContent::~ApplBackupContent() {}

int ApplBackupContent::getFiles(BackupContent& content) const
{
    std::vector<std::string> entries;
    if (int s = QueryList("getFiles", "content", entries))
        return s;
    content.cleanUpContent();
    for (const std::string& entry : entries)
        content.addToContent(entry);
    return 0;
}
