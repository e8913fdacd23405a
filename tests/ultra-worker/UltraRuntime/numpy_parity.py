"""The numpy parity test: the C++ runtime against reference.py on the tiny model.

Usage: numpy_parity.py GENERATOR DUMP [--kernels NAME]

Writes the tiny model and its fixed input with GENERATOR (corvane-make-test-model), has DUMP
(corvane-runtime-dump) write the runtime's log-mel features, the encoder after one block and
after all blocks, and its decoded tokens with the kernels NAME (the fastest when not given),
computes the same with the reference, for the integer path as that path computes its products,
and compares. Ends with 77 (skipped) when this processor lacks the kernels.

Tolerances. Both sides round the operands of every matrix product to bfloat16 and accumulate in
higher precision (float32 in C++, float64 here), so they differ by accumulation order, and where
such a difference moves a value across a bfloat16 rounding boundary, by one bfloat16 step
(2^-8 relative) of that operand. Features: max |difference| <= 1e-4 (float64 transforms on both
sides, float32 output). Encoder outputs, which are layer-normalised (order 1): max |difference|
<= 5e-3 and mean |difference| <= 5e-4. Tokens and text must be equal. The integer path's
quantisation of an activation is the same on both sides, but where float32 and float64 put a
value on either side of a rounding boundary its int8 value differs by one step (peak / 127 of its
group), and such differences grow from block to block much more than a bfloat16 step does: on the
tiny model, whose groups span all 64 features, a relative change of 1e-6 in the features moves the
reference's own encoder output by up to 1e-2 after its two blocks. So for that path the blocks
after the first start from the runtime's output of the first, each comparison covers one block,
and the same tolerances hold.
"""

import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402

EXPECTED_TEXT = "hello world"
TOLERANCES = {"mel": (1e-4, 1e-4), "block1": (5e-3, 5e-4), "encoder": (5e-3, 5e-4)}


def main():
    generator, dump = sys.argv[1], sys.argv[2]
    extra = sys.argv[3:]
    with tempfile.TemporaryDirectory() as tmp:
        model = os.path.join(tmp, "model")
        samples_path = os.path.join(tmp, "input.f32")
        out = os.path.join(tmp, "out")
        os.mkdir(out)
        subprocess.run([generator, model], check=True)
        subprocess.run([generator, "--write-input", samples_path], check=True)
        ran = subprocess.run([dump, model, samples_path, out] + extra)
        if ran.returncode == 77:
            print("skipped: this processor lacks the kernels", *extra)
            return 77
        ran.check_returncode()
        with open(os.path.join(out, "kernels.txt")) as f:
            kernels, path = f.read().split()
        print(f"kernels: {kernels}, products of 8-bit weights in {path}")

        integer = path == "integer"
        config, encoder, decoder = reference.load(model, integer=integer)
        shapes = {}
        with open(os.path.join(out, "shapes.txt")) as f:
            for line in f:
                name, rows, cols = line.split()
                shapes[name] = (int(rows), int(cols))
        runtime = {name: np.fromfile(os.path.join(out, name + ".f32"), dtype="<f4").reshape(shape)
                   for name, shape in shapes.items()}
        samples = np.fromfile(samples_path, dtype="<f4")
        mel = reference.log_mel(samples, config["preprocessor"])
        if integer:
            # The blocks after the first start from the runtime's own output of the first.
            x = runtime["block1"].T.astype(np.float64)
            for i in range(1, config["encoder"]["n_layers"]):
                x = encoder.block(i, x)
            encoded = x.T
        else:
            encoded = encoder(mel).T
        ours = {"mel": mel, "block1": encoder(mel, layers=1).T, "encoder": encoded}

        failed = False
        for name, expected in ours.items():
            got = runtime[name]
            if got.shape != expected.shape:
                print(f"{name}: shape {got.shape}, reference {expected.shape}")
                failed = True
                continue
            diff = np.abs(got.astype(np.float64) - expected)
            max_tol, mean_tol = TOLERANCES[name]
            ok = diff.max() <= max_tol and diff.mean() <= mean_tol
            print(f"{name}: shape {got.shape}, max |diff| {diff.max():.3g} (<= {max_tol}), "
                  f"mean |diff| {diff.mean():.3g} (<= {mean_tol}), max |value| {np.abs(expected).max():.3g}"
                  f" {'ok' if ok else 'FAILED'}")
            failed |= not ok

        tokens = decoder(ours["encoder"].T)
        with open(os.path.join(out, "tokens.txt")) as f:
            runtime_tokens = [int(line) for line in f if line.strip()]
        with open(os.path.join(out, "text.txt"), encoding="utf-8") as f:
            runtime_text = f.read()
        print(f"tokens: runtime {runtime_tokens}, reference {tokens}")
        print(f"text: runtime {runtime_text!r}, reference {decoder.text(tokens)!r}")
        if runtime_tokens != tokens or runtime_text != decoder.text(tokens) or runtime_text != EXPECTED_TEXT:
            failed = True
        print("FAILED" if failed else "passed")
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
