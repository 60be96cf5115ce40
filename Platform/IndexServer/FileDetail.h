#pragma once
#include <cstdint>
#include <memory>
#include <string>

// One index file as the index-server client library lists it.
struct FileDetail
{
    std::string path;        // where the file lies on the node
    int64_t size = 0;        // bytes
    std::string checksum;    // hex SHA-256 of the content
    std::string pseudoPath;  // "<collection>/<path under the collection folder>"
    uint32_t stripLevel = 0; // leading components of path that the restore strips
};

typedef std::shared_ptr<FileDetail> FileDetailPtr;
