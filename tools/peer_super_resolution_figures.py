#!/usr/bin/env python3
"""What the video super-resolution tools assume about their input, measured: PSNR of
`deblur-tools RunVideoSR2Tool` (2x and 4x) and `RunVideoSRTool` (2x) against the sharp frames,
beside bicubic enlargement, for three ways of reducing the sharp frames.

Grids. Output pixel x "is on grid o" when it samples the low-resolution picture at (x - o) / f
(f the factor), i.e. low-resolution sample j stands for sharp position f j + o, per axis:
  centred  o = (f - 1) / 2 on both axes: the grid of the imaging layer's resampling, output x at
           (x + 0.5) / f - 0.5, the centre of each f x f block;
  tool     where the tool's output lies (rows counted from the top; the engines' planes count
           them from the bottom). RunVideoSR2Tool: o = f / 2 for columns and f / 2 - 1 for rows
           (f / 2 from the bottom); it resamples on the centred grid, but its last deconvolution,
           by a Gaussian of an even number of samples, moves the result by half an output pixel
           right and up. RunVideoSRTool: o = 0 for columns and 1/2 for rows; it re-imposes input
           sample (j, i) at output column 2 j and, round by round, output row 2 i or 2 i + 1.

Reductions of the sharp frames:
  gauss-tool     a Gaussian blur sampled on the tool's grid: blur, then every f-th sample from a
                 fixed phase (RunVideoSR2Tool: sharp column f / 2, row f / 2 - 1, both integers);
  gauss-centred  the same blur sampled on the centred grid (half-way between sharp pixels for
                 f = 2 and 4);
  box            the mean of every f x f block (it stands for the block centre: the centred grid).
The Gaussian's standard deviation is RunVideoSR2Tool's own blur model, 1.0 sharp pixel for 2x and
2.0 for 4x (the tool sets its engine up with these; RunVideoSRTool's models are 1.05 and 1.7 at
2x); the main table uses them, a second table shows gauss-tool at 0.7 and 1.4 times them.

Bicubic is cubic convolution (Keys, a = -0.5, edge samples repeated, weights normalised),
rounded to bytes as the tools' output is, placed on the tool's grid ("same grid") and on the
grid the reduction stands for ("own grid", the best place for it; the same as the tool's grid
for gauss-tool).

The frames are four crops of one sharp colour photograph moved by whole sharp pixels
((dx, dy) = (0, 0), (1, 0), (0, 1), (1, 1)), so that the reductions sample it at four phases; the
tools enlarge each frame on its own. PSNR is over the three colour planes (samples / 255),
averaged over the four frames, over the interior without a margin of 24 output pixels (the tools
keep a frame of 12 or 13 pixels from their first enlargement and convolve circularly) and, in
brackets, over the whole picture. The last table gives, per case, the move of the sharp frame
(0, 0) (Fourier shift of a mirrored copy, eighth pixels within +-1) that the tool's result
matches best: (0, 0) means the result lies on the grid the reduction stands for. Everything is
deterministic.

    python3 tools/peer_super_resolution_figures.py [build/deblur-tools] [picture.png]

The defaults are build/deblur-tools and data/photo.png (384 x 256), relative to the working
directory. Needs Debian's python3-numpy and python3-skimage (not needed by the build or CI).
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from skimage import io

OFFSETS = [(0, 0), (1, 0), (0, 1), (1, 1)]  # (dx, dy) of each frame's crop, sharp pixels
ENTRIES = [("RunVideoSR2Tool", 2), ("RunVideoSR2Tool", 4), ("RunVideoSRTool", 2)]
SIGMA = {2: 1.0, 4: 2.0}  # RunVideoSR2Tool's blur model per factor, sharp pixels
MARGIN = 24  # output pixels left out at each side for the interior figures


def grid(name, entry, factor):
    """(row offset, column offset) of a grid, rows counted from the top."""
    if name == "centred":
        return (factor - 1) / 2.0, (factor - 1) / 2.0
    if entry == "RunVideoSRTool":
        return 0.5, 0.0
    return factor / 2.0 - 1.0, factor / 2.0


def mirror(k, n):
    """Indices reflected into 0 .. n - 1, the edge sample repeated (... 1 0 | 0 1 ... n-1 | n-1 ...)."""
    k = np.mod(k, 2 * n)
    return np.where(k >= n, 2 * n - 1 - k, k)


def gauss_matrix(n_high, factor, offset, sigma):
    """n_high / factor x n_high: the Gaussian-blurred samples at factor j + offset."""
    a = np.zeros((n_high // factor, n_high))
    reach = int(np.ceil(4.0 * sigma)) + 1
    for j in range(n_high // factor):
        centre = factor * j + offset
        ks = np.arange(int(np.floor(centre)) - reach, int(np.ceil(centre)) + reach + 1)
        w = np.exp(-((ks - centre) ** 2) / (2.0 * sigma * sigma))
        np.add.at(a[j], mirror(ks, n_high), w / w.sum())
    return a


def box_matrix(n_high, factor):
    a = np.zeros((n_high // factor, n_high))
    for j in range(n_high // factor):
        a[j, factor * j:factor * j + factor] = 1.0 / factor
    return a


def keys(x):
    x = np.abs(x)
    return np.where(x < 1, 1.5 * x ** 3 - 2.5 * x ** 2 + 1,
                    np.where(x < 2, -0.5 * x ** 3 + 2.5 * x ** 2 - 4 * x + 2, 0.0))


def bicubic_matrix(n_low, factor, offset):
    """factor n_low x n_low: output x from the low samples at (x - offset) / factor."""
    b = np.zeros((factor * n_low, n_low))
    for x in range(factor * n_low):
        centre = (x - offset) / factor
        ks = np.arange(int(np.floor(centre)) - 1, int(np.floor(centre)) + 3)
        w = keys(ks - centre)
        np.add.at(b[x], np.clip(ks, 0, n_low - 1), w / w.sum())
    return b


def separable(picture, rows, columns):
    """rows @ plane @ columns^T for every colour plane."""
    return np.stack([rows @ picture[:, :, c] @ columns.T for c in range(picture.shape[2])], axis=-1)


def to_bytes(picture):
    return np.clip(np.rint(picture * 255.0), 0, 255).astype(np.uint8)


def psnr(a, b, margin=0):
    if margin:
        a, b = a[margin:-margin, margin:-margin], b[margin:-margin, margin:-margin]
    return 10.0 * np.log10(1.0 / np.mean((a - b) ** 2))


def run_tool(tool, entry, lows, factor):
    """The tool's enlargements of the low-resolution frames (floats in [0, 1])."""
    height, width = lows[0].shape[:2]
    arguments = [tool, entry, str(width), str(height), "1", str(len(lows))]
    if entry == "RunVideoSR2Tool":
        arguments.append(str(factor))
    with tempfile.TemporaryDirectory() as folder:
        for n, low in enumerate(lows, 1):
            io.imsave(os.path.join(folder, f"{n:04d}.png"), low, check_contrast=False)
        subprocess.run(arguments, cwd=folder, check=True, stdout=subprocess.DEVNULL)
        return [io.imread(os.path.join(folder, f"output{n:04d}.png"))[:, :, :3].astype(np.float64) / 255.0
                for n in range(1, len(lows) + 1)]


def best_shift(result, sharp):
    """The move (dy down, dx right) of sharp, in eighth pixels within +-1, that result matches best
    over the interior, and the PSNR there."""
    pad = 32
    spectrum = np.fft.fft2(np.pad(sharp, ((pad, pad), (pad, pad), (0, 0)), mode="symmetric"), axes=(0, 1))
    fy = np.fft.fftfreq(spectrum.shape[0])[:, None, None]
    fx = np.fft.fftfreq(spectrum.shape[1])[None, :, None]
    best = (-np.inf, 0.0, 0.0)
    steps = np.arange(-8, 9) / 8.0
    for dy in steps:
        for dx in steps:
            moved = np.fft.ifft2(spectrum * np.exp(-2j * np.pi * (fy * dy + fx * dx)), axes=(0, 1)).real
            best = max(best, (psnr(result, moved[pad:-pad, pad:-pad], MARGIN), dy, dx))
    return best


def measure(tool, entry, sharp, kind, factor, sigma):
    height, width = sharp[0].shape[:2]
    if kind == "box":
        own = "centred"
        rows, columns = box_matrix(height, factor), box_matrix(width, factor)
    else:
        own = "tool" if kind == "gauss-tool" else "centred"
        row_offset, column_offset = grid(own, entry, factor)
        rows = gauss_matrix(height, factor, row_offset, sigma)
        columns = gauss_matrix(width, factor, column_offset, sigma)
    lows = [to_bytes(separable(s, rows, columns)) for s in sharp]

    def bicubic(grid_name):
        row_offset, column_offset = grid(grid_name, entry, factor)
        up_rows = bicubic_matrix(height // factor, factor, row_offset)
        up_columns = bicubic_matrix(width // factor, factor, column_offset)
        return [to_bytes(separable(low / 255.0, up_rows, up_columns)) / 255.0 for low in lows]

    results = {"tool": run_tool(tool, entry, lows, factor), "same": bicubic("tool"), "own": bicubic(own)}
    figures = {name: (np.mean([psnr(o, s, MARGIN) for o, s in zip(out, sharp)]),
                      np.mean([psnr(o, s) for o, s in zip(out, sharp)])) for name, out in results.items()}
    return figures, best_shift(results["tool"][0], sharp[0])


def main(tool, picture):
    tool = os.path.abspath(tool)
    image = io.imread(picture)[:, :, :3].astype(np.float64) / 255.0
    height, width = image.shape[0] - 1, image.shape[1] - 1  # room for the moves
    height -= height % 4
    width -= width % 4
    sharp = [image[dy:dy + height, dx:dx + width] for dx, dy in OFFSETS]
    print(f"{picture}: {len(sharp)} frames of {width} x {height}, crops moved by (dx, dy) = {OFFSETS}")
    print(f"PSNR in dB over the three colour planes, mean of the frames; interior (margin {MARGIN} output pixels) "
          "and [whole picture]")
    header = (f"{'tool':<15} {'reduction':<13} {'f':>1} {'sigma':>5}  {'tool':>13}  {'bicubic same grid':>17}  "
              f"{'tool - same':>13}  {'bicubic own grid':>16}  {'tool - own':>13}")

    def row(entry, kind, factor, sigma, figures):
        (t, tw), (s, sw), (o, ow) = figures["tool"], figures["same"], figures["own"]
        label = f"{sigma:5.2f}" if kind != "box" else "    -"
        return (f"{entry:<15} {kind:<13} {factor:>1} {label}  {t:5.2f} [{tw:5.2f}]  {s:9.2f} [{sw:5.2f}]  "
                f"{t - s:+5.2f} [{tw - sw:+5.2f}]  {o:8.2f} [{ow:5.2f}]  {t - o:+5.2f} [{tw - ow:+5.2f}]")

    print(header)
    shifts = []
    for kind in ("gauss-tool", "gauss-centred", "box"):
        for entry, factor in ENTRIES:
            figures, shift = measure(tool, entry, sharp, kind, factor, SIGMA[factor])
            print(row(entry, kind, factor, SIGMA[factor], figures), flush=True)
            shifts.append((entry, kind, factor, shift))
    print()
    print("gauss-tool at other standard deviations")
    print(header)
    for entry, factor in ENTRIES:
        for scale in (0.7, 1.4):
            figures, _ = measure(tool, entry, sharp, "gauss-tool", factor, scale * SIGMA[factor])
            print(row(entry, "gauss-tool", factor, scale * SIGMA[factor], figures), flush=True)
    print()
    print("Frame (0, 0): the move (dy down, dx right; sharp pixels) of the sharp frame that the tool's result "
          "matches best, and the interior PSNR there")
    for entry, kind, factor, (value, dy, dx) in shifts:
        print(f"{entry:<15} {kind:<13} {factor}x  ({dy:+.3f}, {dx:+.3f})  {value:5.2f} dB")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/deblur-tools",
         sys.argv[2] if len(sys.argv) > 2 else "data/photo.png")
