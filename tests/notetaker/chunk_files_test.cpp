// Chunk files: the names and validity rules as tables, the sample conversion, the WAV byte for
// byte, the sidecar's form and its strict reader, the two WAV readers and the removal.
#include "notetaker/chunk_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "../support/temp_dir.hpp"

namespace corvane::notetaker {
namespace {

// Used as the chunk's id, in its file name and in the expected sidecar text, which have to agree.
const char* kId = "0193f0a2-7b1c-7d3e-8f00-123456789abc";

// A chunk that passes the validity check, with the longest span allowed: 75000 - 60000 = 15000.
// Tests change one thing at a time from here, so a refusal points at that change.
PendingNotetakerChunk valid_chunk() {
  return PendingNotetakerChunk{
      kId, "note-1", NotetakerSource::microphone, 60000, 75000, std::string(kId) + ".wav", "en-US"};
}

// Reads the file without newline conversion. A file that cannot be opened gives an empty string,
// the same as an empty file.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Opening for output drops the old content, so tests can reuse one name. The stream closes on
// return, so the bytes are written out before the code under test opens the file.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The suffix counts towards the length: 95 letters plus ".wav" make 99 bytes, which pass, and one
// more is refused. Single dots and hyphens are allowed, while two dots in a row, slashes, blanks,
// underscores, non-ASCII letters and an upper-case suffix are not.
TEST(ChunkNames, SafeFileNames) {
  const std::pair<std::string, bool> table[] = {
      {"a.wav", true},
      {".wav", true},
      {std::string(95, 'a') + ".wav", true},   // 99 bytes
      {std::string(96, 'a') + ".wav", false},  // 100 bytes
      {"wav", false},
      {"a..wav", false},
      {"a/b.wav", false},
      {"a b.wav", false},
      {"a.WAV", false},
      {"a.json", false},
      {"a_b.wav", false},
      {"\xc3\xa9.wav", false},
      {"x.y-z.wav", true},
  };
  for (const auto& [name, safe] : table) EXPECT_EQ(is_safe_chunk_file_name(name), safe) << name;
}

TEST(ChunkNames, Validity) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*change)(PendingNotetakerChunk&);
    bool valid;
  };
  const Case cases[] = {
      {"as made", [](PendingNotetakerChunk&) {}, true},
      {"span 15000", [](PendingNotetakerChunk& c) { c.end_ms = c.start_ms + 15000; }, true},
      {"span 15001", [](PendingNotetakerChunk& c) { c.end_ms = c.start_ms + 15001; }, false},
      {"empty span", [](PendingNotetakerChunk& c) { c.end_ms = c.start_ms; }, false},
      {"end before start", [](PendingNotetakerChunk& c) { c.end_ms = c.start_ms - 1; }, false},
      {"end at int64 max",
       [](PendingNotetakerChunk& c) {
         // The times are unsigned, yet the largest end allowed is the largest signed 64-bit value.
         // The next case goes one above it and is refused. The start stays 10 below in both, so
         // the span cannot be the reason.
         c.end_ms = std::numeric_limits<std::int64_t>::max();
         c.start_ms = c.end_ms - 10;
       },
       true},
      {"end past int64 max",
       [](PendingNotetakerChunk& c) {
         c.end_ms = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
         c.start_ms = c.end_ms - 10;
       },
       false},
      {"gap source", [](PendingNotetakerChunk& c) { c.source = NotetakerSource::gap; }, false},
      {"system audio", [](PendingNotetakerChunk& c) { c.source = NotetakerSource::system_audio; },
       true},
      {"locale 128", [](PendingNotetakerChunk& c) { c.locale = std::string(128, 'x'); }, true},
      {"locale 129", [](PendingNotetakerChunk& c) { c.locale = std::string(129, 'x'); }, false},
      {"empty locale", [](PendingNotetakerChunk& c) { c.locale.clear(); }, false},
      {"path of another id", [](PendingNotetakerChunk& c) { c.path = "other.wav"; }, false},
      {"bare .wav",
       [](PendingNotetakerChunk& c) {
         // The name ".wav" passes the file name check and equals the empty id plus the suffix, so
         // the empty id itself has to be refused.
         c.id.clear();
         c.path = ".wav";
       },
       false},
      {"id with a dot",
       [](PendingNotetakerChunk& c) {
         // Here too the file name is acceptable and matches the id. The dot is allowed in a name
         // but not in an id.
         c.id = "a.b";
         c.path = "a.b.wav";
       },
       false},
  };
  for (const Case& k : cases) {
    // Each case starts from a fresh chunk, so changes do not add up from row to row.
    PendingNotetakerChunk chunk = valid_chunk();
    k.change(chunk);
    EXPECT_EQ(pending_chunk_is_valid(chunk), k.valid) << k.what;
  }
}

// The sidecar stands beside the WAV with the suffix exchanged. The name is checked first, so a
// path that would lead out of the directory is an error and not a sidecar path.
TEST(ChunkNames, SidecarPath) {
  auto path = chunk_sidecar_path("/d", "abc.wav");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, std::filesystem::path("/d/abc.json"));
  EXPECT_EQ(chunk_sidecar_path("/d", "../x.wav").error(), NotetakerError::storage);
  EXPECT_EQ(chunk_sidecar_path("/d", "x.json").error(), NotetakerError::storage);
}

// The scale is 32767 in both directions, so -1.0 gives -32767 and -32768 is not used. Halves round
// away from zero: 0.5 becomes 1 and -0.5 becomes -1, while 0.25 becomes 0. Infinities clamp like
// other values out of range, and NaN becomes silence.
TEST(ChunkSamples, ConversionClampsRoundsAndMapsNaN) {
  const std::pair<float, std::int16_t> table[] = {
      {0.0f, 0},
      {1.0f, 32767},
      {1.5f, 32767},
      {-1.0f, -32767},
      {-7.0f, -32767},
      {0.5f / 32767.0f, 1},
      {-0.5f / 32767.0f, -1},
      {0.25f / 32767.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 32767},
      {-std::numeric_limits<float>::infinity(), -32767},
  };
  for (const auto& [in, out] : table) EXPECT_EQ(chunk_sample(in), out) << in;
}

TEST(ChunkFiles, WavIsTheGoldenBytes) {
  corvane::testing::TempDir dir;
  const auto wav = dir / "c.wav";
  // The four samples cover silence, both ends of the range and a value that has to be rounded.
  ASSERT_TRUE(write_chunk_wav(wav, std::vector<float>{0.0f, 1.0f, -1.0f, 0.5f}));
  const std::string expected = std::string("RIFF") + std::string("\x2c\x00\x00\x00", 4) + "WAVE" +
                               "fmt " + std::string("\x10\x00\x00\x00\x01\x00\x01\x00", 8) +
                               std::string("\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00", 12) +
                               "data" + std::string("\x08\x00\x00\x00", 4) +
                               std::string("\x00\x00\xff\x7f\x01\x80\x00\x40", 8);
  // The whole file is compared, so a change in the header, the byte order or the rounding shows up
  // here.
  EXPECT_EQ(read_bytes(wav), expected);
  struct stat st {};
  ASSERT_EQ(::stat(wav.c_str(), &st), 0);
  // The mask leaves only the permission bits: the owner may read and write, nobody else may do
  // anything.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto back = read_chunk_samples(wav);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 4u);
  EXPECT_FLOAT_EQ((*back)[1], 1.0f);
  EXPECT_FLOAT_EQ((*back)[2], -1.0f);
  // 0.5 times 32767 is 16383.5, stored as 16384. Reading divides by 32767 again, so the value
  // comes back slightly above 0.5.
  EXPECT_FLOAT_EQ((*back)[3], 16384.0f / 32767.0f);
  // The recovery also runs over files that are in order, so it must recognise them and not rewrite
  // them.
  EXPECT_EQ(recover_chunk_wav(wav), ChunkWavState::complete);
  EXPECT_EQ(read_bytes(wav).size(), 44u + 8u) << "a complete WAV is left as it is";
}

TEST(ChunkFiles, SidecarIsWrittenCompactAndReadBack) {
  corvane::testing::TempDir dir;
  const auto audio = dir / "notetaker-audio";
  PendingNotetakerChunk chunk = valid_chunk();
  // The quotation marks force the writer to escape and the reader to undo it.
  chunk.locale = "de-\"DE\"";
  auto sidecar = chunk_sidecar_path(audio, chunk.path);
  ASSERT_TRUE(sidecar);
  // The test never creates the audio directory itself; the writer has to, with the owner-only mode
  // checked at the end.
  ASSERT_TRUE(write_chunk_sidecar(audio, chunk, *sidecar));
  // Key order and the lack of white space are fixed by this comparison, and the times are written
  // as plain integers.
  EXPECT_EQ(read_bytes(*sidecar), std::string(R"({"id":")") + kId +
                                      R"(","note_id":"note-1","source":"microphone",)" +
                                      R"("start_ms":60000,"end_ms":75000,"path":")" + kId +
                                      R"(.wav","locale":"de-\"DE\""})");
  auto back = read_chunk_sidecar(*sidecar);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, chunk);
  // Only the sidecar is left: no temporary file.
  int files = 0;
  // Counts whatever is in the directory, so a leftover under any name would make the count 2.
  for (const auto& entry : std::filesystem::directory_iterator(audio)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
  struct stat st {};
  ASSERT_EQ(::stat(audio.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ChunkFiles, SidecarReaderIsStrict) {
  corvane::testing::TempDir dir;
  // All required keys except the id, so that the cases can leave the id out, repeat it or give it
  // another type.
  const std::string body =
      R"("note_id":"n","source":"system_audio","start_ms":0,"end_ms":10,"path":"a.wav","locale":"en-US")";
  struct Case {
    const char* what;
    std::string text;
    bool reads;
  };
  // Unknown keys and trailing white space are accepted, while a repeated or missing key is not.
  // Times must be unsigned integers of 64 bits: 0.0, -1 and 18446744073709551616, which is 2 to
  // the power 64, all fail. The gap source with an empty span reads well here although
  // pending_chunk_is_valid refuses a gap, so a successful read does not replace that check.
  const Case cases[] = {
      {"plain", "{\"id\":\"a\"," + body + "}", true},
      {"an extra key", "{\"id\":\"a\",\"x\":[1,{\"y\":2}]," + body + "}", true},
      {"white space after", "{\"id\":\"a\"," + body + "}\n \t", true},
      {"gap source reads",
       R"({"id":"a","note_id":"n","source":"gap","start_ms":0,"end_ms":0,)"
       R"("path":"a.wav","locale":"x"})",
       true},
      {"a second id", "{\"id\":\"a\",\"id\":\"b\"," + body + "}", false},
      {"a missing key", "{" + body + "}", false},
      {"float time",
       R"({"id":"a","note_id":"n","source":"microphone","start_ms":0.0,"end_ms":10,)"
       R"("path":"a.wav","locale":"x"})",
       false},
      {"negative time",
       R"({"id":"a","note_id":"n","source":"microphone","start_ms":-1,"end_ms":10,)"
       R"("path":"a.wav","locale":"x"})",
       false},
      {"time past 64 bits",
       R"({"id":"a","note_id":"n","source":"microphone","start_ms":18446744073709551616,)"
       R"("end_ms":10,"path":"a.wav","locale":"x"})",
       false},
      {"unknown source",
       R"({"id":"a","note_id":"n","source":"speaker","start_ms":0,"end_ms":10,)"
       R"("path":"a.wav","locale":"x"})",
       false},
      {"id not a string", "{\"id\":1," + body + "}", false},
      {"trailing bytes", "{\"id\":\"a\"," + body + "}x", false},
      {"an array", "[]", false},
      {"torn", "{\"id\":\"a\",\"note_id\":\"n", false},
  };
  for (const Case& k : cases) {
    write_bytes(dir / "s.json", k.text);
    auto read = read_chunk_sidecar(dir / "s.json");
    EXPECT_EQ(static_cast<bool>(read), k.reads) << k.what;
    // Refused content gives the same storage error whatever was wrong with it.
    if (!read) {
      EXPECT_EQ(read.error(), NotetakerError::storage);
    }
  }
  // Without its padding this text would be read, and white space at the end is allowed, so the
  // refusal is due to the file's size.
  write_bytes(dir / "big.json", "{\"id\":\"a\"," + body + "}" + std::string(4096, ' '));
  EXPECT_FALSE(read_chunk_sidecar(dir / "big.json"));
  // A directory under the sidecar's name has to end in an error as well.
  std::filesystem::create_directory(dir / "dir.json");
  EXPECT_FALSE(read_chunk_sidecar(dir / "dir.json"));
  // The target is a sidecar that reads well on its own, so the link is the one reason left for the
  // refusal.
  write_bytes(dir / "target.json", "{\"id\":\"a\"," + body + "}");
  std::filesystem::create_symlink(dir / "target.json", dir / "link.json");
  EXPECT_FALSE(read_chunk_sidecar(dir / "link.json")) << "a link is never followed";
}

// A WAV header for the given format with `data_bytes` of data following (zeros).
std::string wav_with(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                     std::uint32_t data_bytes, std::uint32_t written_bytes) {
  // Starts from the writer's own header for zero samples and overwrites four fields in place. The
  // other fields keep their values, even where they no longer match the new format.
  std::string h = chunk_wav_header(0);
  // Both helpers store the low byte first, as WAV requires: 44100 is AC44 in hex, so 44 is written
  // before AC.
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    h[at] = static_cast<char>(v & 0xFF);
    h[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put16(22, channels);
  put32(24, rate);
  put16(34, bits);
  put32(40, data_bytes);
  // The size in the header and the number of bytes that follow are separate arguments, so a file
  // can declare data that it does not hold.
  return h + std::string(written_bytes, '\0');
}

TEST(ChunkFiles, TheTwoReadersAcceptDifferentFiles) {
  corvane::testing::TempDir dir;
  using S = ChunkWavState;
  struct Case {
    const char* what;
    std::string bytes;
    bool transcribable;
    ChunkWavState recovered;
  };
  // A sample takes two bytes, so 240,000 samples are 480,000 bytes and one more is too many for
  // both readers. They differ elsewhere: an 8-bit file can be transcribed but counts as damaged
  // for the recovery, and a file with no samples reads well but has no audio to recover. A header
  // cut short is no_audio when its bytes match our own header, and damaged when they already show
  // another format.
  const Case cases[] = {
      {"zero samples", wav_with(1, 16000, 16, 0, 0), true, S::no_audio},
      {"one sample", wav_with(1, 16000, 16, 2, 2), true, S::complete},
      {"240000 samples", wav_with(1, 16000, 16, 480000, 480000), true, S::complete},
      {"240001 samples", wav_with(1, 16000, 16, 480002, 480002), false, S::damaged},
      {"stereo", wav_with(2, 16000, 16, 4, 4), false, S::damaged},
      {"44100 Hz", wav_with(1, 44100, 16, 2, 2), false, S::damaged},
      {"8-bit", wav_with(1, 16000, 8, 2, 2), true, S::damaged},
      {"not RIFF", "RIFX" + wav_with(1, 16000, 16, 2, 2).substr(4), false, S::damaged},
      {"another writer's header cut short", wav_with(2, 16000, 16, 2, 2).substr(0, 30), false,
       S::damaged},
      {"our header cut short", wav_with(1, 16000, 16, 2, 2).substr(0, 20), false, S::no_audio},
      {"an empty file", "", false, S::no_audio},
  };
  for (const Case& k : cases) {
    write_bytes(dir / "w.wav", k.bytes);
    // The transcription reader runs before the recovery, because the recovery is allowed to change
    // the file.
    EXPECT_EQ(static_cast<bool>(read_chunk_samples(dir / "w.wav")), k.transcribable) << k.what;
    EXPECT_EQ(recover_chunk_wav(dir / "w.wav"), k.recovered) << k.what;
    EXPECT_EQ(read_bytes(dir / "w.wav"), k.bytes) << k.what << ": only a torn WAV is changed";
  }
  // The same missing file gives a speech error from one reader and the damaged state from the
  // other.
  EXPECT_EQ(read_chunk_samples(dir / "missing.wav").error(), NotetakerError::speech_failed);
  EXPECT_EQ(recover_chunk_wav(dir / "missing.wav"), S::damaged);
  // The header declares two bytes and they are appended by hand. In 8-bit WAV 128 is silence, so
  // 128 gives 0 and 255 gives 127. The divisor is still 32767, which leaves 8-bit sound very
  // quiet.
  write_bytes(dir / "e.wav", wav_with(1, 16000, 8, 2, 0) + std::string("\x80\xff", 2));
  auto eight = read_chunk_samples(dir / "e.wav");
  ASSERT_TRUE(eight);
  EXPECT_EQ(*eight, (std::vector<float>{0.0f, 127.0f / 32767.0f}));
}

// A WAV torn by a crash (its sizes never written) or cut short keeps the samples it holds: the
// recovery sets its sizes to them, so that a transcription reads them instead of nothing.
TEST(ChunkFiles, RecoveryMendsATornWavToTheSamplesItHolds) {
  corvane::testing::TempDir dir;
  auto sample_bytes = [](std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes += std::string("\x00\x40", 2);  // 16384
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t samples_kept;
  };
  // The file's length decides, not the size in the header. Three samples and a stray byte are 7
  // bytes, so 3 samples stay and the odd byte goes. A header that declares 100 samples over 100
  // bytes of data is corrected to 50.
  const Case cases[] = {
      {"sizes still 0", chunk_wav_header(0) + sample_bytes(1600), 1600},
      {"sizes still 0, the last sample half written",
       chunk_wav_header(0) + sample_bytes(3) + "\x01", 3},
      {"cut short after its sizes", chunk_wav_header(100) + sample_bytes(50), 50},
      {"one sample", chunk_wav_header(0) + sample_bytes(1), 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    write_bytes(dir / "w.wav", k.bytes);
    ASSERT_EQ(recover_chunk_wav(dir / "w.wav"), ChunkWavState::complete);
    // The mended file must equal one written properly with that many samples, so both the sizes
    // and the cut at the end are checked.
    EXPECT_EQ(read_bytes(dir / "w.wav"),
              chunk_wav_header(k.samples_kept) + sample_bytes(k.samples_kept));
    auto samples = read_chunk_samples(dir / "w.wav");
    ASSERT_TRUE(samples);
    EXPECT_EQ(*samples, std::vector<float>(k.samples_kept, 16384.0f / 32767.0f));
    // After mending, the file counts as an ordinary complete WAV, so running the recovery again is
    // harmless.
    EXPECT_EQ(recover_chunk_wav(dir / "w.wav"), ChunkWavState::complete) << "mended once";
  }
  // More samples than a chunk holds is not a torn chunk: nothing is changed.
  const std::string too_long = chunk_wav_header(0) + sample_bytes(kMaxChunkSamples + 1);
  write_bytes(dir / "w.wav", too_long);
  EXPECT_EQ(recover_chunk_wav(dir / "w.wav"), ChunkWavState::damaged);
  EXPECT_EQ(read_bytes(dir / "w.wav"), too_long);
}

TEST(ChunkFiles, RemovalCountsMissingFilesAsRemoved) {
  corvane::testing::TempDir dir;
  write_bytes(dir / "a.json", "{}");
  ASSERT_TRUE(remove_chunk_files(dir.path(), "a.wav"));  // the WAV was deleted by hand
  EXPECT_FALSE(std::filesystem::exists(dir / "a.json"));
  // Both files are gone now and the call still succeeds, so a removal can be repeated.
  ASSERT_TRUE(remove_chunk_files(dir.path(), "a.wav"));
  // The name is checked here as well, before anything is removed.
  EXPECT_EQ(remove_chunk_files(dir.path(), "../a.wav").error(), NotetakerError::storage);
  std::filesystem::create_directory(dir / "b.wav");
  // The file inside keeps the directory from being removed, which makes the removal of the WAV
  // fail.
  write_bytes(dir / "b.wav" / "x", "");
  write_bytes(dir / "b.json", "{}");
  EXPECT_EQ(remove_chunk_files(dir.path(), "b.wav").error(), NotetakerError::audio_cleanup_failed);
  // The WAV goes first and a failure there ends the removal, so the sidecar remains beside the
  // audio it describes.
  EXPECT_TRUE(std::filesystem::exists(dir / "b.json")) << "the sidecar is not tried";
  write_bytes(dir / "c.wav", "");
  write_bytes(dir / "c.json", "{}");
  // The set-aside copy has the sidecar's full name plus a further suffix, so it has to be removed
  // separately from the sidecar.
  write_bytes(dir / "c.json.unreadable", "{\"id");
  ASSERT_TRUE(remove_chunk_files(dir.path(), "c.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir / "c.json.unreadable")) << "a set-aside sidecar stays";
}

}  // namespace
}  // namespace corvane::notetaker
