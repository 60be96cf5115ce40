#pragma once
#include <string>

// One property of a snapshot database entry: a name and its value text.
struct DBProperty
{
    std::string strName;
    std::string strValue;
};
