/*
 * Finishes a set of collect files by letting the base class write the ancestor lines and then
 * adding one placeholder line to the file listed for "/". The placeholder comes last, and only if
 * the base succeeded.
 */
#include "Scan/CCacheAncestorConsumer.h"

#include "Base/CLogWriter.h"

CCacheAncestorConsumer::CCacheAncestorConsumer() {}

CCacheAncestorConsumer::~CCacheAncestorConsumer() {}

CZuError CCacheAncestorConsumer::Close(std::list<std::pair<std::string, std::shared_ptr<CFlatCollectFile>>>& listCollectFiles,
                                       std::list<std::shared_ptr<CFlatCollectFileWithAncestors>>& listAncestors)
{
    std::lock_guard<std::recursive_mutex> guard(m_closeLock);
    CZuError error = CFlatCollectFileWithAncestors::Close(listCollectFiles, listAncestors);
    if (error.IsError())
        return error.Push(FXLOC);
    // One placeholder: the list names "/" once (the callback adds its group only when none has it).
    for (auto& pair : listCollectFiles)
    {
        // A "/" pair without a collect file is passed over, and the search goes on to a later one.
        if (pair.first != "/" || !pair.second)
            continue;
        LOG(0, "Adding top level Cache DB placeholder in collect file");
        error = pair.second->RawWriteItem(kPlaceholder, 0);
        if (error.IsError())
            return error.Push(FXLOC);
        // Counted only after the line was written.
        pair.second->IncrementProcessedFolderCount();
        break;
    }
    return CZuError::Success();
}
