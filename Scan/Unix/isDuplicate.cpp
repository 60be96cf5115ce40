/*
 * Compares the path with the stored ones until one matches; none stored gives false.
 */
#include "Scan/Unix/isDuplicate.h"

#include "Base/FXPath.h"

bool isDuplicate::operator()(const std::string& path) const
{
    for (const std::string& stored : m_paths)
        if (FXPath::IsSamePathAs(stored, path))
            return true;
    return false;
}
