#!/usr/bin/env python3
"""Time scikit-image's denoise_tv_chambolle (default weight 0.1) on a 1024 x 768 colour picture,
the peer figure beside RunDenoiseTool's time on the same file.

    python3 tools/peer_denoising_timing.py make noisy.png   # writes the picture
    python3 tools/peer_denoising_timing.py time noisy.png   # reads it, times the denoiser

The picture is scikit-image's coffee sample photograph enlarged to 1024 x 768 (bicubic) with
Gaussian noise of deviation 0.05 from a fixed seed, rounded to 8 bits. Timing reads the picture
once and reports the minimum, median and maximum of five runs of the denoiser alone (wall time,
one process; numpy runs it on one thread). Needs the Debian packages python3-skimage and
python3-scipy (not needed by the build or CI).
"""
import sys
import time

import numpy as np
from skimage import data, io, restoration, transform


def make(path):
    photo = transform.resize(data.coffee().astype(np.float64) / 255.0, (768, 1024), order=3)
    noisy = photo + np.random.default_rng(2026).normal(0.0, 0.05, photo.shape)
    io.imsave(path, (np.clip(noisy, 0.0, 1.0) * 255.0 + 0.5).astype(np.uint8), check_contrast=False)


def time_denoiser(path):
    noisy = io.imread(path).astype(np.float64) / 255.0
    seconds = []
    for _ in range(5):
        start = time.perf_counter()
        restoration.denoise_tv_chambolle(noisy, channel_axis=-1)
        seconds.append(time.perf_counter() - start)
    seconds.sort()
    print(f"denoise_tv_chambolle on {noisy.shape[1]} x {noisy.shape[0]} x {noisy.shape[2]}: "
          f"min {seconds[0]:.2f} s, median {seconds[2]:.2f} s, max {seconds[-1]:.2f} s")


if __name__ == "__main__":
    {"make": make, "time": time_denoiser}[sys.argv[1]](sys.argv[2])
