#pragma once
#include <memory>

#include "Base/CZuError.h"
#include "Platform/IndexServer/CSolrItemCallBack.h"

// The backup side of an index-server API object: initialise it for the collection it was set up
// for, then list that collection's index files.
class IDBBackup
{
public:
    virtual ~IDBBackup() {}
    virtual CZuError Initialize() = 0;
    virtual CZuError GetFiles(CSolrItemCallBack& callback) = 0;
};

typedef std::shared_ptr<IDBBackup> IDBBackupPtr;
