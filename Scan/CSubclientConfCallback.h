#pragma once
#include <list>
#include <string>

#include "Platform/Config/FSCallback.h"

// Collects the lines a subclient-configuration query delivers, exactly as received.
class CSubclientConfCallback : public FSCallback
{
public:
    CSubclientConfCallback();
    ~CSubclientConfCallback() override;

    int putLine(const char* line) override;

    const std::list<std::string>& GetLines() const { return m_listLines; }

private:
    std::list<std::string> m_listLines;
};
