#pragma once
#include <stdexcept>
#include <string>

// Every failure of the hard-link files, table, split and merge. what() is the message.
class HardLinkManagerBaseException : public std::runtime_error
{
public:
    explicit HardLinkManagerBaseException(const std::string& strMessage) : std::runtime_error(strMessage) {}
};
