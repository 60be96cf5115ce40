#pragma once
#include <string>

#include "Base/CZuError.h"

// What a program tells a person to do about a file or folder of the agent home that was refused
// because an account other than the agent's could have changed it; skerro and skerro-admin give
// the same steps. A file an earlier scan left is removed and made again by a job; a file with a
// second name loses that name; a configuration file or a folder is given back to root (or the
// agent's account) and kept from the others. A folder other accounts share, or another account's
// own (CSharedFolder), is never given away or closed: a folder of one's own is named instead.
class CTrustAdvice
{
public:
    // again: how the advice ends ("run the job again"); remake: the job that makes a removed
    // earlier state again ("run a full backup").
    CTrustAdvice(const std::string& again, const std::string& remake) : m_again(again), m_remake(remake) {}
    // The advice for the refusal the error carries (EAdvice eSecondName ... eHomeUntrusted); empty
    // when it carries none.
    std::string For(const CZuError& error) const;

private:
    std::string m_again;
    std::string m_remake;
};
