/*
 * A default receiver that accepts failed files and does nothing with them.
 */
#include "Platform/Index/CHandleFailedFilesFromIndex.h"

CHandleFailedFilesFromIndex::~CHandleFailedFilesFromIndex() {}

CZuError CHandleFailedFilesFromIndex::OnFailedFile(const std::string&) { return CZuError::Success(); }
