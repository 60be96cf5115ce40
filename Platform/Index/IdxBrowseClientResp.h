#pragma once
#include "Platform/Config/CNMessageBase.h"

// A handler of browse responses: a client initialised with one hands it every response
// (databrowse::BrowseResponse) of a browse, in order, instead of adding them to the response list. The answer is whether the
// browse may go on; false ends it after that response.
class IdxBrowseClientResp
{
public:
    virtual ~IdxBrowseClientResp() {}
    virtual bool processResp(CNMessageBase& message) = 0;
};
