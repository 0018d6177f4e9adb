// The continuation of half-quadratic splitting shared by the total-variation engines and the L1
// solver. A weight w gives lambda = 0.05 / max(w, 1e-12) (NaN counts as 1e-12) and
// betaMax = min(100 * lambda, cap); the caller runs its stages beta = beta0, beta0 * factor, ...
// while beta stays within its bound, couples at beta / lambda and ends a stage's rounds once the
// relative change of its estimate falls below (betaMax / beta)^2 * tolerance.
//
// ContinuationDefaults holds an engine's tunable continuation fields; each engine family names
// its preset once and applies it from its constructor and SetDefaultParameters.
#pragma once

#include <cstddef>

struct ContinuationSchedule {
    double lambda;
    double betaMax;

    static ContinuationSchedule FromWeight(double weight, double betaMaxCap) {
        const double w = weight > 1e-12 ? weight : 1e-12;
        const double lambda = 0.05 / w;
        const double betaMax = 100.0 * lambda;
        return {lambda, betaMax > betaMaxCap ? betaMaxCap : betaMax};
    }
    double Coupling(double beta) const { return beta / lambda; }
    double StageTolerance(double beta, double tolerance) const {
        const double ratio = betaMax / beta;
        return ratio * ratio * tolerance;
    }
};

// Squared Euclidean distance |x - previous|^2 and squared norm |x|^2 in one pass, summed in four
// fixed lanes so the result does not depend on anything but the data.
struct ChangeMeasure {
    double distanceSquared;
    double normSquared;
};
ChangeMeasure MeasureChange(const double* x, const double* previous, std::size_t n);

// |x - previous| / |x|, the stop measure of the engines' rounds.
double RelativeChange(const double* x, const double* previous, std::size_t n);

struct ContinuationDefaults {
    int iterations;
    double tolerance;
    double betaMaxCap;
    double beta0;
    double betaFactor;
};

template <class Engine>
void ApplyContinuationDefaults(const ContinuationDefaults& d, Engine* engine) {
    engine->iterations = d.iterations;
    engine->tolerance = d.tolerance;
    engine->betaMaxCap = d.betaMaxCap;
    engine->beta0 = d.beta0;
    engine->betaFactor = d.betaFactor;
}
