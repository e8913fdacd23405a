#include "Decoder.hpp"

#include <algorithm>
#include <cmath>

#include "GreedyTdt.hpp"
#include "ModelFormat.hpp"

namespace corvane::ultra_runtime {
namespace {

float sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// The search of a batch's best tokens: runs of at least kSearchRows rows (a run costs a claim on
// the pool's counter and a merge), a few per thread.
constexpr int kSearchRows = 256;
constexpr int kSearchRunsPerThread = 2;

}  // namespace

expected<std::unique_ptr<Decoder>, std::string> Decoder::load(const DecoderConfig& config,
                                                              int encoder_width, WeightLoader& w,
                                                              MatrixEngine& engine) {
  std::unique_ptr<Decoder> decoder(new Decoder(config, engine));
  const int P = config.pred_hidden;
  const int J = config.joint_hidden;
  const int outputs = config.vocab_size + 1 + static_cast<int>(config.durations.size());
  decoder->embed_ = w.matrix(format::kEmbed, config.vocab_size + 1, P, {config.vocab_size + 1, P});
  for (int l = 0; l < config.pred_rnn_layers; ++l) {
    LstmLayer layer;
    const std::string name = format::lstm(l);
    layer.wx = w.decoding_plain_matrix(name + ".Wx", 4 * P, P, {4 * P, P}, engine.kernels());
    layer.wh = w.decoding_plain_matrix(name + ".Wh", 4 * P, P, {4 * P, P}, engine.kernels());
    layer.bias = w.tensor(name + ".bias", {4 * P});
    decoder->lstm_.push_back(std::move(layer));
  }
  decoder->joint_enc_ = w.linear(format::kJointEnc, J, encoder_width, true);
  decoder->joint_pred_.weight =
      w.decoding_matrix(format::kJointPred, J, P, {J, P}, engine.kernels());
  decoder->joint_pred_.bias = w.tensor(std::string(format::kJointPred) + ".bias", {J});
  decoder->joint_out_.weight =
      w.decoding_matrix(format::kJointOut, outputs, J, {outputs, J}, engine.kernels());
  decoder->joint_out_.bias = w.tensor(std::string(format::kJointOut) + ".bias", {outputs});
  if (!w.ok()) return unexpected(w.error());
  return decoder;
}

DecoderState Decoder::initial_state() {
  if (!initial_) {
    const std::size_t size =
        static_cast<std::size_t>(config_.pred_rnn_layers) * config_.pred_hidden;
    initial_ = DecoderState{std::vector<float>(size, 0.0f), std::vector<float>(size, 0.0f), {}};
    predict(blank(), *initial_);
  }
  return *initial_;
}

void Decoder::predict(int token, DecoderState& state) {
  const int P = config_.pred_hidden;
  input_.assign(static_cast<std::size_t>(P), 0.0f);
  if (token != blank()) {
    for (int c = 0; c < P; ++c) input_[c] = embed_.value(token, c);
  }
  gates_.resize(static_cast<std::size_t>(4 * P));
  gates_h_.resize(static_cast<std::size_t>(4 * P));
  exps_.resize(static_cast<std::size_t>(4 * P));
  for (std::size_t l = 0; l < lstm_.size(); ++l) {
    float* h = state.hidden.data() + l * P;
    float* c = state.cell.data() + l * P;
    const MatrixEngine::VectorProduct products[] = {
        {&lstm_[l].wx, input_.data(), gates_.data(), lstm_[l].bias.data()},
        {&lstm_[l].wh, h, gates_h_.data(), nullptr}};
    engine_.multiply_vectors(products);
    // The gates' sigmoids and the cell input's tanh come from one vector exponential, the new
    // cell's tanh from a second: sigmoid(v) = 1 / (1 + e^-v), tanh(v) = (1 - e^-2v) / (1 + e^-2v).
    float* e = exps_.data();
    for (int i = 0; i < 4 * P; ++i) {
      const float v = gates_[i] + gates_h_[i];
      e[i] = i >= 2 * P && i < 3 * P ? -2.0f * v : -v;
    }
    engine_.kernels().exp_inplace(e, static_cast<std::size_t>(4 * P));
    for (int i = 0; i < P; ++i) {
      const float in = 1.0f / (1.0f + e[i]);
      const float forget = 1.0f / (1.0f + e[P + i]);
      const float cell = (1.0f - e[2 * P + i]) / (1.0f + e[2 * P + i]);
      c[i] = forget * c[i] + in * cell;
      e[i] = -2.0f * c[i];
    }
    engine_.kernels().exp_inplace(e, static_cast<std::size_t>(P));
    for (int i = 0; i < P; ++i) {
      const float out = 1.0f / (1.0f + e[3 * P + i]);
      h[i] = out * (1.0f - e[i]) / (1.0f + e[i]);
      input_[i] = h[i];
    }
  }
  state.prediction.resize(static_cast<std::size_t>(config_.joint_hidden));
  engine_.multiply_vector(joint_pred_.weight, input_.data(), state.prediction.data(),
                          joint_pred_.bias.data());
}

namespace {

float joint_activation(JointActivation activation, float v) {
  switch (activation) {
    case JointActivation::relu:
      return v > 0.0f ? v : 0.0f;
    case JointActivation::tanh:
      return std::tanh(v);
    case JointActivation::sigmoid:
      return sigmoid(v);
  }
  return v;
}

// The best token (the blank included) and the best duration from the joint's outputs for one
// frame; the first of equal scores wins.
TdtScorer::Decision best_decision(const float* logits, int tokens, int outputs) {
  return TdtScorer::Decision{first_largest(logits, 1, tokens),
                             first_largest(logits + tokens, 1, outputs - tokens)};
}

}  // namespace

class Decoder::Scorer : public TdtScorer {
 public:
  Scorer(Decoder& decoder, DecoderState& state, int frames)
      : d_(decoder), state_(state), frames_(frames) {}

  Decision score(int frame) override {
    if (!valid_ || frame < first_ || frame >= first_ + count_) {
      // A batch that ran out of frames was mostly blanks: batch again. One whose first frame
      // emitted a token served that frame alone (see accept).
      if (valid_) single_ = false;
      if (single_) {
        score_frame(frame);
      } else {
        score_batch(frame);
      }
    }
    last_ = frame;
    return decisions_[static_cast<std::size_t>(frame - first_)];
  }

  // A token changes the prediction and discards the scores. When it came on the first frame
  // scored, the next frame is scored alone: the frames after it in a batch would have been
  // computed for nothing, and one frame is a matrix-vector product, a sixteenth of a batch's
  // operations for the same weights read.
  void accept(int token) override {
    d_.predict(token, state_);
    single_ = last_ == first_;
    valid_ = false;
  }

 private:
  void score_frame(int frame) {
    const DecoderConfig& c = d_.config_;
    const int J = c.joint_hidden;
    first_ = frame;
    count_ = 1;
    d_.joint_.reserve_at_least(static_cast<std::size_t>(J));
    float* joint = d_.joint_.data();
    const float* enc = d_.encoded_frames_.data() + static_cast<std::size_t>(frame) * J;
    for (int j = 0; j < J; ++j) {
      joint[j] = joint_activation(c.activation, enc[j] + state_.prediction[j]);
    }
    const int outputs = d_.joint_out_.weight.rows;
    d_.logits_.reserve_at_least(static_cast<std::size_t>(outputs));
    d_.engine_.multiply_vector(d_.joint_out_.weight, joint, d_.logits_.data(),
                               d_.joint_out_.bias.data());
    decisions_.assign(1, best_decision(d_.logits_.data(), c.vocab_size + 1, outputs));
    valid_ = true;
  }

  void score_batch(int first) {
    const DecoderConfig& c = d_.config_;
    const int J = c.joint_hidden;
    constexpr int B = kFrameBatch;
    first_ = first;
    count_ = std::min(B, frames_ - first);
    d_.joint_.reserve_at_least(static_cast<std::size_t>(J) * B);
    for (int j = 0; j < J; ++j) {
      const float* enc =
          d_.encoded_proj_.data() + static_cast<std::size_t>(j) * d_.encoded_ld_ + first;
      float* row = d_.joint_.data() + static_cast<std::size_t>(j) * B;
      for (int b = 0; b < count_; ++b) {
        row[b] = joint_activation(c.activation, enc[b] + state_.prediction[j]);
      }
    }
    const PackSource joint{d_.joint_.data(), B, J, count_};
    const MatrixRef& w = d_.joint_out_.weight;
    const PackedOperand x = d_.engine_.integer(w) ? d_.engine_.pack_for(w, joint, d_.packed_)
                                                  : d_.engine_.pack_serial(joint, d_.packed_);
    const int outputs = d_.joint_out_.weight.rows;
    d_.logits_.reserve_at_least(static_cast<std::size_t>(outputs) * B);
    d_.engine_.multiply(
        d_.joint_out_.weight, x,
        ProductOutput{d_.logits_.data(), B, d_.joint_out_.bias.data(), Activation::none, 0.0f});
    // The best token of every frame, searched by runs of rows: a run's scores of all the frames
    // are one stretch of memory, where one frame's are a value in each of the rows.
    const float* logits = d_.logits_.data();
    const int tokens = c.vocab_size + 1;
    const int runs = std::min(kSearchRunsPerThread * d_.engine_.pool().size(),
                              (tokens + kSearchRows - 1) / kSearchRows);
    const int run_rows = (tokens + runs - 1) / runs;
    found_.assign(static_cast<std::size_t>(runs) * B, Largest{});
    d_.engine_.pool().run(runs, [&](int run, int) {
      take_largest(logits, B, run * run_rows, std::min(tokens, (run + 1) * run_rows), count_,
                   found_.data() + static_cast<std::size_t>(run) * B);
    });
    decisions_.resize(static_cast<std::size_t>(count_));
    for (int b = 0; b < count_; ++b) {
      Largest best = found_[static_cast<std::size_t>(b)];
      for (int run = 1; run < runs; ++run) {
        merge_largest(best, found_[static_cast<std::size_t>(run) * B + b]);
      }
      decisions_[static_cast<std::size_t>(b)] = Decision{
          largest_index(best, logits[b]),
          first_largest(logits + static_cast<std::size_t>(tokens) * B + b, B, outputs - tokens)};
    }
    valid_ = true;
  }

  Decoder& d_;
  DecoderState& state_;
  const int frames_;
  bool valid_ = false;
  bool single_ = false;
  int first_ = 0, count_ = 0, last_ = 0;
  std::vector<Decision> decisions_;
  std::vector<Largest> found_;  // per run of rows, per frame
};

void Decoder::decode(const FeatureMatrix& encoded, DecoderState& state, std::size_t max_tokens,
                     std::vector<int>& tokens) {
  const int J = config_.joint_hidden;
  const int T = encoded.cols;
  // joint.enc for every frame at once.
  encoded_ld_ = round_up(static_cast<std::size_t>(T), kPanelWidth);
  encoded_proj_.reserve_at_least(static_cast<std::size_t>(J) * encoded_ld_);
  const PackedOperand x = engine_.pack_for(
      joint_enc_.weight, PackSource{encoded.data, encoded.ld, encoded.rows, encoded.cols}, packed_);
  engine_.multiply(joint_enc_.weight, x,
                   ProductOutput{encoded_proj_.data(), encoded_ld_, joint_enc_.bias.data(),
                                 Activation::none, 0.0f});
  // The same values frame by frame, for the frames scored alone: one frame's are then one
  // stretch of memory instead of one value in each of J rows.
  encoded_frames_.reserve_at_least(static_cast<std::size_t>(J) * T);
  engine_.pool().run((T + kFrameBatch - 1) / kFrameBatch, [&](int task, int) {
    const int end = std::min(T, (task + 1) * kFrameBatch);
    for (int j = 0; j < J; ++j) {
      const float* row = encoded_proj_.data() + static_cast<std::size_t>(j) * encoded_ld_;
      for (int t = task * kFrameBatch; t < end; ++t) {
        encoded_frames_[static_cast<std::size_t>(t) * J + j] = row[t];
      }
    }
  });
  Scorer scorer(*this, state, T);
  greedy_tdt(T, config_.durations, blank(), config_.max_symbols, max_tokens, scorer, tokens);
}

}  // namespace corvane::ultra_runtime
