/*
 * Turns the text of a model's config.json into a ModelConfig, or into one message naming the first
 * thing that is wrong. The text is parsed strictly, then the sections are read in a fixed order,
 * because later ones are checked against values taken from earlier ones. Reads go through a Reader
 * that remembers only its first failure and hands back a usable value, so parsing runs on to the
 * end instead of returning at each fault. Sections get a nested Reader whose error must be merged
 * back into its parent. The config is returned only if the root Reader holds no error at the end.
 */
#include "ModelConfig.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "UltraModel/Quantization.hpp"
#include "base/json_reader.hpp"

namespace corvane::ultra_runtime {
namespace {

// Upper bounds that keep every derived size far from overflow; real models are well inside.
constexpr int kMaxWidth = 16384;
constexpr int kMaxLayers = 256;
constexpr int kMaxVocabulary = 1 << 20;

using json::Value;

// Typed access to the members of a JSON object, with one sticky error. The read methods do not
// stop the caller, so a returned value means nothing until error() has been found empty.
class Reader {
 public:
  explicit Reader(std::string_view path) : path_(path) {}

  // Returns a pointer into the parent's tree, valid only while that tree lives. Null is returned
  // without an error only when an optional key is absent. An explicit JSON null counts as a wrong
  // type here, whereas the scalar readers treat it as absent.
  const Value* object(const Value& parent, std::string_view key, bool required = true) {
    auto it = parent.find(key);
    if (it == parent.end()) {
      if (required) fail(key, "is missing");
      return nullptr;
    }
    if (!it->is_object()) {
      fail(key, "is not an object");
      return nullptr;
    }
    return &*it;
  }

  // An absent or null key gives the fallback, and is an error only when there is none. A value
  // such as 16.0 is refused, since JSON stores it as a floating-point number.
  std::optional<long long> integer(const Value& parent, std::string_view key,
                                   std::optional<long long> fallback = std::nullopt) {
    auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) {
      if (!fallback) fail(key, "is missing");
      return fallback;
    }
    if (!it->is_number_integer()) {
      fail(key, "is not an integer");
      return std::nullopt;
    }
    // Checked before the conversion to long long, where an unsigned value above the signed range
    // would turn negative.
    if (it->is_number_unsigned() && it->get<unsigned long long>() > (1ull << 62)) {
      fail(key, "is out of range");
      return std::nullopt;
    }
    return it->get<long long>();
  }

  // Failures return min rather than zero, so callers can go on computing with the result: a bad
  // n_heads becomes 1 and the following d_model % n_heads does not divide by zero. The fallback
  // passes through the same range check as a value that was read.
  int size(const Value& parent, std::string_view key, int min, int max,
           std::optional<long long> fallback = std::nullopt) {
    auto value = integer(parent, key, fallback);
    if (!value) return min;
    if (*value < min || *value > max) {
      fail(key, "is out of range");
      return min;
    }
    return static_cast<int>(*value);
  }

  double number(const Value& parent, std::string_view key, std::optional<double> fallback) {
    auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) {
      if (!fallback) fail(key, "is missing");
      return fallback.value_or(0.0);
    }
    if (!it->is_number()) {
      fail(key, "is not a number");
      return 0.0;
    }
    const double value = it->get<double>();
    if (!std::isfinite(value)) fail(key, "is not finite");
    return value;
  }

  bool boolean(const Value& parent, std::string_view key, bool fallback) {
    auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) {
      fail(key, "is not a boolean");
      return fallback;
    }
    return it->get<bool>();
  }

  // The empty optional returned on failure compares unequal to any literal, so a caller's check of
  // the form string(...) == "x" fails too; its message is dropped because the first one stands.
  std::optional<std::string> string(const Value& parent, std::string_view key,
                                    std::optional<std::string> fallback = std::nullopt) {
    auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) {
      if (!fallback) fail(key, "is missing");
      return fallback;
    }
    if (!it->is_string()) {
      fail(key, "is not a string");
      return std::nullopt;
    }
    return it->get<std::string>();
  }

  void expect(bool ok, std::string_view key, std::string_view why) {
    if (!ok) fail(key, why);
  }

  // Keeps the first failure only, since later ones are often consequences of it. A message reads
  // like "config.json: encoder.n_heads does not divide d_model".
  void fail(std::string_view key, std::string_view why) {
    if (error_.empty())
      error_ = "config.json: " + path_ + std::string(key) + " " + std::string(why);
  }

  // The child starts with an empty error and shares nothing with this Reader, so its failures are
  // lost unless merge() is called on the parent afterwards.
  Reader nested(std::string_view key) const {
    Reader inner(path_ + std::string(key) + ".");
    return inner;
  }
  void merge(const Reader& inner) {
    if (error_.empty()) error_ = inner.error_;
  }

  const std::string& error() const { return error_; }

 private:
  // Empty for the root, otherwise ends in a dot, so that a key can be appended directly.
  std::string path_;
  std::string error_;
};

void read_front_end(Reader& r, const Value& pre, FrontEndConfig& out) {
  out.sample_rate = r.size(pre, "sample_rate", 1000, 192000);
  out.features = r.size(pre, "features", 1, 1024);
  out.n_fft = r.size(pre, "n_fft", 8, 1 << 16);
  // A power of two shares no bit with its predecessor: 512 & 511 is 0, while 400 & 399 is 384.
  // Zero would pass as well, but the minimum of 8 rules it out.
  r.expect((out.n_fft & (out.n_fft - 1)) == 0, "n_fft", "is not a power of two");
  const double window_size = r.number(pre, "window_size", std::nullopt);
  const double window_stride = r.number(pre, "window_stride", std::nullopt);
  // Seconds become samples, rounded to the nearest so that a product just under a whole number is
  // not cut down by one: 0.025 s at 16000 Hz gives 400, and a stride of 0.01 s gives 160.
  out.win_length = static_cast<int>(std::lround(window_size * out.sample_rate));
  out.hop_length = static_cast<int>(std::lround(window_stride * out.sample_rate));
  r.expect(out.win_length >= 1 && out.win_length <= out.n_fft, "window_size", "does not fit n_fft");
  r.expect(out.hop_length >= 1 && out.hop_length <= out.n_fft, "window_stride",
           "does not fit n_fft");
  const auto window = r.string(pre, "window", std::string("hann"));
  if (window == "hann" || window == "hanning") {
    out.window = WindowKind::hann;
  } else if (window == "hamming") {
    out.window = WindowKind::hamming;
  } else {
    r.fail("window", "is not a supported window");
  }
  const auto normalize = r.string(pre, "normalize", std::string("per_feature"));
  r.expect(normalize == "per_feature", "normalize", "is not \"per_feature\"");
  out.preemph = static_cast<float>(r.number(pre, "preemph", 0.97));
  // Tested after narrowing to float, so a double just below 1 that rounds to 1.0f is refused as
  // well.
  r.expect(out.preemph >= 0.0f && out.preemph < 1.0f, "preemph", "is out of range");
  out.mag_power = static_cast<float>(r.number(pre, "mag_power", 2.0));
  r.expect(out.mag_power > 0.0f && out.mag_power <= 4.0f, "mag_power", "is out of range");
  out.log = r.boolean(pre, "log", true);
  // A value of the wrong type comes back empty and passes as 0 here, but integer() has already
  // recorded the error.
  r.expect(r.integer(pre, "pad_to", 0).value_or(0) == 0, "pad_to", "is not 0");
}

void read_encoder(Reader& r, const Value& enc, EncoderConfig& out) {
  out.feat_in = r.size(enc, "feat_in", 1, 1024);
  out.n_layers = r.size(enc, "n_layers", 1, kMaxLayers);
  out.d_model = r.size(enc, "d_model", 2, kMaxWidth);
  out.n_heads = r.size(enc, "n_heads", 1, 256);
  r.expect(out.d_model % out.n_heads == 0, "n_heads", "does not divide d_model");
  r.expect(out.d_model % 2 == 0, "d_model", "is odd");
  out.ff_expansion_factor = r.size(enc, "ff_expansion_factor", 1, 16);
  r.expect(r.string(enc, "subsampling") == "dw_striding", "subsampling", "is not \"dw_striding\"");
  out.subsampling_factor = r.size(enc, "subsampling_factor", 2, 64);
  r.expect((out.subsampling_factor & (out.subsampling_factor - 1)) == 0, "subsampling_factor",
           "is not a power of two");
  out.subsampling_conv_channels = r.size(enc, "subsampling_conv_channels", 1, 4096);
  out.conv_kernel_size = r.size(enc, "conv_kernel_size", 1, 255);
  r.expect(out.conv_kernel_size % 2 == 1, "conv_kernel_size", "is even");
  r.expect(r.string(enc, "self_attention_model") == "rel_pos", "self_attention_model",
           "is not \"rel_pos\"");
  out.xscaling = r.boolean(enc, "xscaling", true);
  out.use_bias = r.boolean(enc, "use_bias", true);
  r.expect(r.boolean(enc, "untie_biases", true), "untie_biases", "is not true");
  r.expect(!r.boolean(enc, "causal_downsampling", false), "causal_downsampling", "is not false");
  r.expect(r.string(enc, "conv_norm_type", std::string("batch_norm")) == "batch_norm",
           "conv_norm_type", "is not \"batch_norm\"");
  // Absent or null is accepted; otherwise the value must be exactly [-1, -1]. The array and length
  // tests come first because the indexing after them relies on both elements being there.
  if (auto it = enc.find("att_context_size"); it != enc.end() && !it->is_null()) {
    const bool full = it->is_array() && it->size() == 2 && (*it)[0].is_number_integer() &&
                      (*it)[1].is_number_integer() && (*it)[0].get<long long>() == -1 &&
                      (*it)[1].get<long long>() == -1;
    r.expect(full, "att_context_size", "is not [-1, -1]");
  }
}

}  // namespace

// The base-two logarithm of the factor, which parsing has limited to powers of two: 8 goes 4, 2, 1
// and gives 3 stages.
int EncoderConfig::subsampling_stages() const {
  int stages = 0;
  for (int f = subsampling_factor; f > 1; f /= 2) ++stages;
  return stages;
}

int EncoderConfig::subsampled_features() const {
  int f = feat_in;
  // Halves and rounds up for positive f, once per stage: with a factor of 8, 80 features become
  // 40, 20, then 10, and an odd 5 would become 3.
  for (int i = 0; i < subsampling_stages(); ++i) f = (f - 1) / 2 + 1;
  return f;
}

expected<ModelConfig, std::string> parse_model_config(std::string_view text) {
  auto root = json::parse_strict(text);
  if (!root) return unexpected("config.json is not JSON: " + root.error());
  if (!root->is_object()) return unexpected(std::string("config.json is not a JSON object"));
  ModelConfig config;
  Reader r("");

  if (const Value* pre = r.object(*root, "preprocessor")) {
    Reader inner = r.nested("preprocessor");
    read_front_end(inner, *pre, config.front_end);
    r.merge(inner);
  }
  if (const Value* enc = r.object(*root, "encoder")) {
    Reader inner = r.nested("encoder");
    read_encoder(inner, *enc, config.encoder);
    r.merge(inner);
  }
  if (r.error().empty()) {
    // The root Reader has no path prefix, so the key is written out in full.
    r.expect(config.encoder.feat_in == config.front_end.features, "encoder.feat_in",
             "differs from preprocessor.features");
  }

  DecoderConfig& dec = config.decoder;
  if (const Value* decoder = r.object(*root, "decoder")) {
    Reader inner = r.nested("decoder");
    dec.vocab_size = inner.size(*decoder, "vocab_size", 1, kMaxVocabulary);
    // The default is false, so leaving the key out is refused too, unlike untie_biases in the
    // encoder, which may be omitted.
    inner.expect(inner.boolean(*decoder, "blank_as_pad", false), "blank_as_pad", "is not true");
    if (const Value* prednet = inner.object(*decoder, "prednet")) {
      Reader pn = inner.nested("prednet");
      dec.pred_hidden = pn.size(*prednet, "pred_hidden", 1, kMaxWidth);
      dec.pred_rnn_layers = pn.size(*prednet, "pred_rnn_layers", 1, 16);
      inner.merge(pn);
    }
    r.merge(inner);
  }
  // Kept outside the joint block because the durations read from the decoding section must match
  // it in number.
  int extra_outputs = 0;
  if (const Value* joint = r.object(*root, "joint")) {
    Reader inner = r.nested("joint");
    const int classes = inner.size(*joint, "num_classes", 1, kMaxVocabulary);
    // If the decoder section failed, this comparison may fail as well, but merge() keeps the
    // earlier error.
    inner.expect(classes == dec.vocab_size, "num_classes", "differs from decoder.vocab_size");
    extra_outputs = inner.size(*joint, "num_extra_outputs", 1, 64);
    auto vocabulary = joint->find("vocabulary");
    if (vocabulary == joint->end() || !vocabulary->is_array()) {
      inner.fail("vocabulary", "is not an array");
    } else {
      for (const auto& piece : *vocabulary) {
        if (!piece.is_string()) {
          inner.fail("vocabulary", "holds something other than strings");
          break;
        }
        // The order of the array is kept, so a piece's index here is its position in the config's
        // list.
        dec.vocabulary.push_back(piece.get<std::string>());
      }
      inner.expect(dec.vocabulary.size() == static_cast<std::size_t>(classes), "vocabulary",
                   "does not hold num_classes pieces");
    }
    if (const Value* jointnet = inner.object(*joint, "jointnet")) {
      Reader jn = inner.nested("jointnet");
      dec.joint_hidden = jn.size(*jointnet, "joint_hidden", 1, kMaxWidth);
      const auto activation = jn.string(*jointnet, "activation", std::string("relu"));
      if (activation == "relu") {
        dec.activation = JointActivation::relu;
      } else if (activation == "tanh") {
        dec.activation = JointActivation::tanh;
      } else if (activation == "sigmoid") {
        dec.activation = JointActivation::sigmoid;
      } else {
        jn.fail("activation", "is not relu, tanh or sigmoid");
      }
      // The joint network's input widths must equal the encoder's and prediction network's output
      // widths, so both earlier sections have to be read by now.
      jn.expect(jn.size(*jointnet, "encoder_hidden", 1, kMaxWidth) == config.encoder.d_model,
                "encoder_hidden", "differs from encoder.d_model");
      jn.expect(jn.size(*jointnet, "pred_hidden", 1, kMaxWidth) == dec.pred_hidden, "pred_hidden",
                "differs from decoder.prednet.pred_hidden");
      inner.merge(jn);
    }
    r.merge(inner);
  }
  if (const Value* decoding = r.object(*root, "decoding")) {
    Reader inner = r.nested("decoding");
    inner.expect(inner.string(*decoding, "model_type") == "tdt", "model_type", "is not \"tdt\"");
    // The decoding section's own list wins whenever the key is present, even if its value is
    // unusable; model_defaults.tdt_durations is consulted only when the key is absent. Errors name
    // decoding.durations in either case.
    const Value* durations = nullptr;
    if (auto it = decoding->find("durations"); it != decoding->end()) {
      durations = &*it;
    } else if (auto defaults = root->find("model_defaults");
               defaults != root->end() && defaults->is_object()) {
      if (auto d = defaults->find("tdt_durations"); d != defaults->end()) durations = &*d;
    }
    if (!durations || !durations->is_array() || durations->empty()) {
      inner.fail("durations", "is not a non-empty array");
    } else {
      for (const auto& d : *durations) {
        // The type test must come first, as the conversions assume a number. Zero is a valid
        // duration.
        if (!d.is_number_integer() || d.get<long long>() < 0 || d.get<long long>() > 1024) {
          inner.fail("durations", "holds something other than small non-negative integers");
          break;
        }
        dec.durations.push_back(static_cast<int>(d.get<long long>()));
      }
      inner.expect(dec.durations.size() == static_cast<std::size_t>(extra_outputs), "durations",
                   "do not match joint.num_extra_outputs");
    }
    // Optional: without this object max_symbols keeps the value DecoderConfig starts with, and
    // with it a missing max_symbols becomes 10.
    if (const Value* greedy = inner.object(*decoding, "greedy", false)) {
      Reader g = inner.nested("greedy");
      dec.max_symbols = g.size(*greedy, "max_symbols", 1, 1000, 10);
      inner.merge(g);
    }
    r.merge(inner);
  }
  if (const Value* quantization = r.object(*root, "quantization")) {
    Reader inner = r.nested("quantization");
    // The section is compared with what the runtime supports, and the first mismatch reported is
    // turned into an error under this section's path.
    if (auto mismatch = ultra_model::check_quantization(*quantization)) {
      inner.fail(mismatch->member, mismatch->problem);
    }
    // Taken from the constants rather than the JSON; after a mismatch they are still set, but the
    // error keeps the config from being returned.
    config.quantization.bits = ultra_model::kQuantizationBits;
    config.quantization.group_size = ultra_model::kQuantizationGroupSize;
    r.merge(inner);
  }
  // The single exit for errors gathered since the root object was accepted; values filled in after
  // a failure are discarded with the config.
  if (!r.error().empty()) return unexpected(r.error());
  return config;
}

}  // namespace corvane::ultra_runtime
