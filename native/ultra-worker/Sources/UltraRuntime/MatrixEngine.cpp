#include "MatrixEngine.hpp"

#include <algorithm>

#include "Bfloat16.hpp"

namespace corvane::ultra_runtime {
namespace {

// Columns of K per block: a tile's rows of W (up to 32 x 512 bfloat16, 32 KiB) stay in the
// first-level cache and the operand's block (M x 512 bfloat16) in the second.
constexpr int kBlockK = 512;
// The largest share of a packed operand (all of K for a range's panels) that a task walks through
// in full for every block of rows: it stays in the second-level cache.
constexpr std::size_t kOperandCacheBytes = std::size_t{1} << 20;
// Rows of W per step of a matrix-vector product (the dequantisation scratch holds that many).
constexpr int kVectorRows = 32;
// The largest block of an integer product's operand (all its panels over a block of K) that a
// task's rows of W go by: half the second-level cache, the rest for the weights streaming
// through. The operand is read from the second-level cache at a few bytes per dot product, which
// it sustains; a longer block of K makes a tile call longer, so that its fixed costs (the scales'
// conversion, the sums' epilogue, the result's read and write between blocks) weigh less: a 10 s
// request's operand is a single block, and every result is written once.
constexpr std::size_t kInt8BlockBytes = kOperandCacheBytes / 2;
// The shortest block of K, in groups, that a wide operand is cut into.
constexpr int kInt8MinBlockGroups = 4;
// Tasks per thread of an integer product: few enough that each task's rows are a long stretch of
// W, enough for a thread that is descheduled to leave its share to the others.
constexpr int kInt8TasksPerThread = 4;
// Tasks per thread of a loop of matrix-vector products. A product reads its weights once at the
// speed of the caches and does little with them, so a claim on the pool's shared counter costs as
// much as a step of kVectorRows rows: a task takes a share of a few steps, leaving enough tasks
// for a thread that is descheduled.
constexpr int kVectorTasksPerThread = 4;

int ceil_div(int a, int b) { return (a + b - 1) / b; }

std::size_t element_bytes(const MatrixRef& w) {
  return w.kind == MatrixRef::Kind::q8 ? 1 : w.kind == MatrixRef::Kind::f32 ? 4 : 2;
}

// Asks for rows [row0, row0 + rows) x columns [col0, col0 + cols) of W to be brought into the
// cache. Weights stream from memory once per product; without this the dequantisation waits on
// every one of a block's cache lines in turn.
void prefetch(const MatrixRef& w, int row0, int rows, int col0, int cols) {
  rows = std::min(rows, w.rows - row0);
  cols = std::min(cols, w.cols - col0);
  if (rows <= 0 || cols <= 0) return;
  const std::size_t element = element_bytes(w);
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* row = w.data + static_cast<std::size_t>(row0 + r) * w.row_bytes;
    const std::uint8_t* end = row + (static_cast<std::size_t>(col0) + cols) * element;
    for (const std::uint8_t* p = row + static_cast<std::size_t>(col0) * element; p < end; p += 64) {
      __builtin_prefetch(p, 0, 3);
    }
  }
}

// The same for the scales and biases of groups [group0, group0 + groups) of a quantised matrix,
// which lie apart from its values: their first read in a tile would wait on memory otherwise.
void prefetch_groups(const MatrixRef& w, int row0, int rows, int group0, int groups) {
  rows = std::min(rows, w.rows - row0);
  const std::size_t size = w.scale_kind == ScalarKind::f32 ? 4 : 2;
  const std::size_t begin = static_cast<std::size_t>(group0) * size;
  const std::size_t end =
      std::min(w.scale_row_bytes, begin + static_cast<std::size_t>(groups) * size);
  for (int r = 0; r < rows; ++r) {
    const std::size_t row = static_cast<std::size_t>(row0 + r) * w.scale_row_bytes;
    for (std::size_t at = begin; at < end; at += 64) {
      __builtin_prefetch(w.scales + row + at, 0, 3);
      __builtin_prefetch(w.biases + row + at, 0, 3);
    }
  }
}

// Whether the rows of a bfloat16 matrix can be read in place as 16-bit values.
bool aligned_rows(const MatrixRef& w) {
  return reinterpret_cast<std::uintptr_t>(w.data) % 2 == 0 && w.row_bytes % 2 == 0;
}

}  // namespace

MatrixEngine::MatrixEngine(ThreadPool& pool, const KernelTable& kernels)
    : pool_(pool),
      kernels_(kernels),
      scratch_(static_cast<std::size_t>(pool.size())),
      flops_(static_cast<std::size_t>(pool.size())) {
  for (auto& s : scratch_)
    s.reserve_at_least(2 * static_cast<std::size_t>(kernels.tile_rows) * kBlockK);
}

std::size_t MatrixEngine::packed_size(int rows, int cols) {
  const std::size_t panels = static_cast<std::size_t>(ceil_div(cols, kPanelWidth));
  const std::size_t k = static_cast<std::size_t>(rows + 1) / 2 * 2;
  return panels * k * kPanelWidth;
}

PackedOperand MatrixEngine::pack(const PackSource& src, AlignedBuffer<std::uint16_t>& buffer) {
  buffer.reserve_at_least(packed_size(src.rows, src.cols));
  PackedOperand x{buffer.data(),
                  static_cast<std::size_t>((src.rows + 1) / 2 * 2) * kPanelWidth,
                  src.rows,
                  src.cols,
                  ceil_div(src.cols, kPanelWidth),
                  {}};
  // Split by panels and, for few panels, by rows of K as well, so every worker gets a share.
  const int threads = pool_.size();
  const int pairs = (src.rows + 1) / 2;
  const int k_splits = std::clamp(ceil_div(2 * threads, std::max(1, x.panels)), 1, pairs);
  const int pairs_per_split = ceil_div(pairs, k_splits);
  const int tasks = x.panels * k_splits;
  pool_.run(tasks, [&](int task, int) {
    const int panel = task / k_splits;
    const int split = task % k_splits;
    const int k0 = 2 * split * pairs_per_split;
    const int k1 = std::min(2 * pairs, k0 + 2 * pairs_per_split);
    if (k0 < k1) kernels_.pack(src, k0, k1, panel, panel + 1, buffer.data(), x.panel_stride);
  });
  return x;
}

bool MatrixEngine::vector_integer(const MatrixRef& w) const {
  return kernels_.dot_rows_int8 != nullptr && integer(w);
}

float* MatrixEngine::int8_vector_groups(AlignedBuffer<std::uint16_t>& buffer, const MatrixRef& w) {
  // After the int8 values, rounded up to a cache line.
  const std::size_t offset = (static_cast<std::size_t>(w.cols) + 63) / 64 * 64;
  return reinterpret_cast<float*>(reinterpret_cast<std::uint8_t*>(buffer.data()) + offset);
}

bool MatrixEngine::integer(const MatrixRef& w) const {
  return kernels_.tile_int8 != nullptr && w.kind == MatrixRef::Kind::q8 &&
         w.group_size == kInt8Group && w.cols % kInt8Group == 0;
}

PackedOperand MatrixEngine::pack_for(const MatrixRef& w, const PackSource& src,
                                     AlignedBuffer<std::uint16_t>& buffer) {
  return integer(w) && src.rows == w.cols ? pack_int8(src, buffer) : pack(src, buffer);
}

PackedOperand MatrixEngine::pack_int8(const PackSource& src, AlignedBuffer<std::uint16_t>& buffer) {
  const int panels = ceil_div(src.cols, kPanelWidth);
  const int groups = src.rows / kInt8Group;
  const std::size_t panel_bytes = static_cast<std::size_t>(src.rows) * kPanelWidth;
  const std::size_t group_floats = static_cast<std::size_t>(panels) * groups * 2 * kPanelWidth;
  buffer.reserve_at_least((panels * panel_bytes + group_floats * sizeof(float)) / 2);
  auto* bytes = reinterpret_cast<std::int8_t*>(buffer.data());
  auto* group_data = reinterpret_cast<float*>(bytes + panels * panel_bytes);
  PackedOperand x{nullptr,  0,      src.rows,
                  src.cols, panels, Int8Panels{bytes, panel_bytes, group_data, groups}};
  // Split by panels and, for few panels, by groups as well, so every worker gets a share.
  const int splits = std::clamp(ceil_div(2 * pool_.size(), std::max(1, panels)), 1, groups);
  const int groups_per_split = ceil_div(groups, splits);
  pool_.run(panels * splits, [&](int task, int) {
    const int panel = task / splits;
    const int g0 = task % splits * groups_per_split;
    const int g1 = std::min(groups, g0 + groups_per_split);
    if (g0 < g1) {
      kernels_.pack_int8(src, g0, g1, panel, panel + 1, bytes, panel_bytes, group_data, groups);
    }
  });
  return x;
}

PackedOperand MatrixEngine::pack_serial(const PackSource& src,
                                        AlignedBuffer<std::uint16_t>& buffer) const {
  buffer.reserve_at_least(packed_size(src.rows, src.cols));
  PackedOperand x{buffer.data(),
                  static_cast<std::size_t>((src.rows + 1) / 2 * 2) * kPanelWidth,
                  src.rows,
                  src.cols,
                  ceil_div(src.cols, kPanelWidth),
                  {}};
  kernels_.pack(src, 0, (src.rows + 1) / 2 * 2, 0, x.panels, buffer.data(), x.panel_stride);
  return x;
}

void MatrixEngine::run_range(const MatrixRef& w, const PackedOperand& x, const ProductOutput& out,
                             const Range& range, int worker) {
  const int k_total = (x.rows + 1) / 2 * 2;
  const int tile_rows = kernels_.tile_rows;
  const int blocks = range.block1 - range.block0;
  const int k_blocks = ceil_div(k_total, kBlockK);
  // The tiles in order: each block of rows over all of K in turn, so that its weights are read
  // from memory as one stretch the hardware prefetchers follow, while the operand's panels fit in
  // the second-level cache; otherwise blocks of K outside and blocks of rows inside, so that each
  // block of the operand is read from memory once. Tile i's weights are dequantised into buffer
  // i % 2 during tile i - 1, and tile i + 2's raw weights are prefetched during tile i, so they
  // arrive from memory before they are converted.
  std::uint16_t* buffers[2] = {scratch_[static_cast<std::size_t>(worker)].data(),
                               scratch_[static_cast<std::size_t>(worker)].data() +
                                   static_cast<std::size_t>(tile_rows) * kBlockK};
  struct Tile {
    int row0, rows, k0, kc;
  };
  const bool rows_outside = static_cast<std::size_t>(range.panel1 - range.panel0) * k_total *
                                kPanelWidth * sizeof(std::uint16_t) <=
                            kOperandCacheBytes;
  auto tile_at = [&](int i) {
    const int k0 = (rows_outside ? i % k_blocks : i / blocks) * kBlockK;
    const int row0 = (range.block0 + (rows_outside ? i / k_blocks : i % blocks)) * tile_rows;
    return Tile{row0, std::min(tile_rows, w.rows - row0), k0, std::min(kBlockK, k_total - k0)};
  };
  // Plain bfloat16 rows are used where they lie.
  auto in_place = [&](const Tile& t) {
    return w.kind == MatrixRef::Kind::bf16 && t.rows == tile_rows && t.k0 + t.kc <= w.cols &&
           aligned_rows(w);
  };
  auto job = [&](int i) {
    const Tile t = tile_at(i);
    if (in_place(t)) return DequantizeJob{};
    return DequantizeJob{&w, t.row0, tile_rows, t.k0, t.kc, buffers[i % 2], kBlockK};
  };
  const int tiles = blocks * k_blocks;
  if (tiles <= 0) return;
  if (const DequantizeJob first = job(0); first.m) {
    kernels_.dequantize(w, first.row0, first.rows, first.col0, first.cols, first.dst, first.ld);
  }
  for (int i = 0; i < tiles; ++i) {
    const Tile t = tile_at(i);
    if (i + 2 < tiles) {
      const Tile later = tile_at(i + 2);
      prefetch(w, later.row0, tile_rows, later.k0, later.kc);
    }
    const std::uint16_t* tile_w = buffers[i % 2];
    std::size_t ldw = kBlockK;
    if (in_place(t)) {
      tile_w = reinterpret_cast<const std::uint16_t*>(w.data + t.row0 * w.row_bytes) + t.k0;
      ldw = w.row_bytes / 2;
    }
    TileOutput tile_out{out.c + static_cast<std::size_t>(t.row0) * out.ldc +
                            static_cast<std::size_t>(range.panel0) * kPanelWidth,
                        out.ldc,
                        out.bias ? out.bias + t.row0 : nullptr,
                        out.act,
                        out.residual_scale,
                        t.k0 == 0,
                        t.k0 + t.kc >= k_total};
    kernels_.tile(tile_w, ldw, t.rows,
                  x.data + static_cast<std::size_t>(range.panel0) * x.panel_stride +
                      static_cast<std::size_t>(t.k0 / 2) * 2 * kPanelWidth,
                  x.panel_stride, range.panel1 - range.panel0, t.kc / 2, tile_out,
                  i + 1 < tiles ? job(i + 1) : DequantizeJob{});
  }
}

std::uint64_t MatrixEngine::flops() const {
  std::uint64_t total = 0;
  for (const auto& c : flops_) total += c.flops;
  return total;
}

void MatrixEngine::multiply_int8(const MatrixRef& w, const PackedOperand& x,
                                 const ProductOutput& out) {
  const int tile_rows = kernels_.int8_tile_rows;
  const int tiles = ceil_div(w.rows, tile_rows);
  // The tiles dealt evenly, task t taking [t * tiles / tasks, (t + 1) * tiles / tasks): tasks of
  // a fixed size leave the last round part-full (256 tiles in tasks of 5 are 52 tasks, 3.5 a
  // thread on 15), tasks that differ by one tile at most do not.
  const int tasks = std::min(tiles, kInt8TasksPerThread * pool_.size());
  const int groups = x.int8.group_count;
  const std::size_t group_bytes = static_cast<std::size_t>(x.panels) * kInt8Group * kPanelWidth;
  const int block_groups = std::clamp(static_cast<int>(kInt8BlockBytes / group_bytes),
                                      std::min(groups, kInt8MinBlockGroups), std::max(1, groups));
  const int blocks = ceil_div(groups, block_groups);
  weight_bytes_ += w.stored_bytes();
  pool_.run(tasks, [&](int task, int) {
    const int t0 = static_cast<int>(static_cast<std::int64_t>(task) * tiles / tasks);
    const int count = static_cast<int>(static_cast<std::int64_t>(task + 1) * tiles / tasks) - t0;
    // Blocks of K outside and the task's tiles inside: the operand's block stays in the
    // second-level cache, and each weight is read once. Tile i + 2's weights are prefetched
    // during tile i.
    auto tile_at = [&](int i, int& row0, int& g0) {
      row0 = (t0 + i % count) * tile_rows;
      g0 = i / count * block_groups;
    };
    for (int i = 0; i < blocks * count; ++i) {
      int row0 = 0, g0 = 0;
      if (i + 2 < blocks * count) {
        tile_at(i + 2, row0, g0);
        prefetch(w, row0, tile_rows, g0 * kInt8Group, block_groups * kInt8Group);
        prefetch_groups(w, row0, tile_rows, g0, block_groups);
      }
      tile_at(i, row0, g0);
      const int g1 = std::min(groups, g0 + block_groups);
      const TileOutput tile_out{out.c + static_cast<std::size_t>(row0) * out.ldc,
                                out.ldc,
                                out.bias ? out.bias + row0 : nullptr,
                                out.act,
                                out.residual_scale,
                                g0 == 0,
                                g1 == groups};
      kernels_.tile_int8(w, row0, std::min(tile_rows, w.rows - row0), g0, g1, x.int8, x.panels,
                         tile_out);
    }
  });
}

void MatrixEngine::multiply(const MatrixRef& w, const PackedOperand& x, const ProductOutput& out) {
  flops_[0].flops += 2ull * w.rows * x.rows * x.cols;
  if (x.integer()) {
    multiply_int8(w, x, out);
    return;
  }
  const int threads = pool_.size();
  const int blocks = ceil_div(w.rows, kernels_.tile_rows);
  // Enough tasks to balance the load; split the columns too when W has few rows.
  const int panel_splits =
      std::clamp(ceil_div(4 * threads, std::max(1, blocks)), 1, std::max(1, x.panels / 3));
  const int block_splits = std::min(blocks, ceil_div(4 * threads, panel_splits));
  const int blocks_per_task = ceil_div(blocks, block_splits);
  const int panels_per_task = ceil_div(x.panels, panel_splits);
  const int row_tasks = ceil_div(blocks, blocks_per_task);
  // Each split of the columns reads all of W.
  weight_bytes_ +=
      w.stored_bytes() * static_cast<std::uint64_t>(ceil_div(x.panels, panels_per_task));
  pool_.run(row_tasks * panel_splits, [&](int task, int worker) {
    const int r = task / panel_splits;
    const int p = task % panel_splits;
    Range range{r * blocks_per_task, std::min(blocks, (r + 1) * blocks_per_task),
                p * panels_per_task, std::min(x.panels, (p + 1) * panels_per_task)};
    if (range.panel0 < range.panel1) run_range(w, x, out, range, worker);
  });
}

void MatrixEngine::multiply_serial(const MatrixRef& w, const PackedOperand& x,
                                   const ProductOutput& out, int worker) {
  flops_[static_cast<std::size_t>(worker)].flops += 2ull * w.rows * x.rows * x.cols;
  run_range(w, x, out, Range{0, ceil_div(w.rows, kernels_.tile_rows), 0, x.panels}, worker);
}

void MatrixEngine::multiply_vectors(std::span<const VectorProduct> products) {
  if (vectors_.size() < products.size()) vectors_.resize(products.size());
  int total_rows = 0;
  for (const VectorProduct& product : products) total_rows += product.w->rows;
  const int task_rows =
      kVectorRows *
      std::max(1, ceil_div(total_rows, kVectorRows * kVectorTasksPerThread * pool_.size()));
  std::vector<int> first_task(products.size() + 1, 0);
  for (std::size_t p = 0; p < products.size(); ++p) {
    const MatrixRef& w = *products[p].w;
    flops_[0].flops += 2ull * w.rows * w.cols;
    weight_bytes_ += w.stored_bytes();
    if (vector_integer(w)) {
      // The int8 values, then the groups' scales and sums.
      const int groups = w.cols / kInt8Group;
      vectors_[p].reserve_at_least(static_cast<std::size_t>(w.cols) / 2 + 4 * groups + 32);
      auto* x8 = reinterpret_cast<std::int8_t*>(vectors_[p].data());
      float* scales = int8_vector_groups(vectors_[p], w);
      quantize_vector_int8(products[p].x, w.cols, x8, scales, scales + groups);
    } else {
      const int pairs = (w.cols + 1) / 2;
      vectors_[p].reserve_at_least(static_cast<std::size_t>(2 * pairs));
      for (int k = 0; k < 2 * pairs; ++k) {
        vectors_[p][k] = k < w.cols ? float_to_bfloat16(products[p].x[k]) : 0;
      }
    }
    first_task[p + 1] = first_task[p] + ceil_div(w.rows, task_rows);
  }
  pool_.run(first_task.back(), [&](int task, int worker) {
    std::size_t p = 0;
    while (task >= first_task[p + 1]) ++p;
    const VectorProduct& product = products[p];
    const MatrixRef& w = *product.w;
    const int pairs = (w.cols + 1) / 2;
    const std::uint16_t* xv = vectors_[p].data();
    const int task_row0 = (task - first_task[p]) * task_rows;
    const int task_end = std::min(w.rows, task_row0 + task_rows);
    for (int row0 = task_row0; row0 < task_end; row0 += kVectorRows) {
      const int rows = std::min(kVectorRows, task_end - row0);
      if (vector_integer(w)) {
        const float* scales = int8_vector_groups(vectors_[p], w);
        kernels_.dot_rows_int8(w, row0, rows, reinterpret_cast<const std::int8_t*>(xv), scales,
                               scales + w.cols / kInt8Group, product.y + row0);
      } else if (w.kind == MatrixRef::Kind::bf16 && w.cols % 2 == 0 && aligned_rows(w)) {
        kernels_.dot_rows(reinterpret_cast<const std::uint16_t*>(w.data + row0 * w.row_bytes),
                          w.row_bytes / 2, rows, xv, pairs, product.y + row0);
      } else {
        auto& scratch = scratch_[static_cast<std::size_t>(worker)];
        const std::size_t ld = static_cast<std::size_t>(2 * pairs);
        scratch.reserve_at_least(ld * kVectorRows);
        kernels_.dequantize(w, row0, rows, 0, 2 * pairs, scratch.data(), ld);
        kernels_.dot_rows(scratch.data(), ld, rows, xv, pairs, product.y + row0);
      }
      if (product.bias) {
        for (int r = 0; r < rows; ++r) product.y[row0 + r] += product.bias[row0 + r];
      }
    }
  });
}

}  // namespace corvane::ultra_runtime
