#pragma once
#include <string>

#include "Scan/Unix/HardLinkManagerBaseException.h"

// A hard-link failure that must fail the post-processing step (the split and the merge end every
// failure of theirs with this type).
class HardLinkManagerCriticalException : public HardLinkManagerBaseException
{
public:
    explicit HardLinkManagerCriticalException(const std::string& strMessage) : HardLinkManagerBaseException(strMessage) {}
};
