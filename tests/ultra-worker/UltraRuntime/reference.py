"""A reference implementation of the speech runtime in numpy, for the parity test.

It reads a model directory (config.json, model.safetensors.index.json, the safetensors shards)
and computes, in the natural time-major layout and with formulas written independently of the C++
code, the log-mel features, the encoder and the greedy decoding. Matrix products round both
operands to bfloat16 (nearest even) and accumulate in float64, which is what the runtime's
bfloat16 compute type means; everything else is float64.

With integer=True, the products of the 8-bit weights that the runtime's integer path computes
(the encoder's linear layers and joint.enc) take the exact dequantised weights and each time step's
activations quantised per group of 64 to int8 as that path defines it (in float32: scale =
peak / 127, x8 = round(x * (127 / peak)), ties to even), accumulating in float64. The encoder's
1x1 convolutions, stored plain, take that path too with their weights quantised as the runtime
quantises them at load (per row and group of 64 in float32: scale = (max - min) / 255,
q = round((w - min) / scale), w = scale * q + min).
"""

import json
import math
import os
import struct

import numpy as np

DTYPES = {"F32": np.float32, "F16": np.float16, "U32": np.uint32}


def bf16(x):
    """float32 values rounded to the nearest bfloat16 (ties to even)."""
    u = np.ascontiguousarray(x, dtype=np.float32).view(np.uint32).astype(np.uint64)
    u = (u + 0x7FFF + ((u >> 16) & 1)) & 0xFFFF0000
    return u.astype(np.uint32).view(np.float32)


def mm(a, b_t):
    """a @ b_t.T with bfloat16 operands and float64 accumulation."""
    return bf16(a).astype(np.float64) @ bf16(b_t).astype(np.float64).T


def quantised(x):
    """Time-major x with each row's groups of 64 values quantised to int8 and dequantised."""
    x = np.asarray(x, dtype=np.float32)
    groups = x.reshape(x.shape[0], -1, 64)
    peak = np.abs(groups).max(axis=2, keepdims=True)
    inverse = np.where(peak > 0, np.float32(127) / np.where(peak > 0, peak, np.float32(1)),
                       np.float32(0)).astype(np.float32)
    q = np.rint(groups * inverse)
    scale = peak * np.float32(1.0 / 127.0)
    return (q.astype(np.float64) * scale.astype(np.float64)).reshape(x.shape)


def weights_quantised(w):
    """A plain matrix (out, in) quantised to 8 bits per row and group of 64 and dequantised."""
    groups = np.asarray(w, dtype=np.float32).reshape(w.shape[0], -1, 64)
    low = groups.min(axis=2, keepdims=True)
    scale = ((groups.max(axis=2, keepdims=True) - low) / np.float32(255)).astype(np.float32)
    inverse = np.where(scale > 0, np.float32(1) / np.where(scale > 0, scale, np.float32(1)),
                       np.float32(0)).astype(np.float32)
    q = np.clip(np.rint((groups - low) * inverse), 0, 255)
    exact = q.astype(np.float64) * scale.astype(np.float64) + low.astype(np.float64)
    return exact.reshape(w.shape)


class Weights:
    def __init__(self, model_dir):
        with open(os.path.join(model_dir, "model.safetensors.index.json")) as f:
            index = json.load(f)["weight_map"]
        self.tensors = {}
        shards = {}
        for name, shard in index.items():
            if shard not in shards:
                shards[shard] = self._read(os.path.join(model_dir, shard))
            self.tensors[name] = shards[shard][name]
        self.group = None
        self.integer = False

    def quantised(self, name):
        return name + ".scales" in self.tensors

    def product(self, x, name, quantise_plain=False):
        """x @ NAME.T as the runtime computes the product of NAME's weights; with quantise_plain,
        plain weights take the integer path quantised as the runtime does at load."""
        if self.integer and self.quantised(name):
            return quantised(x) @ self.matrix(name, exact=True).T
        if self.integer and quantise_plain:
            return quantised(x) @ weights_quantised(self.matrix(name)).T
        return mm(x, self.matrix(name))

    @staticmethod
    def _read(path):
        with open(path, "rb") as f:
            data = f.read()
        (length,) = struct.unpack("<Q", data[:8])
        header = json.loads(data[8:8 + length])
        base = 8 + length
        out = {}
        for name, entry in header.items():
            if name == "__metadata__":
                continue
            begin, end = entry["data_offsets"]
            raw = data[base + begin:base + end]
            if entry["dtype"] == "BF16":
                array = (np.frombuffer(raw, np.uint16).astype(np.uint32) << 16).view(np.float32)
            else:
                array = np.frombuffer(raw, DTYPES[entry["dtype"]])
            out[name] = array.reshape(entry["shape"])
        return out

    def tensor(self, name):
        return np.asarray(self.tensors[name], dtype=np.float32)

    def matrix(self, name, exact=False):
        """NAME.weight as a float32 matrix (out, in), dequantised when NAME.scales exists (in
        float64 when exact)."""
        weight = self.tensors[name + ".weight"]
        if name + ".scales" not in self.tensors:
            w = np.asarray(weight, dtype=np.float32)
            return w.reshape(w.shape[0], -1)
        q = np.ascontiguousarray(weight).view(np.uint8).astype(np.float64)
        q = q.reshape(q.shape[0], -1)
        scales = self.tensor(name + ".scales").reshape(q.shape[0], -1).astype(np.float64)
        biases = self.tensor(name + ".biases").reshape(q.shape[0], -1).astype(np.float64)
        group = q.shape[1] // scales.shape[1]
        w = q * np.repeat(scales, group, axis=1) + np.repeat(biases, group, axis=1)
        return w if exact else w.astype(np.float32)


def hz_to_mel(hz):
    f_sp = 200.0 / 3.0
    min_log_hz = 1000.0
    logstep = math.log(6.4) / 27.0
    if hz >= min_log_hz:
        return min_log_hz / f_sp + math.log(hz / min_log_hz) / logstep
    return hz / f_sp


def mel_to_hz(mel):
    f_sp = 200.0 / 3.0
    min_log_hz = 1000.0
    min_log_mel = min_log_hz / f_sp
    logstep = math.log(6.4) / 27.0
    mel = np.asarray(mel, dtype=np.float64)
    return np.where(mel >= min_log_mel, min_log_hz * np.exp(logstep * (mel - min_log_mel)),
                    f_sp * mel)


def mel_filters(sr, n_fft, n_mels):
    """librosa.filters.mel(sr, n_fft, n_mels, fmin=0, fmax=sr/2, htk=False, norm='slaney')."""
    fft_freqs = np.linspace(0, sr / 2, 1 + n_fft // 2)
    mel_f = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(sr / 2), n_mels + 2))
    fdiff = np.diff(mel_f)
    ramps = mel_f[:, None] - fft_freqs[None, :]
    weights = np.zeros((n_mels, len(fft_freqs)))
    for i in range(n_mels):
        lower = -ramps[i] / fdiff[i]
        upper = ramps[i + 2] / fdiff[i + 1]
        weights[i] = np.maximum(0, np.minimum(lower, upper))
    enorm = 2.0 / (mel_f[2:n_mels + 2] - mel_f[:n_mels])
    return weights * enorm[:, None]


def log_mel(samples, pre):
    """Features x frames, as NeMo's AudioToMelSpectrogramPreprocessor without dither."""
    sr = pre["sample_rate"]
    n_fft = pre["n_fft"]
    win = int(round(pre["window_size"] * sr))
    hop = int(round(pre["window_stride"] * sr))
    x = np.asarray(samples, dtype=np.float64)
    preemph = pre.get("preemph", 0.97)
    x = np.concatenate([x[:1], x[1:] - preemph * x[:-1]])
    # torch.stft(center=True, pad_mode="constant") with a symmetric window centred in n_fft.
    x = np.pad(x, (n_fft // 2, n_fft // 2))
    frames = 1 + (len(x) - n_fft) // hop
    window = np.zeros(n_fft)
    if pre.get("window", "hann") in ("hann", "hanning"):
        w = np.hanning(win)
    else:
        w = np.hamming(win)
    left = (n_fft - win) // 2
    window[left:left + win] = w
    idx = np.arange(n_fft)[None, :] + hop * np.arange(frames)[:, None]
    spectrum = np.fft.rfft(x[idx] * window, axis=1)
    power = np.abs(spectrum) ** pre.get("mag_power", 2.0)
    mel = power @ mel_filters(sr, n_fft, pre["features"]).T
    mel = np.log(mel + 2.0 ** -24)
    mean = mel.mean(axis=0)
    std = mel.std(axis=0, ddof=1) if frames > 1 else np.zeros_like(mean)
    return ((mel - mean) / (std + 1e-5)).T


def layer_norm(x, gamma, beta):
    mean = x.mean(axis=-1, keepdims=True)
    var = ((x - mean) ** 2).mean(axis=-1, keepdims=True)
    return (x - mean) / np.sqrt(var + 1e-5) * gamma + beta


def silu(x):
    return x / (1.0 + np.exp(-x))


def sigmoid(x):
    return 1.0 / (1.0 + np.exp(-x))


def conv3x3_stride2(x, w, b):
    """x: (channels_in, time, freq); w: (out, 3, 3, in/groups) with depthwise when in/groups == 1
    and out == channels_in > 1; stride 2, padding 1."""
    cin, t, f = x.shape
    t_out, f_out = (t - 1) // 2 + 1, (f - 1) // 2 + 1
    xp = np.pad(x, ((0, 0), (1, 1), (1, 1)))
    out = np.zeros((w.shape[0], t_out, f_out)) + b[:, None, None]
    depthwise = w.shape[3] == 1 and cin == w.shape[0] and cin > 1
    for i in range(3):
        for j in range(3):
            patch = xp[:, i:i + 2 * t_out:2, j:j + 2 * f_out:2]
            if depthwise:
                out += w[:, i, j, 0][:, None, None] * patch
            else:
                out += np.einsum("oc,ctf->otf", w[:, i, j, :], patch)
    return out


class Encoder:
    def __init__(self, weights, config):
        self.w = weights
        self.c = config["encoder"]

    def subsample(self, mel):
        w = self.w
        stages = int(round(math.log2(self.c["subsampling_factor"])))
        x = mel.T[None, :, :].astype(np.float64)  # (1, time, freq)
        x = conv3x3_stride2(x, w.tensor("encoder.pre_encode.conv.0.weight"),
                            w.tensor("encoder.pre_encode.conv.0.bias"))
        x = np.maximum(x, 0)
        for s in range(1, stages):
            x = conv3x3_stride2(x, w.tensor(f"encoder.pre_encode.conv.{3 * s - 1}.weight"),
                                w.tensor(f"encoder.pre_encode.conv.{3 * s - 1}.bias"))
            c, t, f = x.shape
            y = (w.product(x.reshape(c, -1).T, f"encoder.pre_encode.conv.{3 * s}").T
                 + w.tensor(f"encoder.pre_encode.conv.{3 * s}.bias")[:, None])
            x = np.maximum(y.reshape(-1, t, f), 0)
        c, t, f = x.shape
        flat = x.transpose(1, 0, 2).reshape(t, c * f)  # channel-major, then frequency
        out = w.product(flat, "encoder.pre_encode.out") + w.tensor("encoder.pre_encode.out.bias")
        if self.c.get("xscaling", True):
            out *= math.sqrt(self.c["d_model"])
        return out

    def rel_positions(self, t):
        d = self.c["d_model"]
        pos = np.arange(t - 1, -t, -1, dtype=np.float64)[:, None]
        div = np.exp(np.arange(0, d, 2, dtype=np.float64) * -(math.log(10000.0) / d))
        pe = np.zeros((2 * t - 1, d))
        pe[:, 0::2] = np.sin(pos * div)
        pe[:, 1::2] = np.cos(pos * div)
        return pe.astype(np.float32)

    @staticmethod
    def rel_shift(x):
        """Transformer-XL's shift: (heads, t, 2t-1) with column n meaning position t-1-n, to
        (heads, t, 2t-1) whose first t columns hold position i - j at (i, j)."""
        h, t, p = x.shape
        x = np.pad(x, ((0, 0), (0, 0), (1, 0)))
        x = x.reshape(h, p + 1, t)[:, 1:, :]
        return x.reshape(h, t, p)

    def linear(self, name, x, bias=True):
        y = self.w.product(x, name)
        if bias and self.c.get("use_bias", True):
            y = y + self.w.tensor(name + ".bias")
        return y

    def block(self, i, x):
        w = self.w
        p = f"encoder.layers.{i}."
        norm = lambda name, v: layer_norm(v, w.tensor(p + name + ".weight"), w.tensor(p + name + ".bias"))
        ff = lambda name, v: self.linear(p + name + ".linear2", silu(self.linear(p + name + ".linear1", v)))

        x = x + 0.5 * ff("feed_forward1", norm("norm_feed_forward1", x))

        xn = norm("norm_self_att", x)
        t, d = x.shape
        heads = self.c["n_heads"]
        dh = d // heads
        q = self.linear(p + "self_attn.linear_q", xn).reshape(t, heads, dh)
        k = self.linear(p + "self_attn.linear_k", xn).reshape(t, heads, dh).transpose(1, 0, 2)
        v = self.linear(p + "self_attn.linear_v", xn).reshape(t, heads, dh).transpose(1, 0, 2)
        pos = self.linear(p + "self_attn.linear_pos", self.rel_positions(t), bias=False)
        pos = pos.reshape(2 * t - 1, heads, dh).transpose(1, 0, 2)
        q_u = (q + w.tensor(p + "self_attn.pos_bias_u")).transpose(1, 0, 2)
        q_v = (q + w.tensor(p + "self_attn.pos_bias_v")).transpose(1, 0, 2)
        ac = np.stack([mm(q_u[h], k[h]) for h in range(heads)])
        bd = np.stack([mm(q_v[h], pos[h]) for h in range(heads)])
        bd = self.rel_shift(bd)[:, :, :t]
        scores = (ac + bd) / math.sqrt(dh)
        scores = np.exp(scores - scores.max(axis=-1, keepdims=True))
        attn = scores / scores.sum(axis=-1, keepdims=True)
        o = np.stack([mm(attn[h], v[h].T) for h in range(heads)]).transpose(1, 0, 2).reshape(t, d)
        x = x + self.linear(p + "self_attn.linear_out", o)

        xn = norm("norm_conv", x)
        g = (w.product(xn, p + "conv.pointwise_conv1", True) +
             w.tensor(p + "conv.pointwise_conv1.bias"))
        g = g[:, :d] * sigmoid(g[:, d:])
        kw = w.tensor(p + "conv.depthwise_conv.weight")[:, :, 0]  # (d, kernel)
        kernel = kw.shape[1]
        pad = (kernel - 1) // 2
        gp = np.pad(g, ((pad, pad), (0, 0)))
        y = np.zeros_like(g) + w.tensor(p + "conv.depthwise_conv.bias")
        for j in range(kernel):
            y += gp[j:j + t] * kw[:, j]
        y = (y - w.tensor(p + "conv.batch_norm.running_mean")) / np.sqrt(
            w.tensor(p + "conv.batch_norm.running_var") + 1e-5)
        y = y * w.tensor(p + "conv.batch_norm.weight") + w.tensor(p + "conv.batch_norm.bias")
        y = silu(y)
        x = x + (w.product(y, p + "conv.pointwise_conv2", True) +
                 w.tensor(p + "conv.pointwise_conv2.bias"))

        x = x + 0.5 * ff("feed_forward2", norm("norm_feed_forward2", x))
        return norm("norm_out", x)

    def __call__(self, mel, layers=None):
        x = self.subsample(mel)
        n = self.c["n_layers"] if layers is None else layers
        for i in range(n):
            x = self.block(i, x)
        return x


class Decoder:
    def __init__(self, weights, config):
        self.w = weights
        self.vocab = config["joint"]["vocabulary"]
        self.blank = len(self.vocab)
        decoding = config["decoding"]
        self.durations = decoding.get("durations") or config["model_defaults"]["tdt_durations"]
        self.max_symbols = (decoding.get("greedy") or {}).get("max_symbols", 10)
        self.layers = config["decoder"]["prednet"]["pred_rnn_layers"]
        self.hidden = config["decoder"]["prednet"]["pred_hidden"]

    def predict(self, token, state):
        w = self.w
        x = np.zeros(self.hidden) if token == self.blank else w.matrix("decoder.prediction.embed")[token]
        h, c = state
        h, c = h.copy(), c.copy()
        n = self.hidden
        for l in range(self.layers):
            name = f"decoder.prediction.dec_rnn.lstm.{l}"
            gates = (mm(x[None], w.tensor(name + ".Wx"))[0] + mm(h[l][None], w.tensor(name + ".Wh"))[0]
                     + w.tensor(name + ".bias"))
            i, f, g, o = sigmoid(gates[:n]), sigmoid(gates[n:2 * n]), np.tanh(gates[2 * n:3 * n]), sigmoid(gates[3 * n:])
            c[l] = f * c[l] + i * g
            h[l] = o * np.tanh(c[l])
            x = h[l]
        pred = mm(x[None], w.matrix("joint.pred"))[0] + w.tensor("joint.pred.bias")
        return pred, (h, c)

    def __call__(self, encoded, max_tokens=8192):
        w = self.w
        enc = w.product(encoded, "joint.enc") + w.tensor("joint.enc.bias")
        out_w, out_b = w.matrix("joint.joint_net.2"), w.tensor("joint.joint_net.2.bias")
        state = (np.zeros((self.layers, self.hidden)), np.zeros((self.layers, self.hidden)))
        pred, state = self.predict(self.blank, state)
        tokens, t, here = [], 0, 0
        while t < len(enc) and len(tokens) < max_tokens:
            logits = mm(np.maximum(enc[t] + pred, 0)[None], out_w)[0] + out_b
            token = int(np.argmax(logits[:self.blank + 1]))
            duration = self.durations[int(np.argmax(logits[self.blank + 1:]))]
            if token == self.blank:
                t += max(duration, 1)
                here = 0
                continue
            tokens.append(token)
            pred, state = self.predict(token, state)
            if duration > 0:
                t += duration
                here = 0
            else:
                here += 1
                if here >= self.max_symbols:
                    t += 1
                    here = 0
        return tokens

    def text(self, tokens):
        raw = ""
        for token in tokens:
            for ch in self.vocab[token]:
                if ch == "\u2581":
                    raw += " " if raw else ""
                else:
                    raw += ch
        return raw


def load(model_dir, integer=False):
    with open(os.path.join(model_dir, "config.json")) as f:
        config = json.load(f)
    weights = Weights(model_dir)
    weights.integer = integer
    return config, Encoder(weights, config), Decoder(weights, config)
