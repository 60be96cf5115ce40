#include "Platform/ScanEngine/CLinkOwnerRule.h"

bool CLinkOwnerRule::Follows(const struct stat& link, const struct stat& target)
{
    return link.st_uid == 0 || target.st_uid == link.st_uid;
}

std::string CLinkOwnerRule::SRefusal::Text() const
{
    return "symbolic link " + strLink + " of uid " + std::to_string(linkUid) + " leads to " + strTarget + " of uid " +
           std::to_string(targetUid) + "; a link root did not make is not followed to another owner's files: if " +
           strTarget + " is to be backed up, give it as content";
}
