// std::fopen for a path in the system's texts (UTF-8 bytes): Windows opens it
// wide (_wfopen), where a narrow name would be read in the ANSI code page.
// A path that is no UTF-8 there fails with errno EILSEQ.
#pragma once

#include <cstdio>
#include <string>

namespace zanrip {

std::FILE* OpenFile(const std::string& path, const char* mode);

}  // namespace zanrip
