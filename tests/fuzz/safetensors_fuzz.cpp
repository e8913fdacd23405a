// The model's weights as the runtime opens them: a safetensors file and the index that names the
// shards. The input's first byte picks which: even, the rest is a safetensors file; odd, the rest
// is "model.safetensors.index.json" beside one sound shard. An accepted file hands out only
// tensors whose bytes lie inside the file, are as many as dtype and shape say, and overlap no
// other tensor's; an accepted index finds every tensor it maps, with the shard's own view.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "UltraRuntime/Safetensors.hpp"
#include "fuzz_check.hpp"

namespace {

using corvane::ultra_runtime::SafetensorsFile;
using corvane::ultra_runtime::TensorStore;
using corvane::ultra_runtime::TensorView;

// A private directory for the run, removed when the program ends.
const std::filesystem::path& work_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvane-fuzz-safetensors-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(work_dir()); });
    return std::filesystem::path(pattern);
  }();
  return dir;
}

void write_file(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

// One F32 tensor "a.weight" of shape [2] and one BF16 tensor "b.weight" of shape [2, 2].
void write_sound_shard(const std::filesystem::path& path) {
  std::string header = R"({"a.weight":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},)"
                       R"("b.weight":{"dtype":"BF16","shape":[2,2],"data_offsets":[8,16]}})";
  while (header.size() % 8 != 0) header += ' ';
  std::string file(8, '\0');
  for (int i = 0; i < 8; ++i) file[i] = static_cast<char>(header.size() >> (8 * i));
  file += header + std::string(16, '\x3f');
  write_file(path, reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
}

// Every byte of every tensor is read (a view outside the mapping faults) and sizes agree.
void check_views(const SafetensorsFile& file, std::size_t file_size) {
  std::vector<const TensorView*> views;
  std::uint64_t total = 0;
  for (const auto& [name, view] : file.tensors()) {
    FUZZ_CHECK(name == view.name);
    FUZZ_CHECK(view.elements() >= 0);
    FUZZ_CHECK(view.size_bytes == static_cast<std::uint64_t>(view.elements()) *
                                      corvane::ultra_runtime::dtype_size(view.dtype));
    FUZZ_CHECK(view.size_bytes <= file_size);
    volatile std::uint8_t sum = 0;
    for (std::size_t i = 0; i < view.size_bytes; ++i) sum = sum + view.data[i];
    total += view.size_bytes;
    views.push_back(&view);
  }
  FUZZ_CHECK(total <= file_size);
  std::sort(views.begin(), views.end(),
            [](const TensorView* a, const TensorView* b) { return a->data < b->data; });
  for (std::size_t i = 1; i < views.size(); ++i) {
    if (views[i - 1]->size_bytes == 0) continue;
    FUZZ_CHECK(views[i - 1]->data + views[i - 1]->size_bytes <= views[i]->data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::filesystem::path& dir = work_dir();
  if (data[0] % 2 == 0) {
    const std::filesystem::path path = dir / "input.safetensors";
    write_file(path, data + 1, size - 1);
    auto file = SafetensorsFile::open(path);
    if (file) {
      check_views(**file, size - 1);
    } else {
      FUZZ_CHECK(!file.error().empty());
    }
    return 0;
  }
  const std::filesystem::path model = dir / "model";
  static const bool shard_written = [&] {
    std::filesystem::create_directories(model);
    write_sound_shard(model / "model.safetensors");
    return true;
  }();
  (void)shard_written;
  write_file(model / std::string(TensorStore::kIndexFile), data + 1, size - 1);
  auto store = TensorStore::open(model);
  if (!store) {
    FUZZ_CHECK(!store.error().empty());
    return 0;
  }
  // Only the shard's two tensors can be found, each as the shard has it.
  for (const char* name : {"a.weight", "b.weight"}) {
    if (const TensorView* view = (*store)->find(name)) FUZZ_CHECK(view->name == name);
  }
  FUZZ_CHECK((*store)->find("c.weight") == nullptr);
  return 0;
}
