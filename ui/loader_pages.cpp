#include "ui/loader_pages.hpp"

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace catdeck {
namespace {

// Whether the object asked the dynamic linker to write into its read-only segments.
bool hasTextRelocations(const dl_phdr_info& info) {
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info.dlpi_phdr[i];
    if (header.p_type != PT_DYNAMIC) continue;
    const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + header.p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_TEXTREL) return true;
      if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)) return true;
    }
  }
  return false;
}

int releaseFirstSegment(dl_phdr_info* info, std::size_t, void* released) {
  if (hasTextRelocations(*info)) return 0;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const ElfW(Phdr)* first = nullptr;
  std::uintptr_t nextStart = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    if (!first) {
      first = &header;
    } else {
      nextStart = info->dlpi_addr + header.p_vaddr;
      break;
    }
  }
  // Only a segment that is read-only in the file and in memory, and starts the file.
  if (!first || first->p_offset != 0 || first->p_flags != PF_R) return 0;
  const std::uintptr_t start = (info->dlpi_addr + first->p_vaddr) & ~(page - 1);
  std::uintptr_t end = (info->dlpi_addr + first->p_vaddr + first->p_memsz + page - 1) & ~(page - 1);
  if (end > (nextStart & ~(page - 1))) end = nextStart & ~(page - 1);
  if (end <= start) return 0;
  if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0)
    *static_cast<std::size_t*>(released) += end - start;
  return 0;
}

}  // namespace

std::size_t releaseLoaderPages() {
  std::size_t released = 0;
  ::dl_iterate_phdr(releaseFirstSegment, &released);
  return released;
}

}  // namespace catdeck
