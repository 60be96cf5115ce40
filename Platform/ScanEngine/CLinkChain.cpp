/*
 * Turns a link chain into text and back, so that the user a walk is bound to survives the queue
 * and the bag between passes. Attach and Detach are the pair for queue entries, WriteTo and
 * ReadFrom the pair for bags; both pairs rest on Encode and Decode, whose field order must change
 * together. One zero byte parts the path from the chain and others part the chain's fields, so
 * Detach has to cut at the first.
 */
#include "Platform/ScanEngine/CLinkChain.h"

#include <cstdlib>
#include <vector>

#include "Platform/ScanEngine/SXScanEngineBagId.h"

namespace
{
const char kSeparator = '\0';
const char* const kLinkTarget = "t";
const char* const kMetEntry = "e";

// A number of the encoding; false unless the whole text is one.
bool Number(const std::string& strText, unsigned long long& value)
{
    // The largest 64-bit value, 18446744073709551615, has 20 digits.
    if (strText.empty() || strText.size() > 20)
        return false;
    char* end = nullptr;
    value = strtoull(strText.c_str(), &end, 10);
    // strtoull skips leading blanks and accepts a sign, so the first character must be a digit:
    // "+5" and " 5" fail here.
    return end && *end == '\0' && strText[0] >= '0' && strText[0] <= '9';
}
}  // namespace

void CLinkChain::Judged(const struct stat& status)
{
    bJudged = true;
    dev = status.st_dev;
    ino = status.st_ino;
    uid = status.st_uid;
}

bool CLinkChain::IsJudged(const struct stat& status) const
{
    // The owner counts too: the same inode after a change of owner no longer matches.
    return bJudged && status.st_dev == dev && status.st_ino == ino && status.st_uid == uid;
}

std::string CLinkChain::Encode() const
{
    // owner, kind, judged (0/1), device, inode, uid, link: the link last (it may hold any byte but
    // the zero byte).
    std::string text;
    // An unjudged link target of user 1000 gives 1000, t, 0, 0, 0, 0, each followed by a zero
    // byte, and then the link.
    for (const std::string& field :
         {std::to_string(owner), std::string(bLinkTarget ? kLinkTarget : kMetEntry), std::string(bJudged ? "1" : "0"),
          std::to_string((unsigned long long)dev), std::to_string((unsigned long long)ino), std::to_string(uid)})
    {
        text += field;
        text.push_back(kSeparator);
    }
    return text + strLink;
}

bool CLinkChain::Decode(const std::string& strText, CLinkChain& chain)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() < 6)
    {
        const size_t end = strText.find(kSeparator, start);
        if (end == std::string::npos)
            return false;
        fields.push_back(strText.substr(start, end - start));
        start = end + 1;
    }
    unsigned long long values[4] = {};
    // Fields 1 and 2 are marks compared as text below; these four must be numbers.
    const size_t numbers[4] = {0, 3, 4, 5};
    for (int i = 0; i < 4; ++i)
        if (!Number(fields[numbers[i]], values[i]))
            return false;
    if ((fields[1] != kLinkTarget && fields[1] != kMetEntry) || (fields[2] != "0" && fields[2] != "1"))
        return false;
    // The caller's chain is assigned only after every check has passed.
    CLinkChain decoded;
    decoded.owner = uid_t(values[0]);
    decoded.bLinkTarget = fields[1] == kLinkTarget;
    decoded.bJudged = fields[2] == "1";
    decoded.dev = dev_t(values[1]);
    decoded.ino = ino_t(values[2]);
    decoded.uid = uid_t(values[3]);
    decoded.strLink = strText.substr(start);
    chain = decoded;
    return true;
}

std::string CLinkChain::Attach(const std::string& strEntry) const
{
    if (!IsBound())
        return strEntry;
    return strEntry + kSeparator + Encode();
}

std::string CLinkChain::Detach(const std::string& strQueued, CLinkChain* pChain)
{
    const size_t at = strQueued.find(kSeparator);
    if (at == std::string::npos)
    {
        // Reset even without a chain, so that a reused object does not keep the owner of an
        // earlier entry.
        if (pChain)
            *pChain = CLinkChain();
        return strQueued;
    }
    if (pChain)
    {
        CLinkChain chain;
        // An entry whose chain does not read holds its walk to nobody: it is walked as no one's
        // (nothing of it can be read), never as root's.
        if (!Decode(strQueued.substr(at + 1), chain) || !chain.IsBound())
        {
            // Clears what a readable chain with owner 0 may have filled in; uid_t(-1) is not 0, so
            // IsBound stays true.
            chain = CLinkChain();
            chain.owner = uid_t(-1);
        }
        *pChain = chain;
    }
    return strQueued.substr(0, at);
}

void CLinkChain::WriteTo(CBag& bag) const
{
    // Unlike Attach, this also writes an unbound chain: ReadFrom then succeeds with owner 0, and
    // IsBound must still be asked.
    SXScanEngineBagId::idLinkChain.Write(bag, Encode());
}

bool CLinkChain::ReadFrom(const CBag& bag, CLinkChain& chain)
{
    std::string text;
    return SXScanEngineBagId::idLinkChain.TryRead(bag, text) && Decode(text, chain);
}
