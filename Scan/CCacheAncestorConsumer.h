#pragma once
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"

// The ancestor writer of cache-database catalogs. After the ancestor lines it writes the
// top-level cache-database placeholder "??CD" (size 0, counted as a folder) into the collect
// file of "/", once: the backup phase recreates the cache database's root from it. Close holds
// the writer's own lock throughout.
class CCacheAncestorConsumer : public CFlatCollectFileWithAncestors
{
public:
    CCacheAncestorConsumer();
    ~CCacheAncestorConsumer() override;

    // The ancestor lines (as the base writes them), then the placeholder into the first pair of
    // path "/". A failed ancestor write leaves the placeholder out; a failed placeholder write is
    // returned.
    CZuError Close(std::list<std::pair<std::string, std::shared_ptr<CFlatCollectFile>>>& listCollectFiles,
                   std::list<std::shared_ptr<CFlatCollectFileWithAncestors>>& listAncestors) override;
    using CFlatCollectFileWithAncestors::Close;

    static constexpr const char* kPlaceholder = "??CD";

private:
    std::recursive_mutex m_closeLock;
};

typedef std::shared_ptr<CCacheAncestorConsumer> CCacheAncestorConsumerPtr;
