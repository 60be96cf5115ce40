#pragma once
#include <string>

// What skerro-admin tells a person to do about a file or folder of the agent home that it refused
// because an account other than the agent's could have changed it: the same steps skerro gives
// for the same refusals, ending with "run the command again". A file an earlier scan left is
// removed and made again by a scan; a file with a second name loses that name; a configuration
// file or a folder is given back to root (or the agent's account) and kept from the others.
class CAdminTrustAdvice
{
public:
    // The advice for a refusal said in text; empty when text holds no such refusal.
    static std::string For(const std::string& text);
};
