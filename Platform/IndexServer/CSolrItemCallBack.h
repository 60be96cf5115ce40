#pragma once
#include "Base/CZuError.h"
#include "Platform/IndexServer/FileDetail.h"

// Receives the index files of a listing, one call per file. An error stops the listing, which
// then answers that error.
class CSolrItemCallBack
{
public:
    virtual ~CSolrItemCallBack() {}
    virtual CZuError OnItem(std::shared_ptr<FileDetail> ptrDetail) = 0;
};
