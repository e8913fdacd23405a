// The model directory as this runtime reads it: file names, config keys and tensor names.
//
// The directory holds the five files of a converted Parakeet TDT checkpoint:
//   "config.json"                   the model's configuration (keys below)
//   "model.safetensors"             the weights (tensor names below)
//   "model.safetensors.index.json"  {"weight_map": {tensor name: shard file name}, ...}
//   "tokenizer.model", "vocab.txt"  the SentencePiece tokenizer; not read: the pieces that the
//                                   joint network scores are listed in config.json
//
// Config keys read (nested objects written as "object.key"); anything else is ignored:
//   preprocessor.sample_rate, .features, .n_fft, .window_size (s), .window_stride (s), .window
//     ("hann"/"hanning", "hamming"), .normalize ("per_feature"), .preemph (optional, 0.97),
//     .mag_power (optional, 2.0), .log (optional, true), .pad_to (optional, must be 0);
//     .dither is ignored: features are deterministic.
//   encoder.feat_in, .n_layers, .d_model, .n_heads, .ff_expansion_factor, .subsampling
//     ("dw_striding"), .subsampling_factor (2^n), .subsampling_conv_channels,
//     .conv_kernel_size (odd), .self_attention_model ("rel_pos"), .xscaling (optional, true),
//     .use_bias (optional, true), .untie_biases (optional, true), .conv_norm_type (optional,
//     "batch_norm"), .causal_downsampling (optional, false), .att_context_size (optional,
//     [-1, -1])
//   decoder.vocab_size, .blank_as_pad (must be true), .prednet.pred_hidden,
//     .prednet.pred_rnn_layers
//   joint.num_classes, .vocabulary (array of pieces), .num_extra_outputs,
//     .jointnet.joint_hidden, .jointnet.activation ("relu", "tanh", "sigmoid"),
//     .jointnet.encoder_hidden, .jointnet.pred_hidden
//   decoding.model_type ("tdt"), .durations (or model_defaults.tdt_durations),
//     .greedy.max_symbols (optional, 10)
//   quantization.bits (8), .group_size (64), .mode (optional, "affine"): the rule of
//     UltraModel/Quantization.hpp
//
// Tensor names. A linear layer or embedding NAME is either quantised — NAME.weight (U32, each
// word packing four 8-bit values, lowest byte first, rows of the output dimension),
// NAME.scales and NAME.biases (BF16, F16 or F32, one per group of group_size inputs;
// w = scale * q + bias) — or plain: NAME.weight in BF16, F16 or F32. NAME.bias, where a layer
// has one, is plain. Convolution weights are laid out [out, kernel..., in / groups].
//   encoder.pre_encode.conv.{0,2,3,5,6,...}.weight/.bias   subsampling: conv 0 (1 -> C, 3x3,
//       stride 2), then per further stage a depthwise 3x3 stride-2 conv and a 1x1 conv
//   encoder.pre_encode.out                                  linear C*F' -> d_model
//   encoder.layers.N.norm_feed_forward1, .norm_self_att, .norm_conv, .norm_feed_forward2,
//       .norm_out                                           layer norms (.weight, .bias)
//   encoder.layers.N.feed_forward1.linear1/.linear2, .feed_forward2.linear1/.linear2
//   encoder.layers.N.self_attn.linear_q/.linear_k/.linear_v/.linear_out/.linear_pos (no bias),
//       .self_attn.pos_bias_u, .self_attn.pos_bias_v         [n_heads, d_model / n_heads]
//   encoder.layers.N.conv.pointwise_conv1 [2d, 1, d], .conv.depthwise_conv [d, k, 1],
//       .conv.batch_norm (.weight, .bias, .running_mean, .running_var),
//       .conv.pointwise_conv2 [d, 1, d]
//   decoder.prediction.embed                                [vocab + 1, pred_hidden]
//   decoder.prediction.dec_rnn.lstm.L.Wx [4H, in], .Wh [4H, H], .bias [4H]  (gates i, f, g, o)
//   joint.enc, joint.pred, joint.joint_net.2                linear layers of the joint network
#pragma once

#include <string>
#include <string_view>

namespace corvane::ultra_runtime::format {

inline constexpr std::string_view kConfigFile = "config.json";

inline constexpr std::string_view kPreEncodeOut = "encoder.pre_encode.out";
inline constexpr std::string_view kEmbed = "decoder.prediction.embed";
inline constexpr std::string_view kJointEnc = "joint.enc";
inline constexpr std::string_view kJointPred = "joint.pred";
inline constexpr std::string_view kJointOut = "joint.joint_net.2";

inline std::string pre_encode_conv(int index) {
  return "encoder.pre_encode.conv." + std::to_string(index);
}
inline std::string layer(int index, std::string_view module) {
  return "encoder.layers." + std::to_string(index) + "." + std::string(module);
}
inline std::string lstm(int index) {
  return "decoder.prediction.dec_rnn.lstm." + std::to_string(index);
}

}  // namespace corvane::ultra_runtime::format
