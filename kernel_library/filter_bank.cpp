#include "kernel_library/filter_bank.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "foundation/forward_filtering_engine.h"
#include "foundation/kernel_generation.h"
#include "kernel_library/sample_kernel_library.h"

namespace TWKernelLib {

namespace {

KernelRecord bank[CTWKernelLibManager::kEntryCount] = {};

const double kBiLaplacian[25] = {0, 0, 1, 0, 0, 0, 2, -8, 2, 0, 1, -8, 20, -8, 1, 0, 2, -8, 2, 0, 0, 0, 1, 0, 0};

// Replaces entry i by a fresh heap copy of the given values.
void SetLiteral(int i, int width, int height, std::initializer_list<double> values) {
    std::free(bank[i].data);
    double* data = static_cast<double*>(std::malloc(values.size() * sizeof(double)));
    if (data) std::copy(values.begin(), values.end(), data);
    bank[i] = KernelRecord{data, width, height};
}

void SetArray(int i, double* data, int width, int height) {
    std::free(bank[i].data);
    bank[i] = KernelRecord{data, width, height};
}

// Entry `a` centred in a zeroed width x height plane, convolved (zero outside, convolution mode,
// scale 1.0) with entry `b` centred in a plane of the same size.
double* ConvolveCentred(int a, int b, int width, int height) {
    double* source = PadCentered(bank[a].data, bank[a].width, bank[a].height, width, height, 0);
    double* kernel = PadCentered(bank[b].data, bank[b].width, bank[b].height, width, height, 0);
    double* result = static_cast<double*>(std::calloc(static_cast<size_t>(width) * height, sizeof(double)));
    if (source && kernel && result) {
        ForwardFilterParams p{source, result, width, height, 1.0, kernel, width, height, 1, 1};
        CTWForwardFilteringEngine::Filter(&p);
    }
    std::free(source);
    std::free(kernel);
    return result;
}

void SetGaussian(int i, int size, double sigma) { SetArray(i, BuildGaussianKernel(size, size, sigma), size, size); }

void FreeEntries() {
    for (KernelRecord& e : bank) {
        std::free(e.data);
        e.data = nullptr;
    }
}

}  // namespace

CTWKernelLibManager::~CTWKernelLibManager() { FreeFilterBank(); }

int CTWKernelLibManager::BuildFilterBank() {
    FreeEntries();  // a bi-Laplacian built on demand, or a bank still built, is not leaked

    SetLiteral(7, 3, 1, {0, 1, -1});
    SetLiteral(18, 1, 3, {0, 1, -1});
    SetLiteral(0, 3, 1, {0.25, 0.5, 0.25});
    SetLiteral(15, 1, 3, {0.25, 0.5, 0.25});

    // The binomials [1 4 6 4 1]/16 and their outer products, through the forward filter.
    SetArray(12, ConvolveCentred(0, 0, 5, 1), 5, 1);
    SetArray(10, ConvolveCentred(15, 15, 1, 5), 1, 5);
    SetArray(16, ConvolveCentred(0, 15, 3, 3), 3, 3);
    SetArray(4, ConvolveCentred(12, 10, 5, 5), 5, 5);

    SetArray(11, BuildPaddedGaussianKernel(9, 9, 1.465, 9, 9), 9, 9);
    SetArray(14, BuildPaddedGaussianKernel(17, 17, 2.022, 17, 17), 17, 17);
    SetArray(20, BuildPaddedGaussianKernel(17, 17, 2.5, 17, 17), 17, 17);
    SetArray(23, BuildPaddedGaussianKernel(17, 17, 3.1, 17, 17), 17, 17);

    SetLiteral(22, 3, 3, {0, 1, 0, 1, -4, 1, 0, 1, 0});
    double* biLaplacian = static_cast<double*>(std::calloc(25, sizeof(double)));
    if (biLaplacian) std::memcpy(biLaplacian, kBiLaplacian, sizeof kBiLaplacian);
    SetArray(2, biLaplacian, 5, 5);

    SetGaussian(17, 7, 1.25);
    SetGaussian(5, 7, 1.5);
    SetGaussian(3, 7, 1.4);
    SetGaussian(13, 11, 1.7);
    SetGaussian(8, 11, 1.2);
    SetGaussian(9, 11, 1.15);
    SetGaussian(6, 15, 2.4);

    SetLiteral(19, 3, 3, {0, 0.125, 0, 0.125, 0.5, 0.125, 0, 0.125, 0});
    SetArray(21, BuildGaussianKernel(bank[17].width, bank[17].height, 0.85), bank[17].width, bank[17].height);

    SetArray(kRunTimeEntry, nullptr, 0, 0);

    CTWKernelLibManager2::BuildKernelTable();
    return 0;
}

int CTWKernelLibManager::FreeFilterBank() {
    FreeEntries();
    CTWKernelLibManager2::FreeKernelTable();
    return 0;
}

int CTWKernelLibManager::EnsureBiLaplacian() {
    // Surface fits of several planes may run at once and all ask for the entry.
    static std::mutex building;
    const std::lock_guard<std::mutex> lock(building);
    KernelRecord& e = bank[kBiLaplacianEntry];
    // After tear-down the size is still 5 x 5 while the data is gone: test the data too.
    if (e.data && e.width == 5 && e.height == 5) return 0;
    double* data = static_cast<double*>(std::malloc(sizeof kBiLaplacian));
    if (!data) return 0;
    std::memcpy(data, kBiLaplacian, sizeof kBiLaplacian);
    SetArray(kBiLaplacianEntry, data, 5, 5);
    return 0;
}

const KernelRecord* CTWKernelLibManager::Entry(int i) { return (i >= 0 && i < kEntryCount) ? &bank[i] : nullptr; }

void CTWKernelLibManager::StoreRunTimeKernel(double* data, int width, int height) {
    KernelRecord& e = bank[kRunTimeEntry];
    if (e.data != data) std::free(e.data);  // the bank owned the kernel it replaces
    e = KernelRecord{data, width, height};
}

}  // namespace TWKernelLib
