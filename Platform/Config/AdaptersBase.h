#pragma once

// Base of the management server's service adapters.
class AdaptersBase
{
public:
    AdaptersBase();
    virtual ~AdaptersBase();
};
