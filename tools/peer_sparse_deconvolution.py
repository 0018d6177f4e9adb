#!/usr/bin/python3
"""The sparse-matrix engine's deconvolution written plainly with numpy and scipy, timed on the
benchmark's 256 x 256 case (7 x 7 kernels of a 3 x 3 grid of regions, weight 0.002), for the
comparison with `benchmarks --benchmark_filter=BM_Deconvolve`.

The algorithm is the engine's: half-quadratic splitting with beta = 1, 2, 4, ... up to
min(100 * 0.05 / weight, 4096), 8 rounds per stage ending early when the relative change falls
below (betaMax / beta)^2 * 0.0005, each round a shrinkage of the forward differences and 70
conjugate-gradient steps with pixels clamped at 0 and the difference operators of the engine.

Usage: tools/peer_sparse_deconvolution.py [repeats]   (prints seconds per run and the PSNR)
"""
import math
import sys
import time

import numpy as np
import scipy.sparse as sp


def region_kernels(k):
    kernels = []
    for r in range(9):
        sx, sy = 1.0 + 0.4 * (r % 3), 1.0 + 0.4 * (r // 3)
        v, u = np.mgrid[0:k, 0:k]
        dx, dy = u - k // 2, v - k // 2
        kern = np.exp(-(dx * dx) / (2 * sx * sx) - (dy * dy) / (2 * sy * sy))
        kernels.append(kern / kern.sum())
    return kernels


def blur_matrix(w, h, k):
    """Row y*w+x holds the pixel's kernel: out(x,y) = sum K(u,v) in(x+k/2-u, y+k/2-v), clamped."""
    kernels = region_kernels(k)
    rows, cols, vals = [], [], []
    ys, xs = np.mgrid[0:h, 0:w]
    region = (3 * ys // h) * 3 + 3 * xs // w
    for v in range(k):
        for u in range(k):
            sx = np.clip(xs + k // 2 - u, 0, w - 1)
            sy = np.clip(ys + k // 2 - v, 0, h - 1)
            weights = np.array([kern[v, u] for kern in kernels])[region]
            rows.append((ys * w + xs).ravel())
            cols.append((sy * w + sx).ravel())
            vals.append(weights.ravel())
    n = w * h
    return sp.csr_matrix((np.concatenate(vals), (np.concatenate(rows), np.concatenate(cols))), shape=(n, n))


def forward_x(v):
    out = np.zeros_like(v)
    out[:, :-1] = v[:, 1:] - v[:, :-1]
    return out


def forward_y(v):
    out = np.zeros_like(v)
    out[:-1, :] = v[1:, :] - v[:-1, :]
    return out


def backward_x(v):
    out = np.zeros_like(v)
    out[:, 1:] = v[:, :-1] - v[:, 1:]
    return out


def backward_y(v):
    out = np.zeros_like(v)
    out[1:, :] = v[:-1, :] - v[1:, :]
    return out


def laplacian(v):
    return backward_x(forward_x(v)) + backward_y(forward_y(v))


def shrink(v, t):
    return np.sign(v) * np.maximum(np.abs(v) - t, 0.0)


def solve(K, Kt, b, wx, wy, r, steps, x0, shape):
    ktb = Kt @ b
    c = (backward_x(wx) + backward_y(wy)).ravel()

    def gradient(x):
        return 2.0 * (Kt @ (K @ x)) - 2.0 * ktb + r * (2.0 * laplacian(x.reshape(shape)).ravel() - 2.0 * c)

    x = x0.copy()
    g = gradient(x)
    d = -g
    for _ in range(steps):
        if math.sqrt(g @ g) < 1e-8:
            break
        kd = K @ d
        bend = d @ laplacian(d.reshape(shape)).ravel()
        denominator = kd @ kd + r * bend
        if bend < 0 or not denominator > 0:
            break
        alpha = -(g @ d) / (2.0 * denominator)
        x = np.maximum(x + alpha * d, 0.0)
        g_new = gradient(x)
        d = (g_new @ g_new) / (g @ g) * d - g_new
        g = g_new
    return x


def deconvolve(K, b, shape, weight):
    Kt = K.T.tocsr()
    lam = 0.05 / max(weight, 1e-12)
    beta_max = min(100.0 * lam, 4096.0)
    x = b.copy()
    beta = 1.0
    while beta <= beta_max:
        r = beta / lam
        stop = (beta_max / beta) ** 2 * 0.0005
        for _ in range(8):
            img = x.reshape(shape)
            wx, wy = shrink(forward_x(img), 1.0 / beta), shrink(forward_y(img), 1.0 / beta)
            previous = x
            x = solve(K, Kt, b, wx, wy, r, 70, previous, shape)
            if np.linalg.norm(x - previous) / np.linalg.norm(x) < stop:
                break
        beta *= 2.0
    return x


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    w = h = 256
    ys, xs = np.mgrid[0:h, 0:w]
    sharp = 0.5 + 0.25 * np.sin(0.3 * xs) * np.cos(0.2 * ys) + np.where(((xs // 16 + ys // 16) % 2) == 1, 0.2, -0.2)
    K = blur_matrix(w, h, 7)
    b = K @ sharp.ravel()
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        x = deconvolve(K, b, (h, w), 0.002)
        times.append(time.perf_counter() - start)
    psnr = 10 * math.log10(1.0 / np.mean((x - sharp.ravel()) ** 2))
    print(f"scipy {sp.__name__} numpy {np.__version__}: {min(times):.2f} s per deconvolution "
          f"(best of {repeats}), {K.nnz} entries, PSNR {psnr:.2f} dB (blurred "
          f"{10 * math.log10(1.0 / np.mean((b - sharp.ravel()) ** 2)):.2f} dB)")


if __name__ == "__main__":
    main()
