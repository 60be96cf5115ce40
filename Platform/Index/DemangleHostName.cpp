/*
 * Cuts the name at each "*" and picks the parts by position, so "h*c*8400*1" gives host h, client
 * c, port 8400, flags 1.
 */
#include "Platform/Index/DemangleHostName.h"

#include <cstdlib>
#include <vector>

void DemangleHostName(const std::string& strMangled, std::string& strHost, std::string& strClient, int& nPort, int& nFlags)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t star = strMangled.find('*', start);
        parts.push_back(strMangled.substr(start, star == std::string::npos ? std::string::npos : star - start));
        if (star == std::string::npos)
            break;
        start = star + 1;
    }
    // The loop pushes at least one part, even for an empty name, so parts[0] exists.
    strHost = parts[0];
    strClient = parts.size() > 1 ? parts[1] : parts[0];
    nPort = parts.size() > 2 ? std::atoi(parts[2].c_str()) : 0;
    nFlags = parts.size() > 3 ? std::atoi(parts[3].c_str()) : 0;
}
