#pragma once
#include <string>

// A qtree of a SnapDiff path record: carried for the SnapDiff engine, never read here.
struct QtreeMap
{
    std::string m_sKey;
    std::string m_sValue;
};
