#!/usr/bin/env python3
"""PSNR of scikit-image's Richardson-Lucy and Wiener deconvolutions on the file-deconvolution
fixture, for the quality test to compare against. Each method gets the best of a range of its
parameter, and the PSNR is taken inside a border of the kernel's size (13 pixels), where the
peers' zero or circular boundaries do not count against them: the fairest figures for the peers.
Writes peer_figures.txt beside the fixture.

    python3 tools/peer_deconvolution_figures.py tests/engines/deconvolution/fixtures

Needs the Debian packages python3-skimage and python3-scipy (not needed by the build or CI).
"""
import sys

import numpy as np
import skimage
from skimage import io, restoration


MARGIN = 13


def psnr(a, b):
    a, b = a[MARGIN:-MARGIN, MARGIN:-MARGIN], b[MARGIN:-MARGIN, MARGIN:-MARGIN]
    return 10.0 * np.log10(1.0 / np.mean((a - b) ** 2))


def per_channel(image, method):
    return np.stack([method(image[..., c]) for c in range(image.shape[2])], axis=2)


def main(folder):
    sharp = io.imread(f"{folder}/sharp.png").astype(np.float64) / 255.0
    blurred = io.imread(f"{folder}/blurred.png").astype(np.float64) / 255.0
    kernel = io.imread(f"{folder}/motion_kernel.png").astype(np.float64)
    if kernel.ndim == 3:
        kernel = kernel[..., 0]
    kernel /= kernel.sum()

    lines = [f"scikit-image {skimage.__version__}, PSNR inside a {MARGIN}-pixel border",
             f"blurred {psnr(blurred, sharp):.2f} dB"]
    best = max(
        (psnr(np.clip(per_channel(blurred, lambda p: restoration.richardson_lucy(p, kernel, num_iter=n, clip=False)),
                      0, 1), sharp), n)
        for n in (5, 10, 20, 30, 50, 75, 100, 150, 200))
    lines.append(f"richardson_lucy {best[0]:.2f} dB (num_iter {best[1]})")
    best = max(
        (psnr(np.clip(per_channel(blurred, lambda p: restoration.wiener(p, kernel, balance=b, clip=False)), 0, 1),
              sharp), b)
        for b in (0.0001, 0.0003, 0.001, 0.002, 0.003, 0.005, 0.01, 0.03, 0.1))
    lines.append(f"wiener {best[0]:.2f} dB (balance {best[1]})")
    with open(f"{folder}/peer_figures.txt", "w") as out:
        out.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1])
