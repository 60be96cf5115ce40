#pragma once
#include <string>

// Splits a data mover's mangled host name "<host>*<client>*<port>*<flags>" into its parts; a
// name without "*" is host and client at once, port and flags 0. Missing or non-numeric numbers
// read as 0.
void DemangleHostName(const std::string& strMangled, std::string& strHost, std::string& strClient, int& nPort, int& nFlags);
