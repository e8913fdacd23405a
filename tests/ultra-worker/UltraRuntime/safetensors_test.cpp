// The safetensors reader must hand out exactly the tensors a well-formed file holds and refuse a
// damaged file as a whole, with an error rather than a crash or an out-of-range read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "UltraRuntime/Safetensors.hpp"

namespace corvane::ultra_runtime {
namespace {

// Gives each test an empty directory of its own and two writers: write() frames a header and data
// as a well-formed file would, write_raw() stores bytes as given so that a test can break the
// framing too.
class SafetensorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes running at the same time out of each
    // other's directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("safetensors_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown may have left files under the same name, so clear them
    // first.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes a file: the header's length, the header, and `data` bytes.
  std::filesystem::path write(const std::string& header, const std::string& data,
                              const std::string& name = "model.safetensors") {
    std::string bytes(8, '\0');
    const std::uint64_t length = header.size();
    // The length is little-endian, low byte first: a header of 300 bytes gives 2c 01 and six zero
    // bytes.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(length >> (8 * i));
    bytes += header + data;
    return write_raw(bytes, name);
  }
  std::filesystem::path write_raw(const std::string& bytes, const std::string& name) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test opens it.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

  std::filesystem::path dir_;
};

TEST_F(SafetensorsTest, ReadsDtypesShapesAndBytesOfEveryTensor) {
  float f = 1.5f;
  std::string data(reinterpret_cast<const char*>(&f), 4);
  // The explicit count is needed because the literal holds a zero byte, where the one-argument
  // constructor would stop. Low byte first, 80 3f is 0x3f80 and 00 40 is 0x4000.
  data += std::string("\x80\x3f\x00\x40", 4);  // bfloat16 1.0 and 2.0
  // Offsets count from the start of the data, not of the file. The tensor without elements begins
  // and ends at 8, the end of the data, and the spaces after the closing brace belong to the
  // header's length.
  const auto path = write(
      R"({"__metadata__":{"format":"mlx"},"a":{"dtype":"F32","shape":[1],"data_offsets":[0,4]},)"
      R"("b":{"dtype":"BF16","shape":[2,1],"data_offsets":[4,8]},)"
      R"("empty":{"dtype":"U32","shape":[0,3],"data_offsets":[8,8]}}   )",
      data);
  auto file = SafetensorsFile::open(path);
  ASSERT_TRUE(file) << file.error();
  const TensorView* a = (*file)->find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->dtype, DType::f32);
  EXPECT_EQ(a->shape, (std::vector<std::int64_t>{1}));
  float read;
  std::memcpy(&read, a->data, 4);
  EXPECT_EQ(read, 1.5f);
  const TensorView* b = (*file)->find("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->dtype, DType::bf16);
  EXPECT_EQ(b->elements(), 2);
  EXPECT_EQ(b->size_bytes, 4u);
  EXPECT_EQ(std::memcmp(b->data, "\x80\x3f\x00\x40", 4), 0);
  EXPECT_EQ((*file)->find("empty")->elements(), 0);
  EXPECT_EQ((*file)->find("missing"), nullptr);
  EXPECT_EQ((*file)->tensors().size(), 3u);
}

TEST_F(SafetensorsTest, RefusesDamagedHeaders) {
  // Sixteen bytes hold each range named below except [0,32], which runs past the end.
  const std::string data(16, '\0');
  // Each entry must be refused. In the large shape, 2^32 * 2^32 is 2^64, which wraps to 0 in 64
  // bits, so an unchecked product would look like an empty tensor. In the two-tensor case, [0,8]
  // and [4,12] share bytes 4 to 7.
  const char* headers[] = {
      "not json",
      "[]",
      R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,4]},"a":{"dtype":"F32","shape":[1],"data_offsets":[4,8]}})",
      R"({"a":{"dtype":"Q4","shape":[1],"data_offsets":[0,4]}})",
      R"({"a":{"dtype":"F32","shape":[-1],"data_offsets":[0,4]}})",
      R"({"a":{"dtype":"F32","shape":[1.0],"data_offsets":[0,4]}})",
      R"({"a":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,4]}})",
      R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[4,0]}})",
      R"({"a":{"dtype":"F32","shape":[8],"data_offsets":[0,32]}})",
      R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,4]}})",
      R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0]}})",
      R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},"b":{"dtype":"F32","shape":[2],"data_offsets":[4,12]}})",
      R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,4],"extra":1}})",
      R"({"a":{"dtype":"F32","shape":[1]}})",
      R"({"a":[1,2]})",
      R"({"__metadata__":[],"a":{"dtype":"F32","shape":[1],"data_offsets":[0,4]}})",
  };
  for (const char* header : headers) {
    auto file = SafetensorsFile::open(write(header, data));
    EXPECT_FALSE(file) << header;
  }
}

TEST_F(SafetensorsTest, RefusesFilesWhoseLengthDoesNotFit) {
  const std::string valid = R"({"a":{"dtype":"U8","shape":[4],"data_offsets":[0,4]}})";
  EXPECT_FALSE(SafetensorsFile::open(write_raw("", "empty")));
  // Three bytes cannot even hold the eight-byte length.
  EXPECT_FALSE(SafetensorsFile::open(write_raw(std::string("\x10\x00\x00", 3), "short")));
  // A header length beyond the end of the file, and one of 2^64 - 1.
  EXPECT_FALSE(SafetensorsFile::open(
      write_raw(std::string("\xff\x00\x00\x00\x00\x00\x00\x00", 8) + "{}", "long")));
  // Adding 8 to this length wraps round to 7, so a bounds check that adds before it compares would
  // let it through.
  EXPECT_FALSE(SafetensorsFile::open(write_raw(std::string(8, '\xff') + "{}", "huge")));
  // The data cut short.
  EXPECT_FALSE(SafetensorsFile::open(write(valid, "abc")));
  // The same header with all four bytes opens, which shows that the refusal above comes from the
  // data's length.
  EXPECT_TRUE(SafetensorsFile::open(write(valid, "abcd")));
  EXPECT_FALSE(SafetensorsFile::open(dir_ / "absent"));
  EXPECT_FALSE(SafetensorsFile::open(dir_));
}

TEST_F(SafetensorsTest, StoreFollowsTheIndexAndRefusesShardsOutsideTheDirectory) {
  // The shard holds one tensor more than the index lists; the store must offer the listed one and
  // hide the other.
  write(
      R"({"w":{"dtype":"U8","shape":[2],"data_offsets":[0,2]},"unlisted":{"dtype":"U8","shape":[1],"data_offsets":[2,3]}})",
      "xyz", "part-1.safetensors");
  write_raw(R"({"metadata":{},"weight_map":{"w":"part-1.safetensors"}})",
            std::string(TensorStore::kIndexFile));
  auto store = TensorStore::open(dir_);
  ASSERT_TRUE(store) << store.error();
  ASSERT_NE((*store)->find("w"), nullptr);
  EXPECT_EQ((*store)->find("w")->size_bytes, 2u);
  EXPECT_EQ((*store)->find("unlisted"), nullptr);

  // The shard from above stays on disk, so "gone" fails for a tensor that the shard does not hold,
  // not for an absent file.
  const char* indexes[] = {
      R"({"weight_map":{"w":"../part-1.safetensors"}})",
      R"({"weight_map":{"w":"sub/part-1.safetensors"}})",
      R"({"weight_map":{"w":".."}})",
      R"({"weight_map":{"w":"missing.safetensors"}})",
      R"({"weight_map":{"gone":"part-1.safetensors"}})",
      R"({"weight_map":{"w":7}})",
      R"({"weight_map":[]})",
      R"({"metadata":{}})",
      "not json",
  };
  for (const char* index : indexes) {
    // Opening for output truncates, so each index fully replaces the one before.
    write_raw(index, std::string(TensorStore::kIndexFile));
    EXPECT_FALSE(TensorStore::open(dir_)) << index;
  }
  // With the index removed, the directory holds only part-1.safetensors, and that name alone must
  // not be enough to open a store.
  std::filesystem::remove(dir_ / std::string(TensorStore::kIndexFile));
  EXPECT_FALSE(TensorStore::open(dir_));
}

}  // namespace
}  // namespace corvane::ultra_runtime
