#include "Platform/Config/SMControlHostInfo.h"

#include <algorithm>

SMControlHostInfo::SMControlHostInfo() : m_controlHostId(0) {}
SMControlHostInfo::~SMControlHostInfo() { reset(); }

void SMControlHostInfo::reset()
{
    m_controlHostId = 0;
    m_userName.clear();
    // Do not leave the encoded password in released memory longer than needed.
    std::fill(m_password.begin(), m_password.end(), '\0');
    m_password.clear();
    m_arrayId.clear();
}
