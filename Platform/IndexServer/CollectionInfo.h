#pragma once
#include <list>
#include <map>
#include <string>

// A shard of a collection as the index server reports it (carried, not read by the scan).
struct ShardInfo
{
    std::string name;
    std::map<std::string, std::string> replicas;
};

// A collection a role's backup must read on one node.
struct CollectionInfo
{
    std::string name;
    std::string configName;
    bool isMetadata = false;
    std::map<std::string, ShardInfo> shards;
    std::map<std::string, std::string> properties;
};

// Node client name (ascending byte order) to the collections held there, in the server's order.
typedef std::map<std::string, std::list<CollectionInfo>> MAP_NODE_TO_COLLECTION;
