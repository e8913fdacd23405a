/*
 * Maps weight files into memory and hands out checked views of their tensors. `TensorStore::open`
 * reads the index, opens each shard once through `SafetensorsFile::open` and resolves the indexed
 * names to views. Opening a shard validates its header, runs `parse_entry` on the tensor entries
 * and then compares their byte ranges with one another. Views point into the mapping, which the
 * file object owns and the store keeps alive, so no view may be used after its store is gone.
 */
#include "Safetensors.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "base/json_reader.hpp"
#include "base/regular_file.hpp"

namespace corvane::ultra_runtime {
namespace {

struct DTypeInfo {
  std::string_view name;
  DType dtype;
  std::size_t size;
};

// Serves lookups in both directions, by name and by type, with the size in bytes per element. A
// type missing here makes a file that uses it fail to load.
constexpr DTypeInfo kDTypes[] = {
    {"BOOL", DType::boolean, 1},    {"U8", DType::u8, 1},           {"I8", DType::i8, 1},
    {"F8_E5M2", DType::f8_e5m2, 1}, {"F8_E4M3", DType::f8_e4m3, 1}, {"I16", DType::i16, 2},
    {"U16", DType::u16, 2},         {"F16", DType::f16, 2},         {"BF16", DType::bf16, 2},
    {"I32", DType::i32, 4},         {"U32", DType::u32, 4},         {"F32", DType::f32, 4},
    {"F64", DType::f64, 8},         {"I64", DType::i64, 8},         {"U64", DType::u64, 8},
};

const DTypeInfo* dtype_by_name(std::string_view name) {
  for (const auto& info : kDTypes) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

// Assembles the value from the highest byte down, so neither the host's byte order nor the
// pointer's alignment matters. Bytes 10 01 followed by six zeros (hex) give 0x110, or 272.
std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// Reads errno, so call it before anything else can overwrite the failing call's value.
std::string system_error(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// The unsigned integer value of a JSON number written as a plain non-negative integer.
bool json_uint(const json::Value& value, std::uint64_t& out) {
  // A value such as -1 or 2.0 is held as a signed or floating-point number and fails this test.
  if (!value.is_number_unsigned()) return false;
  out = value.get<std::uint64_t>();
  return true;
}

// Checks one header entry and fills the view's dtype, shape and byte count. `begin` is relative to
// the data area; the caller turns it into a pointer and sets the name. On an error the view may be
// partly filled and must be discarded.
expected<void, std::string> parse_entry(const std::string& name, const json::Value& entry,
                                        std::uint64_t data_size, TensorView& view,
                                        std::uint64_t& begin) {
  auto fail = [&](std::string_view why) {
    return unexpected("tensor \"" + name + "\": " + std::string(why));
  };
  if (!entry.is_object() || entry.size() != 3) {
    return fail("entry is not an object of dtype, shape and data_offsets");
  }
  const auto dtype = json::get_string(entry, "dtype");
  const auto shape = entry.find("shape");
  const auto offsets = entry.find("data_offsets");
  if (!dtype || shape == entry.end() || offsets == entry.end()) {
    return fail("entry is not an object of dtype, shape and data_offsets");
  }
  const DTypeInfo* info = dtype_by_name(*dtype);
  if (!info) return fail("unknown dtype \"" + *dtype + "\"");
  if (!shape->is_array() || shape->size() > 8) return fail("shape is not an array of sizes");
  // Starting at 1 makes an empty shape a scalar with one element.
  std::uint64_t elements = 1;
  view.shape.clear();
  for (const auto& dim : *shape) {
    std::uint64_t size = 0;
    // The upper bound keeps the cast to a signed size below from turning negative.
    if (!json_uint(dim, size) || size > static_cast<std::uint64_t>(INT64_MAX)) {
      return fail("shape holds something other than a size");
    }
    // Tests by division before multiplying, since the product itself could wrap. With 2^40
    // elements so far and a size of 2^30, the quotient is 2^34 - 1, which is smaller than 2^40, so
    // the shape is refused. A size of 0 skips the test to avoid dividing by zero.
    if (size != 0 && elements > std::numeric_limits<std::uint64_t>::max() / size) {
      return fail("shape overflows");
    }
    elements *= size;
    view.shape.push_back(static_cast<std::int64_t>(size));
  }
  if (elements > std::numeric_limits<std::uint64_t>::max() / info->size) {
    return fail("shape overflows");
  }
  const std::uint64_t bytes = elements * info->size;
  std::uint64_t first = 0, last = 0;
  if (!offsets->is_array() || offsets->size() != 2 || !json_uint((*offsets)[0], first) ||
      !json_uint((*offsets)[1], last)) {
    return fail("data_offsets is not a pair of offsets");
  }
  // Must come before the subtraction below, which would wrap if the offsets were reversed. For F32
  // with shape [2, 3] the byte count is 24, so offsets [100, 124] pass both checks when the data
  // area has at least 124 bytes.
  if (first > last || last > data_size) return fail("data_offsets lie outside the data");
  if (last - first != bytes) return fail("data_offsets do not match dtype and shape");
  view.dtype = info->dtype;
  view.size_bytes = static_cast<std::size_t>(bytes);
  begin = first;
  return {};
}

}  // namespace

std::string_view dtype_name(DType dtype) {
  for (const auto& info : kDTypes) {
    if (info.dtype == dtype) return info.name;
  }
  return "?";
}

std::size_t dtype_size(DType dtype) {
  for (const auto& info : kDTypes) {
    if (info.dtype == dtype) return info.size;
  }
  return 0;
}

void release_pages(const TensorView& view) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // Rounds the start up and the end down, so pages shared with neighbouring tensors stay resident.
  // With 4096-byte pages, 10000 bytes at address 5000 release just 8192 to 12288; a tensor that
  // covers no whole page releases nothing.
  const auto begin = (reinterpret_cast<std::uintptr_t>(view.data) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(view.data) + view.size_bytes) / page * page;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

std::int64_t TensorView::elements() const {
  std::int64_t n = 1;
  for (auto d : shape) n *= d;
  return n;
}

SafetensorsFile::~SafetensorsFile() {
  if (mapping_) munmap(mapping_, mapping_size_);
}

expected<std::unique_ptr<SafetensorsFile>, std::string> SafetensorsFile::open(
    const std::filesystem::path& path) {
  // Without blocking: a FIFO in the file's place must fail at once, not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return unexpected(system_error("cannot open", path));
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const std::string error = system_error("cannot stat", path);
    close(fd);
    return unexpected(error);
  }
  // Done before the size is used, because st_size describes the contents only for a regular file.
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return unexpected(path.string() + " is not a regular file");
  }
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  // Guarantees that the length field can be read and that `file_size - 8` below does not wrap.
  if (file_size < 8) {
    close(fd);
    return unexpected(path.string() + " is too short for a safetensors header");
  }
  void* mapping = mmap(nullptr, file_size, PROT_READ, MAP_PRIVATE, fd, 0);
  // Saved because close may change errno. The mapping stays valid after the descriptor is closed.
  const int map_errno = errno;
  close(fd);
  if (mapping == MAP_FAILED) {
    errno = map_errno;
    return unexpected(system_error("cannot map", path));
  }
  std::unique_ptr<SafetensorsFile> file(new SafetensorsFile());
  // Handing the mapping to the object at once means every error return below unmaps it through the
  // destructor.
  file->mapping_ = mapping;
  file->mapping_size_ = file_size;
  const auto* bytes = static_cast<const std::uint8_t*>(mapping);

  const auto header_size = load_le64(bytes);
  // Subtracts from the file size rather than adding to the header length, which comes from the
  // file and could wrap.
  if (header_size == 0 || header_size > kMaxHeaderBytes || header_size > file_size - 8) {
    return unexpected(path.string() + ": header length " + std::to_string(header_size) +
                      " does not fit the file");
  }
  const std::string_view header_text(reinterpret_cast<const char*>(bytes + 8), header_size);
  auto header = json::parse_strict(header_text);
  if (!header) return unexpected(path.string() + ": header is not JSON: " + header.error());
  if (!header->is_object()) return unexpected(path.string() + ": header is not a JSON object");

  // A 1000-byte file with a 200-byte header has 792 data bytes, starting at offset 208.
  const std::uint64_t data_size = file_size - 8 - header_size;
  const std::uint8_t* data = bytes + 8 + header_size;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const auto& [name, entry] : header->items()) {
    if (name == "__metadata__") {
      if (!entry.is_object()) return unexpected(path.string() + ": __metadata__ is not an object");
      continue;
    }
    TensorView view{};
    std::uint64_t begin = 0;
    if (auto ok = parse_entry(name, entry, data_size, view, begin); !ok) {
      return unexpected(path.string() + ": " + ok.error());
    }
    view.data = data + begin;
    // Empty tensors are left out: they occupy no bytes, yet one placed inside another tensor's
    // range would look like an overlap.
    if (view.size_bytes > 0) ranges.emplace_back(begin, begin + view.size_bytes);
    auto [it, inserted] = file->tensors_.emplace(name, std::move(view));
    // The name must view the map's own key, because the parsed header is destroyed on return. Map
    // nodes do not move, so the view stays valid.
    it->second.name = it->first;
  }
  // Once sorted by start, any overlap shows up between some pair of neighbours. Ranges 0-24 and
  // 24-32 merely touch and pass; 0-24 and 16-32 are refused. Gaps are allowed.
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].first < ranges[i - 1].second) {
      return unexpected(path.string() + ": two tensors share bytes");
    }
  }
  return file;
}

const TensorView* SafetensorsFile::find(std::string_view name) const {
  auto it = tensors_.find(name);
  return it == tensors_.end() ? nullptr : &it->second;
}

namespace {

// A shard name must be a plain file name inside the model directory.
bool plain_file_name(const std::string& name) {
  // A slash could lead out of the directory, and an absolute path would replace it when joined. A
  // NUL would cut the name short when it is passed to the system as a C string.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

expected<std::unique_ptr<TensorStore>, std::string> TensorStore::open(
    const std::filesystem::path& dir) {
  auto text = files::read_regular_file(dir / std::string(kIndexFile), 64u << 20);
  if (!text) return unexpected(text.error());
  auto index = json::parse_strict(*text);
  if (!index) return unexpected(std::string(kIndexFile) + " is not JSON: " + index.error());
  // An index that is not an object yields the end iterator, so the next test covers both failures.
  const auto map = index->is_object() ? index->find("weight_map") : index->end();
  if (map == index->end() || !map->is_object()) {
    return unexpected(std::string(kIndexFile) + " has no weight_map object");
  }
  std::unique_ptr<TensorStore> store(new TensorStore());
  // Maps shard names to files already open, so a shard named by many tensors is mapped once. The
  // pointers do not own; `shards_` does, and its growth moves the unique_ptrs but not the files.
  std::map<std::string, SafetensorsFile*> opened;
  for (const auto& [tensor, shard] : map->items()) {
    // The type test comes first because get<std::string> throws on a value that is not a string.
    if (!shard.is_string() || !plain_file_name(shard.get<std::string>())) {
      return unexpected(std::string(kIndexFile) + ": tensor \"" + tensor +
                        "\" maps to something other than a file name");
    }
    const std::string file_name = shard.get<std::string>();
    auto it = opened.find(file_name);
    if (it == opened.end()) {
      auto file = SafetensorsFile::open(dir / file_name);
      if (!file) return unexpected(file.error());
      // Takes the raw pointer before the next line moves ownership into the store.
      it = opened.emplace(file_name, file->get()).first;
      store->shards_.push_back(std::move(*file));
    }
    const TensorView* view = it->second->find(tensor);
    if (!view) {
      return unexpected(std::string(kIndexFile) + ": tensor \"" + tensor + "\" is not in " +
                        file_name);
    }
    // Stores a pointer into the shard's own tensor map. Tensors that a shard holds but the index
    // omits stay unreachable through the store.
    store->index_.emplace(tensor, view);
  }
  return store;
}

const TensorView* TensorStore::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

}  // namespace corvane::ultra_runtime
