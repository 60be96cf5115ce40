/*
 * Cuts the snapshot metadata text of a path into its fields, with the engine id choosing the form.
 * The brace form is read by plain text search in getJsonVal, so quotes, escapes and nested braces
 * mean nothing to it.
 */
#include "Scan/SnapDiff/SplitMetaData.h"

bool getJsonVal(const std::string& strText, const std::string& strKey, std::string& strValue)
{
    size_t found = strText.find("{" + strKey + ":");
    if (found == std::string::npos)
        found = strText.find("," + strKey + ":");
    if (found == std::string::npos)
        return false;
    // In "{Path:/v,Snapshot:s1}" the key "Path" is found at 0, so its value starts at 0+1+4+1 = 6
    // and ends at the comma at 8: "/v".
    const size_t start = found + 1 + strKey.size() + 1;
    size_t end = strText.find(',', start);
    if (end == std::string::npos)
        end = strText.find('}', start);
    if (end == std::string::npos)
        return false;
    strValue = strText.substr(start, end - start);
    return true;
}

void SplitMetaData(const std::string& strText, std::string& strArray, std::string& strFileSystem, std::string& strSnapshot,
                   std::string& strPath, const int32_t& nEngineId, bool& bDisabled)
{
    // Needed because getJsonVal leaves its output alone when a key is absent; old values would
    // otherwise survive.
    strArray.clear();
    strFileSystem.clear();
    strSnapshot.clear();
    strPath.clear();
    // This form does not set bDisabled, so the caller must give it a value beforehand.
    if (nEngineId == 3)
    {
        const size_t first = strText.find('|');
        if (first == std::string::npos)
            return;
        strArray = strText.substr(0, first);
        const size_t second = strText.find('|', first + 1);
        if (second == std::string::npos)
            return;
        strFileSystem = strText.substr(first + 1, second - first - 1);
        const size_t third = strText.find('|', second + 1);
        if (third == std::string::npos)
            return;
        strSnapshot = strText.substr(second + 1, third - second - 1);
        strPath = strText.substr(third + 1);
        return;
    }
    if (nEngineId == 39)
    {
        getJsonVal(strText, "ArrayName", strArray);
        getJsonVal(strText, "FileSystem", strFileSystem);
        getJsonVal(strText, "Snapshot", strSnapshot);
        getJsonVal(strText, "Path", strPath);
        std::string strEnabled;
        getJsonVal(strText, "SnapDiffEnabled", strEnabled);
        bDisabled = strEnabled != "true";
    }
}
