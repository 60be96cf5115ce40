#pragma once
#include <cstdint>
#include <string>

// The two forms of the snapshot metadata text of a path.
//
// Engine 3: "array|fileSystem|snapshot|path"; the path is everything after the third "|". A text
// cut short leaves the fields after the cut empty.
// Engine 39: the brace form "{ArrayName:a,FileSystem:f,Snapshot:s,Path:p,SnapDiffEnabled:true}"
// (keys unquoted and case-sensitive, values up to the next "," or "}", copied as they stand);
// bDisabled becomes true unless "SnapDiffEnabled" is exactly "true".
// Any other engine leaves the four fields empty and bDisabled untouched.
void SplitMetaData(const std::string& strText, std::string& strArray, std::string& strFileSystem, std::string& strSnapshot,
                   std::string& strPath, const int32_t& nEngineId, bool& bDisabled);

// The value of a key of the brace form: "{" or "," directly followed by the key and ":"; the
// first occurrence wins. False (value untouched) when the key is absent or its value has no end.
bool getJsonVal(const std::string& strText, const std::string& strKey, std::string& strValue);
