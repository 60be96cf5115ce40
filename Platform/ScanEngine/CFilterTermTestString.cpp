/*
 * Turns a given path into the rooted text used for filter tests, replacing whatever an earlier
 * call had prepared.
 */
#include "Platform/ScanEngine/CFilterTermTestString.h"

const char* CFilterTermTestString::SetTestString(const std::string& path)
{
    m_prepared = true;
    m_folder = false;
    m_text.clear();
    if (path.empty())
        return m_text.c_str();
    if (path[0] != '/')
        m_text.push_back('/');
    m_text += path;
    // The size test spares the root: "/" stays and sets no folder mark, while "a//" becomes "/a"
    // with one.
    while (m_text.size() > 1 && m_text.back() == '/')
    {
        m_text.pop_back();
        m_folder = true;
    }
    return m_text.c_str();
}
