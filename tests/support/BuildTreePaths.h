#pragma once

// The tests name the programs, libraries and files they drive relative to the build folder or the
// source tree; these turn such a name into the full path. The folders themselves are compiled into
// one file alone (BuildTreePaths.cpp), so that no other test's object code depends on where the
// tree was checked out and a compiler cache serves every clone. Every test file sees this header
// (the test targets include it first), since the path macros the build defines call it.
namespace skerro_test {

// <build folder>/<relative>; the build folder itself for "".
const char* BuildTreeFile(const char* relative);
// <source tree>/<relative>; the source tree itself for "".
const char* SourceTreeFile(const char* relative);

}  // namespace skerro_test
