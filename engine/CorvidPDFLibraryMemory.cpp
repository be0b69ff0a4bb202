/*
 * A memory resource that maps blocks of at least one huge page itself, aligned to a huge-page
 * boundary and advised for transparent huge pages; smaller blocks or stricter alignments go to the
 * new/delete resource. Both allocation and release choose their path from size and alignment, so a
 * block must be released with the values it was allocated with.
 */
#include "CorvidPDFLibraryMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace {

// The mask rounds down only when Unit is a power of two.
std::uintptr_t FloorTo(std::uintptr_t Value, std::size_t Unit) { return Value & ~(Unit - 1); }

std::uintptr_t CeilTo(std::uintptr_t Value, std::size_t Unit) {
  return FloorTo(Value + Unit - 1, Unit);
}

std::size_t SystemPageBytes() {
  // The page size is read once and kept in the function's static.
  static const auto kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return kPage;
}

// Blocks that TKPLHugePageBlocks maps itself; the others come from the heap.
bool IsMappedBlock(std::size_t Bytes, std::size_t Alignment) {
  return Bytes >= kpl_memory::kHugePageBytes && Alignment <= kpl_memory::kHugePageBytes;
}

}  // namespace

namespace kpl_memory {

void AdviseHugePages(void* Data, std::size_t Size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(Data);
  // Blocks under one huge page, or whose end would wrap the address space, get no advice.
  if (Size < kHugePageBytes || begin + Size < begin) return;
  const std::uintptr_t first = CeilTo(begin, kHugePageBytes);
  // Only whole huge pages inside the range are advised: with a 2 MiB unit, 4 MiB from the 1 MiB
  // mark advises 2 MiB to 4 MiB.
  const std::uintptr_t last = FloorTo(begin + Size, kHugePageBytes);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace kpl_memory

void* TKPLHugePageBlocks::do_allocate(std::size_t Bytes, std::size_t Alignment) {
  if (!IsMappedBlock(Bytes, Alignment))
    return std::pmr::new_delete_resource()->allocate(Bytes, Alignment);
  // One huge page more than the block is mapped, and the ends beyond the
  // aligned block are given back at once.
  const std::size_t size = CeilTo(Bytes, SystemPageBytes());
  // The extra huge page makes sure an aligned start with size bytes after it lies within the
  // mapping.
  const std::size_t reach = size + kpl_memory::kHugePageBytes;
  // Either sum wrapping around means the request cannot be mapped.
  if (size < Bytes || reach < size) throw std::bad_alloc();
  void* mapped = ::mmap(nullptr, reach, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto raw = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t block = CeilTo(raw, kpl_memory::kHugePageBytes);
  // The head before the aligned start and the tail after block + size are unmapped, leaving
  // exactly size bytes.
  if (block > raw) ::munmap(mapped, block - raw);
  if (raw + reach > block + size)
    ::munmap(reinterpret_cast<void*>(block + size), raw + reach - (block + size));
  kpl_memory::AdviseHugePages(reinterpret_cast<void*>(block), Bytes);
  return reinterpret_cast<void*>(block);
}

void TKPLHugePageBlocks::do_deallocate(void* Block, std::size_t Bytes, std::size_t Alignment) {
  if (!IsMappedBlock(Bytes, Alignment)) {
    std::pmr::new_delete_resource()->deallocate(Block, Bytes, Alignment);
    return;
  }
  ::munmap(Block, CeilTo(Bytes, SystemPageBytes()));
}

bool TKPLHugePageBlocks::do_is_equal(const std::pmr::memory_resource& Other) const noexcept {
  // Every TKPLHugePageBlocks compares equal, so blocks taken from one may be released through
  // another.
  return dynamic_cast<const TKPLHugePageBlocks*>(&Other) != nullptr;
}
