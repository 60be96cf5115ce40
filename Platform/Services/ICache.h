#pragma once

// A client cache of the client-cache library: numbered entries of the client's cached values.
// Declared for the job's member; its operations come with the migration-assistant steps.
class ICache
{
public:
    virtual ~ICache() {}
};
