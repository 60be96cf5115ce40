/*
 * Supplies successful defaults for Prepare and Finalize, so a step that implements only Run isn't
 * stopped by either.
 */
#include "Scan/IPostProcessResultFolder.h"

IPostProcessResultFolder::~IPostProcessResultFolder() {}

CZuError IPostProcessResultFolder::Prepare(std::shared_ptr<CScannerOptions>, std::shared_ptr<CScanJobCallback>)
{
    return CZuError::Success();
}

CZuError IPostProcessResultFolder::Finalize()
{
    return CZuError::Success();
}
