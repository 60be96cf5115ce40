#pragma once
#include <string>
#include <vector>

#include "support/CTempAgentHome.h"

// A fresh agent home for one test: a mkdtemp folder that SKERRO_HOME points to while the object
// lives; the folder is removed and SKERRO_HOME restored afterwards.
class CServicesTestHome : public CTempAgentHome
{
public:
    CServicesTestHome();

    // Runs the admin command; its exit code. Output and error text are kept.
    int Admin(const std::vector<std::string>& arguments, const std::string& input = "");
    const std::string& AdminOut() const { return m_out; }
    const std::string& AdminErr() const { return m_err; }

private:
    std::string m_out;
    std::string m_err;
};
