#pragma once
#include <cstdint>

class Subclient;

// The agent's stream planner.
class AutoStreamHandler
{
public:
    AutoStreamHandler();
    ~AutoStreamHandler();

    // Sets the stream count: the subclient option "maxStreams" when present; otherwise the node
    // count for a distributed subclient with nodes, else 1. Status 0; 87 without a subclient
    // (the count is then left as it was).
    static int GetMaxNumberOfStreams(Subclient* subclient, int& streams, bool distributed, uint32_t nodeCount,
                                     unsigned long reserved = 0, AutoStreamHandler* handler = nullptr);
};
