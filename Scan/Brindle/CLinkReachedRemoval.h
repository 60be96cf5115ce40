#pragma once
#include "Base/CZuError.h"

class CItem;

// Archive-and-delete, stubbing and pruning act on a file reached through a symbolic link a user
// made (the item's work unit is held to that user, CLinkChain) only as far as that user could
// themselves: the file must be the user's own, and the user must be able to remove it from its
// folder (write to and pass the folder; in a sticky folder own the file or the folder). A file of
// another user's reached only through such a link is kept: the user's link lends root's job no
// reach the user lacks. Files reached otherwise (content, root's links) are not looked at.
class CLinkReachedRemoval
{
public:
    // Success when the job may act on the item as far as this rule goes; otherwise Win32 5 whose
    // text names the file, the link and its user, and why it stays.
    static CZuError MayActOn(const CItem& item);
};
