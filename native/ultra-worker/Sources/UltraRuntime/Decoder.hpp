// The prediction and joint networks of the transducer, decoded greedily (GreedyTdt.hpp).
//
// Prediction network: the embedding of the last emitted token (the blank's row is zero, so the
// start of an utterance feeds zeros) through stacked LSTM layers (gates i, f, g, o). Joint
// network: act(joint.enc(encoder frame) + joint.pred(prediction)) through joint.joint_net.2,
// whose outputs are the pieces, the blank (index vocab_size) and one score per duration.
//
// The joint network scores a batch of up to 16 frames at once with the current prediction, as one
// matrix product: most steps are blanks, which leave the prediction as it is, so the scores of
// the frames a blank skips to are already there. An emitted token changes the prediction and
// discards the rest of the batch; when it came on the batch's first frame, the next frame is
// scored alone, as a matrix-vector product, until a blank comes. The joint's output matrix, read
// whole for every batch, and joint.pred, read whole for every token, are dequantised to bfloat16
// at load (same values as dequantising on the fly).
//
// `DecoderState` carries the prediction network from one chunk of audio to the next, so a long
// recording is decoded as one hypothesis. One thread at a time per decoder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AlignedBuffer.hpp"
#include "Encoder.hpp"
#include "MatrixEngine.hpp"
#include "ModelConfig.hpp"
#include "WeightLoader.hpp"
#include "base/expected.hpp"

namespace corvane::ultra_runtime {

struct DecoderState {
  std::vector<float> hidden, cell;  // layers x pred_hidden
  std::vector<float> prediction;    // joint.pred of the last layer's output
};

class Decoder {
 public:
  static constexpr int kFrameBatch = 16;

  static expected<std::unique_ptr<Decoder>, std::string> load(const DecoderConfig& config,
                                                              int encoder_width,
                                                              WeightLoader& weights,
                                                              MatrixEngine& engine);

  int blank() const { return config_.vocab_size; }

  // The state before any token: the same for every request, so it is computed once.
  DecoderState initial_state();

  // Decodes the frames of `encoded` (d_model x frames), appending token ids to `tokens` until it
  // holds `max_tokens`.
  void decode(const FeatureMatrix& encoded, DecoderState& state, std::size_t max_tokens,
              std::vector<int>& tokens);

 private:
  struct LstmLayer {
    MatrixRef wx, wh;
    std::vector<float> bias;
  };
  class Scorer;

  Decoder(const DecoderConfig& config, MatrixEngine& engine) : config_(config), engine_(engine) {}
  // Feeds one token (or the blank, as zeros) through the prediction network.
  void predict(int token, DecoderState& state);

  DecoderConfig config_;
  MatrixEngine& engine_;
  MatrixRef embed_;
  std::vector<LstmLayer> lstm_;
  Linear joint_enc_, joint_pred_, joint_out_;
  std::optional<DecoderState> initial_;

  AlignedBuffer<float> encoded_proj_;    // joint_hidden x frames (row stride encoded_ld_)
  AlignedBuffer<float> encoded_frames_;  // the same, frames x joint_hidden
  std::size_t encoded_ld_ = 0;
  AlignedBuffer<std::uint16_t> packed_;
  AlignedBuffer<float> joint_, logits_;  // joint_hidden x 16 and outputs x 16
  std::vector<float> input_, gates_, gates_h_, exps_;
};

}  // namespace corvane::ultra_runtime
