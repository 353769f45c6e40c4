#pragma once

#include <cstddef>

namespace catdeck {

// Hands back to the kernel the pages of every loaded ELF object that only the dynamic linker
// reads while the program starts: the first, read-only segment of each object, which holds its
// headers and its dynamic symbol and relocation tables. Every library here binds its symbols at
// load time, so nothing reads these pages again unless a library is loaded or a symbol looked up
// later, and then the kernel reads them back from the page cache. The pages are clean and
// file-backed (an object that writes to its segments at load time is left alone), so dropping
// them loses nothing; it takes them out of the resident set of an idle window.
// Linux only. Returns the number of bytes handed back.
std::size_t releaseLoaderPages();

}  // namespace catdeck
