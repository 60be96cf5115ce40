#pragma once
#include <iosfwd>

// The check of the agent home (CAdminCommandLine::CheckHome) that a skerro-admin command makes once
// its command line was found right, so that a mistake on the line is said first, whatever the home.
// skerro-admin makes one for the command it runs; the command runs it where it starts to act (reads,
// stores or removes a file of the home, or reads what the line names), and acts only when it
// answers kDone.
class CAdminHomeCheck
{
public:
    // bMustExist: the command only reads or removes, and fails in a home that does not exist.
    CAdminHomeCheck(std::ostream& err, bool bMustExist) : m_err(err), m_bMustExist(bMustExist) {}

    // kDone when the agent home can be used; otherwise kFailed, the problem said on the error
    // stream. The home is checked once: later calls answer as the first did.
    int Run();

private:
    std::ostream& m_err;
    bool m_bMustExist;
    bool m_bMade = false;
    int m_result = 0;
};
