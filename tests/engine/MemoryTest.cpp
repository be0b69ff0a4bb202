#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <vector>

#include "CorvidPDFLibraryMemory.h"

namespace {

constexpr std::size_t kHuge = kpl_memory::kHugePageBytes;

// Blocks below a huge page come from the heap, larger ones are mapped at a
// huge-page boundary; every block is writable over its whole size and its
// bytes are kept until it is freed.
TEST(HugePageBlocks, BlocksOfEverySizeHoldTheirBytes) {
  struct TCase {
    std::size_t Bytes;
    std::size_t Alignment;
    bool HugeAligned;
  };
  const TCase cases[] = {
      {64, 8, false},
      {kHuge - 1, 16, false},
      {kHuge, 16, true},
      {kHuge + 4097, 64, true},
      {3 * kHuge + 123, alignof(std::max_align_t), true},
  };
  TKPLHugePageBlocks blocks;
  std::vector<std::pair<unsigned char*, const TCase*>> live;
  for (const TCase& c : cases) {
    auto* p = static_cast<unsigned char*>(blocks.allocate(c.Bytes, c.Alignment));
    ASSERT_NE(p, nullptr);
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    EXPECT_EQ(address % c.Alignment, 0u) << c.Bytes;
    if (c.HugeAligned) {
      EXPECT_EQ(address % kHuge, 0u) << c.Bytes;
    }
    std::memset(p, static_cast<int>(c.Bytes & 0xFF), c.Bytes);
    live.emplace_back(p, &c);
  }
  for (auto [p, c] : live) {
    const auto fill = static_cast<unsigned char>(c->Bytes & 0xFF);
    EXPECT_EQ(p[0], fill);
    EXPECT_EQ(p[c->Bytes - 1], fill);
    blocks.deallocate(p, c->Bytes, c->Alignment);
  }
}

// As the upstream of a monotonic arena and of a vector: a store that grows
// past the huge-page size keeps every object where it was put.
TEST(HugePageBlocks, ServesAGrowingArenaAndVector) {
  TKPLHugePageBlocks blocks;
  std::pmr::monotonic_buffer_resource arena(&blocks);
  std::pmr::vector<std::uint64_t*> list(&blocks);
  constexpr std::uint64_t kCount = 600000;  // about 5 MB of arena, 5 MB of list
  for (std::uint64_t i = 0; i < kCount; ++i) {
    auto* v = static_cast<std::uint64_t*>(arena.allocate(sizeof(std::uint64_t), 8));
    *v = i * 7;
    list.push_back(v);
  }
  ASSERT_EQ(list.size(), kCount);
  for (std::uint64_t i = 0; i < kCount; i += 997) EXPECT_EQ(*list[i], i * 7);
  EXPECT_EQ(*list.back(), (kCount - 1) * 7);
  EXPECT_TRUE(blocks.is_equal(TKPLHugePageBlocks()));
  EXPECT_FALSE(blocks.is_equal(*std::pmr::new_delete_resource()));
}

// Advice is only advice: any range, aligned or not, tiny or empty, leaves
// the bytes as they were.
TEST(HugePageBlocks, AdviceKeepsTheBytes) {
  std::vector<unsigned char> buffer(3 * kHuge + 100, 0x5A);
  kpl_memory::AdviseHugePages(buffer.data() + 1, buffer.size() - 1);
  kpl_memory::AdviseHugePages(buffer.data(), 10);
  kpl_memory::AdviseHugePages(nullptr, 0);
  for (std::size_t i = 0; i < buffer.size(); i += 4093) EXPECT_EQ(buffer[i], 0x5A);
}

}  // namespace
