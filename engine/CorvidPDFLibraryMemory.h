// Memory the engine takes from the system in large pieces.
//
// A long document fills a few hundred megabytes of fresh memory, and with
// 4 KB pages every first touch is a page fault: a quarter of the run on a
// 1,600-page manual. Transparent huge pages (2 MB) cut the faults 512-fold,
// but a system in "madvise" mode gives them only to memory advised for them,
// and a huge page counts whole as soon as one byte of it is touched. So only
// what is known to grow big is advised, and only the huge pages that lie
// wholly inside it: a small document's memory stays on small pages.
#pragma once

#include <cstddef>
#include <memory_resource>

namespace kpl_memory {

// Size of a transparent huge page (x86-64 and arm64 with 4 KB pages).
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Advises the huge pages that lie wholly inside [Data, Data + Size) for
// transparent huge pages. Meant for a large buffer that is about to be
// filled: pages already touched stay as they are. Only advice: nothing
// changes when the system does not take it.
void AdviseHugePages(void* Data, std::size_t Size);

}  // namespace kpl_memory

// Blocks for a growing store (an arena's upstream). A block smaller than a
// huge page comes from the heap; a larger one is mapped on its own, starting
// at a huge-page boundary, with its whole huge pages advised
// (kpl_memory::AdviseHugePages), and goes back to the system when freed.
// Stateless: any instance frees what another allocated.
class TKPLHugePageBlocks final : public std::pmr::memory_resource {
 private:
  void* do_allocate(std::size_t Bytes, std::size_t Alignment) override;
  void do_deallocate(void* Block, std::size_t Bytes, std::size_t Alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& Other) const noexcept override;
};
