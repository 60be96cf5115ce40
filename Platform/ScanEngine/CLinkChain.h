#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "Base/CBag.h"

// What a followed symbolic link binds the walk of its target to. A link a user made leads the
// scan only to what that user could read themselves, all the way down: the walk of its target
// reads as that user, and a link met below it is judged against that same user, whoever owns the
// inner link (a root-owned link in a user's folder is not root's choice). Root's own links, and
// the content the administrator gave, bind nothing.
//
// A chain travels with the work units of the passes after the one that met the link: in the entry
// of the queue it waits in (after a zero byte, which no path holds; a chain of root's link is the
// plain path), then in the bag of its work unit, which every item of the unit carries. It also
// carries the entry that was judged (device, inode and owner): the pass that walks the target
// walks it only while the entry it opens is that one.
class CLinkChain
{
public:
    // The uid the walk is held to; 0: none (root's link, or content).
    uid_t owner = 0;
    // The link the owner made that the chain started from (named by failures).
    std::string strLink;
    // The root of the unit is the target of a link (false: an entry that a bound walk met and
    // left to a pass of its own, a long path or a mount point).
    bool bLinkTarget = false;
    // The entry judged: its device, inode and owner (bJudged false: none).
    bool bJudged = false;
    dev_t dev = 0;
    ino_t ino = 0;
    uid_t uid = 0;

    bool IsBound() const { return owner != 0; }
    // Records the entry with this status as the one judged.
    void Judged(const struct stat& status);
    // Whether the entry with this status is the one judged.
    bool IsJudged(const struct stat& status) const;

    // The queue entry: strEntry, with the chain after a zero byte when it binds the walk.
    std::string Attach(const std::string& strEntry) const;
    // Splits a queue entry into its own text (answered) and its chain (pChain, when given; none:
    // an unbound chain).
    static std::string Detach(const std::string& strQueued, CLinkChain* pChain);

    // The unit's bag: written before its walk, read by the walker and by what its items reach.
    void WriteTo(CBag& bag) const;
    // False (chain untouched) when the bag holds none or one that does not read.
    static bool ReadFrom(const CBag& bag, CLinkChain& chain);
    static bool ReadFrom(const CBagPtr& ptrBag, CLinkChain& chain) { return ptrBag && ReadFrom(*ptrBag, chain); }

private:
    std::string Encode() const;
    static bool Decode(const std::string& strText, CLinkChain& chain);
};
