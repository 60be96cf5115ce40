#pragma once
#include "Scan/Unix/CUnixPostProcessResultFolder.h"

// The result-folder step of the job with the SQLite change store: the Unix step, whose lines
// it writes as they are (the same lines as the flat image's road for the same tree). The store
// comparison hands its new items on in the deleted-items collect file, so that file takes the
// lines when it is the only collect file left (an incremental whose only changes the comparison
// found).
class CPostProcessResultFolderSQLiteDirchange : public CUnixPostProcessResultFolder
{
public:
    CPostProcessResultFolderSQLiteDirchange();
    ~CPostProcessResultFolderSQLiteDirchange() override;

protected:
    bool TakesDeletedItemsGroup() const override { return true; }
};
