#!/usr/bin/env python3
"""PSNR of scikit-image's denoise_tv_chambolle and denoise_bilateral, each at its default
settings, on the denoising fixture (the noisy crop against the clean one, over the whole
picture and all three colour planes), for the quality test to compare against. Writes
peer_figures.txt beside the fixture.

    python3 tools/peer_denoising_figures.py tests/engines/noise/fixtures

Needs the Debian packages python3-skimage and python3-scipy (not needed by the build or CI).
"""
import sys

import numpy as np
import skimage
from skimage import io, restoration


def psnr(a, b):
    return 10.0 * np.log10(1.0 / np.mean((a - b) ** 2))


def main(folder):
    clean = io.imread(f"{folder}/clean.png").astype(np.float64) / 255.0
    noisy = io.imread(f"{folder}/noisy.png").astype(np.float64) / 255.0
    lines = [f"scikit-image {skimage.__version__}, PSNR over the whole picture",
             f"noisy {psnr(noisy, clean):.2f} dB",
             f"denoise_tv_chambolle {psnr(restoration.denoise_tv_chambolle(noisy, channel_axis=-1), clean):.2f} dB "
             "(defaults: weight 0.1)",
             f"denoise_bilateral {psnr(restoration.denoise_bilateral(noisy, channel_axis=-1), clean):.2f} dB "
             "(defaults: sigma_color the deviation of the picture, sigma_spatial 1)"]
    with open(f"{folder}/peer_figures.txt", "w") as out:
        out.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1])
