#include "Decoder.hpp"

#include <algorithm>
#include <cmath>

#include "GreedyTdt.hpp"
#include "ModelFormat.hpp"

namespace corvane::ultra_runtime {
namespace {

float sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

expected<std::unique_ptr<Decoder>, std::string> Decoder::load(const DecoderConfig& config,
                                                              int encoder_width,
                                                              WeightLoader& w,
                                                              MatrixEngine& engine) {
  std::unique_ptr<Decoder> decoder(new Decoder(config, engine));
  const int P = config.pred_hidden;
  const int J = config.joint_hidden;
  const int outputs = config.vocab_size + 1 + static_cast<int>(config.durations.size());
  decoder->embed_ = w.matrix(format::kEmbed, config.vocab_size + 1, P, {config.vocab_size + 1, P});
  for (int l = 0; l < config.pred_rnn_layers; ++l) {
    LstmLayer layer;
    const std::string name = format::lstm(l);
    layer.wx = w.plain_matrix(name + ".Wx", 4 * P, P, {4 * P, P});
    layer.wh = w.plain_matrix(name + ".Wh", 4 * P, P, {4 * P, P});
    layer.bias = w.tensor(name + ".bias", {4 * P});
    decoder->lstm_.push_back(std::move(layer));
  }
  decoder->joint_enc_ = w.linear(format::kJointEnc, J, encoder_width, true);
  decoder->joint_pred_ = w.linear(format::kJointPred, J, P, true);
  decoder->joint_out_ = w.linear(format::kJointOut, outputs, J, true);
  if (!w.ok()) return unexpected(w.error());
  return decoder;
}

DecoderState Decoder::initial_state() {
  const std::size_t size = static_cast<std::size_t>(config_.pred_rnn_layers) * config_.pred_hidden;
  DecoderState state{std::vector<float>(size, 0.0f), std::vector<float>(size, 0.0f), {}};
  predict(blank(), state);
  return state;
}

void Decoder::predict(int token, DecoderState& state) {
  const int P = config_.pred_hidden;
  input_.assign(static_cast<std::size_t>(P), 0.0f);
  if (token != blank()) {
    for (int c = 0; c < P; ++c) input_[c] = embed_.value(token, c);
  }
  gates_.resize(static_cast<std::size_t>(4 * P));
  gates_h_.resize(static_cast<std::size_t>(4 * P));
  for (std::size_t l = 0; l < lstm_.size(); ++l) {
    float* h = state.hidden.data() + l * P;
    float* c = state.cell.data() + l * P;
    engine_.multiply_vector(lstm_[l].wx, input_.data(), gates_.data(), lstm_[l].bias.data());
    engine_.multiply_vector(lstm_[l].wh, h, gates_h_.data(), nullptr);
    for (int i = 0; i < P; ++i) {
      const float in = sigmoid(gates_[i] + gates_h_[i]);
      const float forget = sigmoid(gates_[P + i] + gates_h_[P + i]);
      const float cell = std::tanh(gates_[2 * P + i] + gates_h_[2 * P + i]);
      const float out = sigmoid(gates_[3 * P + i] + gates_h_[3 * P + i]);
      c[i] = forget * c[i] + in * cell;
      h[i] = out * std::tanh(c[i]);
      input_[i] = h[i];
    }
  }
  state.prediction.resize(static_cast<std::size_t>(config_.joint_hidden));
  engine_.multiply_vector(joint_pred_.weight, input_.data(), state.prediction.data(),
                          joint_pred_.bias.data());
}

class Decoder::Scorer : public TdtScorer {
 public:
  Scorer(Decoder& decoder, DecoderState& state) : d_(decoder), state_(state) {}

  Decision score(int frame) override {
    const int J = d_.config_.joint_hidden;
    const float* enc = d_.encoded_proj_.data() + static_cast<std::size_t>(frame) * J;
    d_.joint_.resize(static_cast<std::size_t>(J));
    for (int i = 0; i < J; ++i) {
      const float v = enc[i] + state_.prediction[i];
      switch (d_.config_.activation) {
        case JointActivation::relu:
          d_.joint_[i] = v > 0.0f ? v : 0.0f;
          break;
        case JointActivation::tanh:
          d_.joint_[i] = std::tanh(v);
          break;
        case JointActivation::sigmoid:
          d_.joint_[i] = sigmoid(v);
          break;
      }
    }
    const int outputs = d_.joint_out_.weight.rows;
    d_.logits_.resize(static_cast<std::size_t>(outputs));
    d_.engine_.multiply_vector(d_.joint_out_.weight, d_.joint_.data(), d_.logits_.data(),
                               d_.joint_out_.bias.data());
    const auto tokens_end = d_.logits_.begin() + d_.config_.vocab_size + 1;
    const int token = static_cast<int>(std::max_element(d_.logits_.begin(), tokens_end) -
                                       d_.logits_.begin());
    const int duration =
        static_cast<int>(std::max_element(tokens_end, d_.logits_.end()) - tokens_end);
    return Decision{token, duration};
  }

  void accept(int token) override { d_.predict(token, state_); }

 private:
  Decoder& d_;
  DecoderState& state_;
};

void Decoder::decode(const FeatureMatrix& encoded, DecoderState& state, std::size_t max_tokens,
                     std::vector<int>& tokens) {
  const int J = config_.joint_hidden;
  const int T = encoded.cols;
  // joint.enc for every frame at once, then transposed to one row per frame.
  const std::size_t ld = round_up(static_cast<std::size_t>(T), kPanelWidth);
  transposed_.resize(static_cast<std::size_t>(J) * ld);
  const PackedOperand x = engine_.pack(
      PackSource{encoded.data, encoded.ld, encoded.rows, encoded.cols}, packed_);
  engine_.multiply(joint_enc_.weight, x,
                   ProductOutput{transposed_.data(), ld, joint_enc_.bias.data(), Activation::none,
                                 0.0f});
  encoded_proj_.reserve_at_least(static_cast<std::size_t>(T) * J);
  for (int j = 0; j < J; ++j) {
    for (int t = 0; t < T; ++t) {
      encoded_proj_[static_cast<std::size_t>(t) * J + j] = transposed_[static_cast<std::size_t>(j) * ld + t];
    }
  }
  Scorer scorer(*this, state);
  greedy_tdt(T, config_.durations, blank(), config_.max_symbols, max_tokens, scorer, tokens);
}

}  // namespace corvane::ultra_runtime
